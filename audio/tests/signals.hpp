#pragma once
// Test signals made at test time: planar float samples at a given rate.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace plenk::audio::testing {

using Planar = std::vector<std::vector<float>>;

enum class Signal { Sweep, Tone, Noise, Clicks, Speech, Silence };

inline const char* signal_name(Signal s) {
    switch (s) {
    case Signal::Sweep: return "sweep";
    case Signal::Tone: return "tone";
    case Signal::Noise: return "noise";
    case Signal::Clicks: return "clicks";
    case Signal::Speech: return "speech";
    case Signal::Silence: return "silence";
    }
    return "?";
}

// Raised-cosine fades of 20 ms at both ends, so that a synthetic signal starts and stops
// without a click.
inline Planar faded(Planar p, std::uint32_t rate) {
    const std::size_t ramp = rate / 50;
    for (auto& c : p) {
        const std::size_t n = c.size();
        for (std::size_t i = 0; i < ramp && i < n; ++i) {
            const float g = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / ramp));
            c[i] *= g;
            c[n - 1 - i] *= g;
        }
    }
    return p;
}

// Logarithmic sweep from 40 Hz to 16 kHz; the second channel sweeps down.
inline Planar sweep(std::uint32_t rate, unsigned channels, std::size_t n) {
    Planar out(channels, std::vector<float>(n));
    const double f0 = 40.0, f1 = 16000.0, t1 = static_cast<double>(n) / rate, k = std::log(f1 / f0);
    for (unsigned c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            const double t = (c == 0 ? static_cast<double>(i) : static_cast<double>(n - 1 - i)) / rate;
            const double phase = 2.0 * std::numbers::pi * f0 * t1 / k * (std::exp(t / t1 * k) - 1.0);
            out[c][i] = static_cast<float>(0.5 * std::sin(phase));
        }
    }
    return faded(std::move(out), rate);
}

// 1 kHz at half scale; the second channel a quarter scale, a quarter period later.
inline Planar tone(std::uint32_t rate, unsigned channels, std::size_t n) {
    Planar out(channels, std::vector<float>(n));
    for (unsigned c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            out[c][i] = static_cast<float>((c == 0 ? 0.5 : 0.25) * std::sin(2.0 * std::numbers::pi * 1000.0 * (t - 0.00025 * c)));
        }
    }
    return faded(std::move(out), rate);
}

// Independent uniform white noise of amplitude 0.3 per channel.
inline Planar noise(std::uint32_t rate, unsigned channels, std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    Planar out(channels, std::vector<float>(n));
    for (auto& c : out) {
        for (float& v : c) v = dist(gen);
    }
    return faded(std::move(out), rate);
}

// A 2 ms decaying 3 kHz burst every 0.3 s after 0.25 s of silence; channels offset by 7 ms.
inline Planar clicks(std::uint32_t rate, unsigned channels, std::size_t n) {
    Planar out(channels, std::vector<float>(n, 0.0f));
    const std::size_t period = rate * 3 / 10, burst = rate / 500;
    for (unsigned c = 0; c < channels; ++c) {
        for (std::size_t start = rate / 4 + c * (rate * 7 / 1000); start + burst < n; start += period) {
            for (std::size_t k = 0; k < burst; ++k) {
                const double t = static_cast<double>(k) / rate;
                out[c][start + k] = static_cast<float>(0.8 * std::exp(-t * 2000.0) * std::sin(2.0 * std::numbers::pi * 3000.0 * t + 0.3));
            }
        }
    }
    return out;
}

}  // namespace plenk::audio::testing
