#include "tool_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace plenk::audio::testing {

RunResult run(const std::vector<std::string>& argv) {
    const orvo::test_support::RunResult r = orvo::test_support::run(argv, orvo::test_support::Stderr::discard);
    const std::span<const std::uint8_t> bytes = r.bytes();
    return RunResult{r.status, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

std::vector<std::vector<float>> deinterleave(const std::vector<float>& v, unsigned channels) {
    std::vector<std::vector<float>> out(channels);
    for (std::size_t i = 0; i + channels <= v.size(); i += channels) {
        for (unsigned c = 0; c < channels; ++c) out[c].push_back(v[i + c]);
    }
    return out;
}

std::vector<float> f32_samples(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::optional<std::vector<AdtsFrame>> split_adts(const std::vector<std::uint8_t>& s) {
    std::vector<AdtsFrame> frames;
    std::size_t at = 0;
    while (at < s.size()) {
        if (s.size() - at < 7 || s[at] != 0xFF || (s[at + 1] & 0xF6) != 0xF0) return std::nullopt;
        const std::size_t length = (std::size_t{s[at + 3]} & 3) << 11 | std::size_t{s[at + 4]} << 3 | s[at + 5] >> 5;
        if (length < 7 || length > s.size() - at) return std::nullopt;
        AdtsFrame f;
        f.payload = length - 7;
        f.fullness = (std::uint32_t{s[at + 5]} & 0x1F) << 6 | s[at + 6] >> 2;
        f.sampling_frequency_index = (s[at + 2] >> 2) & 0xF;
        f.channel_configuration = (s[at + 2] & 1) << 2 | s[at + 3] >> 6;
        frames.push_back(f);
        at += length;
    }
    return frames;
}

namespace {

void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

}  // namespace

double gain_db(const std::vector<float>& x, const std::vector<float>& y, std::size_t delay, double sample_rate,
               double max_hz) {
    std::size_t n = 1;
    while (n < x.size()) n <<= 1;
    std::vector<std::complex<double>> fx(n), fy(n);
    for (std::size_t i = 0; i < x.size(); ++i) {
        fx[i] = x[i];
        fy[i] = i + delay < y.size() ? y[i + delay] : 0.0f;
    }
    fft(fx);
    fft(fy);
    double cross = 0.0, power = 0.0;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        if (max_hz > 0.0 && static_cast<double>(k) * sample_rate / static_cast<double>(n) >= max_hz) break;
        cross += (std::conj(fx[k]) * fy[k]).real();
        power += std::norm(fx[k]);
    }
    return 20.0 * std::log10(cross / power);
}

double snr_db(const std::vector<float>& x, const std::vector<float>& y, std::size_t delay) {
    double signal = 0.0, noise = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = (i + delay < y.size() ? y[i + delay] : 0.0) - x[i];
        signal += static_cast<double>(x[i]) * x[i];
        noise += d * d;
    }
    return 10.0 * std::log10(signal / noise);
}

}  // namespace plenk::audio::testing
