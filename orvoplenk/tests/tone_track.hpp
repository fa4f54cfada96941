#pragma once
// The sound of a take's tone track, for the record tests that play steady tones into the
// sound server.

#include "orvo_core/media.hpp"
#include "plenk_audio/wav.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

// How one recorded tone track sounds: where the tone is first heard in the take, the longest
// run of silence after that, and the largest jump of the tone's phase from one 10 ms window to
// the next (a piece of sound dropped or padded moves the phase of a steady tone).
struct ToneTrack {
    float peak = 0;  // 0: silence throughout
    double first_sound_s = -1;
    // The longest run of silence from the first sound on, or from `holes_from_s` where that is
    // later; with it, the longest between the first sound and that time.
    double longest_hole_s = 0;
    double longest_hole_before_s = 0;
    double largest_phase_jump = 0;
    // How much of the sound after the first is the tone: its share of the energy, found in
    // each 10 ms window alone (so a jump of its phase does not count against it), over all.
    double tone_share = 0;
};

// `holes_from_s`, a time of the take, counts the silences from there on apart from those before.
inline ToneTrack tone_track(const std::filesystem::path& wav_path, const orvo::core::AudioTrack& track, double frequency,
                            std::optional<double> holes_from_s = std::nullopt) {
    ToneTrack t;
    auto wav = plenk::audio::read_wav(wav_path.string());
    EXPECT_TRUE(wav.has_value()) << wav_path;
    if (!wav || wav->channels.empty() || wav->sample_rate == 0) return t;
    const std::vector<float>& x = wav->channels[0];
    const double rate = wav->sample_rate;
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::abs(v));
    if (peak <= 0) return t;
    t.peak = peak;
    std::size_t first = 0;
    while (first < x.size() && std::abs(x[first]) < 0.05f * peak) ++first;
    t.first_sound_s = track.at.to_seconds() - track.offset.to_seconds() + static_cast<double>(first) / rate;
    const double file_start_s = track.at.to_seconds() - track.offset.to_seconds();
    std::size_t split = first;
    if (holes_from_s && *holes_from_s > file_start_s)
        split = std::clamp(static_cast<std::size_t>(std::llround((*holes_from_s - file_start_s) * rate)), first, x.size());
    std::size_t run = 0, longest = 0, longest_before = 0;
    for (std::size_t i = first; i < x.size(); ++i) {
        if (i == split) run = 0;
        run = std::abs(x[i]) < 1e-4f * peak ? run + 1 : 0;
        (i < split ? longest_before : longest) = std::max(i < split ? longest_before : longest, run);
    }
    t.longest_hole_s = static_cast<double>(longest) / rate;
    t.longest_hole_before_s = static_cast<double>(longest_before) / rate;
    const std::size_t window = static_cast<std::size_t>(rate / 100);
    std::optional<double> previous;
    double tone_energy = 0, all_energy = 0;
    for (std::size_t start = first + window; start + window <= x.size(); start += window) {
        double i = 0, q = 0;
        for (std::size_t n = start; n < start + window; ++n) {
            const double angle = 2 * M_PI * frequency * static_cast<double>(n) / rate;
            i += x[n] * std::cos(angle);
            q += x[n] * std::sin(angle);
        }
        const double phase = std::atan2(q, i);
        tone_energy += 2 * (i * i + q * q) / static_cast<double>(window);
        for (std::size_t n = start; n < start + window; ++n) all_energy += static_cast<double>(x[n]) * x[n];
        if (previous) {
            const double jump = std::abs(std::remainder(phase - *previous, 2 * M_PI));
            t.largest_phase_jump = std::max(t.largest_phase_jump, jump);
        }
        previous = phase;
    }
    t.tone_share = all_energy > 0 ? tone_energy / all_energy : 0;
    return t;
}

