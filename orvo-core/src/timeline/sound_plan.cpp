#include "orvo_core/timeline/sound_plan.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvo::core::timeline {
namespace {

constexpr std::array<std::size_t, 4> kCueCounts{1152, 1152, 6240, 8160};

constexpr float kClickW = 9550.4423828125f;       // 1520 Hz
constexpr float kRightClickW = 6848.67236328125f;  // 1090 Hz
constexpr float kChimeLowW = 5529.203125f;         // 880 Hz
constexpr float kChimeHighW = 8293.8046875f;       // 1320 Hz

// One cue: every operation in single precision, in the order written; every
// sound starts from the same noise and filter state.
std::vector<float> synthesize(CueSound sound) {
    const std::size_t n = kCueCounts[static_cast<std::size_t>(sound)];
    std::vector<float> out(n);
    std::uint32_t x = 0x91A34B1Du;
    float lp1 = 0.0f;
    float lp2 = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / 24000.0f;
        const float f = static_cast<float>(i) / static_cast<float>(n - 1);
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const float r = static_cast<float>(static_cast<std::int32_t>(x)) * 0x1p-31f;
        lp1 = lp1 + (r - lp1) * 0.055f;
        lp2 = lp2 + (r - lp2) * (0.18f + 0.24f * (1.0f - f));
        const float band = lp2 - lp1;
        float value = 0.0f;
        switch (sound) {
            case CueSound::Click:
            case CueSound::RightClick: {
                const float w = sound == CueSound::Click ? kClickW : kRightClickW;
                float echo = 0.0f;
                if (!(t < 0.014f)) {
                    const float te = t - 0.014f;
                    echo = 0.45f * std::exp(-245.0f * te) * (band + 0.62f * std::sin(w * te));
                }
                const float tick = std::exp(-245.0f * t) * (band + 0.62f * std::sin(w * t));
                value = (1.0f - f) * (std::min(t / 0.0007f, 1.0f) * (0.56f * (tick + echo)));
                break;
            }
            case CueSound::Whoosh: {
                const float s = std::sin(3.1415927f * f);
                value = 0.86f * (s * s) * band;
                break;
            }
            case CueSound::Chime: {
                const float tone = 0.22f * (std::sin(kChimeLowW * t) + 0.34f * std::sin(kChimeHighW * t));
                value = (1.0f - f) * (std::exp(-13.0f * t) * (std::min(t / 0.009f, 1.0f) * tone));
                break;
            }
        }
        out[i] = value;
    }
    return out;
}

const std::array<std::vector<float>, 4>& cue_table() {
    // Built once, under the initialisation guard of a function-local static.
    static const std::array<std::vector<float>, 4> table{synthesize(CueSound::Click),
                                                         synthesize(CueSound::RightClick),
                                                         synthesize(CueSound::Whoosh), synthesize(CueSound::Chime)};
    return table;
}

std::optional<CueSound> transition_cue(const Scene& scene) {
    switch (scene.transition_sound) {
        case TransitionSound::silent: return std::nullopt;
        case TransitionSound::whoosh: return CueSound::Whoosh;
        case TransitionSound::chime: return CueSound::Chime;
        case TransitionSound::auto_: break;
    }
    switch (scene.transition) {
        case Transition::cut: return std::nullopt;
        case Transition::cross_dissolve:
        case Transition::fade_black: return CueSound::Whoosh;
        case Transition::fade_white: return CueSound::Chime;
    }
    return std::nullopt;
}

void mix_list(std::span<const PlannedCue> cues, const EffectTrack& track, std::int64_t first, std::int64_t frames,
              std::int64_t rate, std::span<float> out) {
    if (!track.enabled || track.volume == 0) return;
    const float gain = static_cast<float>(track.volume) / 100.0f;
    const Tick block_start = Tick::from_units(first, rate);
    const Tick block_end = Tick::from_units(first + frames, rate);
    auto it = std::partition_point(cues.begin(), cues.end(),
                                   [&](const PlannedCue& c) { return c.end <= block_start; });
    for (; it != cues.end() && it->at < block_end; ++it) {
        const std::span<const float> samples = cue_samples(it->sound);
        const std::int64_t k0 = std::max(it->at.to_units_floor(rate), first);
        const std::int64_t last = it->end.to_units_floor(rate);
        const std::int64_t k1 = last < first + frames ? last + 1 : first + frames;
        for (std::int64_t k = k0; k < k1; ++k) {
            const Tick tk = Tick::from_units(k, rate);
            if (!(it->at <= tk && tk < it->end)) continue;
            const double p = (tk - it->at).to_seconds() * static_cast<double>(kCueRate);
            const std::uint64_t j = p > 0.0 ? static_cast<std::uint64_t>(p) : 0;
            if (j >= samples.size()) continue;
            const float a = samples[j];
            const float b = j + 1 < samples.size() ? samples[j + 1] : 0.0f;
            const float fraction = static_cast<float>(p - static_cast<double>(j));
            out[static_cast<std::size_t>(k - first)] += gain * (a + fraction * (b - a));
        }
    }
}

}  // namespace

std::span<const float> cue_samples(CueSound sound) { return cue_table()[static_cast<std::size_t>(sound)]; }

Tick cue_length(CueSound sound) {
    return Tick::from_units(static_cast<std::int64_t>(kCueCounts[static_cast<std::size_t>(sound)]), kCueRate);
}

SoundPlan SoundPlan::build(const Manifest& manifest, std::span<const Click> clicks,
                           std::span<const std::optional<MouseButton>> buttons) {
    SoundPlan plan;
    const Trim window = manifest.trim ? *manifest.trim : Trim{Tick{0}, manifest.duration};
    auto scenes = manifest.scenes_in(window.start, window.end);
    Tick o{0};
    bool first = true;
    while (auto scene = scenes.next()) {
        const Tick s = scene->range.start;
        const Tick e = scene->range.end;
        const Tick out_end = o + (e - s);
        const auto by_time = [](const Click& c, Tick t) { return c.at < t; };
        const auto lo = std::lower_bound(clicks.begin(), clicks.end(), s, by_time);
        const auto hi = std::lower_bound(lo, clicks.end(), e, by_time);
        for (auto c = lo; c != hi; ++c) {
            const std::size_t index = static_cast<std::size_t>(c - clicks.begin());
            const bool right = index < buttons.size() && buttons[index] == MouseButton::right;
            const CueSound sound = right ? CueSound::RightClick : CueSound::Click;
            const Tick at = o + (c->at - s);
            plan.clicks.push_back(PlannedCue{at, c->at, out_end.min(at + cue_length(sound)), sound});
        }
        if (!first) {
            if (auto sound = transition_cue(*scene)) {
                plan.transitions.push_back(PlannedCue{o, s, out_end.min(o + cue_length(*sound)), *sound});
            }
        }
        first = false;
        o = out_end;
    }
    return plan;
}

void SoundPlan::mix(const SoundEffects& settings, std::uint64_t first, std::uint32_t rate,
                    std::span<float> out) const {
    if (rate == 0 || out.empty()) return;
    // Frame indices beyond the 64-bit tick range are held at its end.
    constexpr std::uint64_t kMaxFrame = static_cast<std::uint64_t>(INT64_MAX) / 2;
    const std::int64_t start = static_cast<std::int64_t>(std::min(first, kMaxFrame));
    const std::int64_t frames = static_cast<std::int64_t>(std::min<std::uint64_t>(out.size(), kMaxFrame));
    mix_list(clicks, settings.clicks, start, frames, rate, out);
    mix_list(transitions, settings.transitions, start, frames, rate, out);
}

bool SoundPlan::audible(const SoundEffects& settings) const {
    const auto on = [](const EffectTrack& t) { return t.enabled && t.volume > 0; };
    return (on(settings.clicks) && !clicks.empty()) || (on(settings.transitions) && !transitions.empty());
}

}  // namespace orvo::core::timeline
