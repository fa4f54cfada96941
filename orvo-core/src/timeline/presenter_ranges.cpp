#include "orvo_core/timeline/presenter_ranges.hpp"

#include "orvo_core/timeline/cursor_sample.hpp"
#include "orvo_core/timeline/messages.hpp"
#include "orvo_core/wav_stream.hpp"

#include <algorithm>
#include <array>

namespace orvo::core::timeline {
namespace {

using namespace presenter_ticks;

Error invalid(std::string_view message) { return Error::invalid(message); }

// Area-weighted resampling to 16 kHz: every input value carries 16000 units
// and an output sample collects exactly `rate` units. value x units reaches
// 32768 x 192000, so the sum is 64-bit.
class Resampler16k {
public:
    explicit Resampler16k(std::uint32_t rate) : rate_(rate) {}

    template <class Emit>
    void push(std::int32_t value, Emit&& emit) {
        std::int64_t units = kVadRate;
        while (units > 0) {
            const std::int64_t take = std::min<std::int64_t>(units, rate_ - collected_);
            sum_ += static_cast<std::int64_t>(value) * take;
            collected_ += take;
            units -= take;
            if (collected_ == rate_) {
                emit(static_cast<std::int16_t>(sum_ / rate_));
                sum_ = 0;
                collected_ = 0;
            }
        }
    }

private:
    std::int64_t rate_;
    std::int64_t sum_ = 0;
    std::int64_t collected_ = 0;
};

// Frames of 256 samples scored in order, speech frames merged into ranges.
class SpeechFrames {
public:
    explicit SpeechFrames(VoiceActivityDetector& detector) : detector_(&detector) {}

    void push(std::int16_t sample) {
        frame_[filled_++] = sample;
        if (filled_ < kVadFrame) return;
        filled_ = 0;
        const Tick start = Tick::from_units(static_cast<std::int64_t>(index_) * kVadFrame, kVadRate);
        const Tick end = Tick::from_units(static_cast<std::int64_t>(index_ + 1) * kVadFrame, kVadRate);
        ++index_;
        if (!(detector_->speech_probability(frame_) > 0.5)) return;
        if (!ranges_.empty() && start <= ranges_.back().end + k042) {
            ranges_.back().end = end;
        } else {
            ranges_.push_back(Trim{start, end});
        }
    }

    // The ranges of at least 0.24 s; an incomplete last frame is dropped.
    std::vector<Trim> finish() {
        std::erase_if(ranges_, [](const Trim& r) { return r.end < r.start + k024; });
        return std::move(ranges_);
    }

private:
    VoiceActivityDetector* detector_;
    std::array<std::int16_t, kVadFrame> frame_{};
    std::size_t filled_ = 0;
    std::uint64_t index_ = 0;
    std::vector<Trim> ranges_;
};

template <class TimeOf, class Item>
std::vector<Trim> quiet_ranges_of(const Manifest& manifest, std::span<const Item> samples, TimeOf time_of) {
    std::vector<Trim> out;
    if (!manifest.camera) return out;
    const std::vector<Trim>& motion = *manifest.presenter.motion;
    Tick busy_until = k140;
    auto visit = [&](Tick start, Tick end) {
        if (busy_until < start) out.push_back(Trim{busy_until, start});
        busy_until = busy_until.max(end + k140);
    };
    std::size_t i = 0, j = 0;
    while (i < motion.size() || j < samples.size()) {
        if (i < motion.size() && (j == samples.size() || motion[i].start <= time_of(samples[j]))) {
            visit(motion[i].start, motion[i].end);
            ++i;
        } else {
            const Tick t = time_of(samples[j]);
            visit(t, t);
            ++j;
        }
    }
    if (busy_until < manifest.duration) out.push_back(Trim{busy_until, manifest.duration});
    return out;
}

}  // namespace

std::expected<std::vector<Trim>, Error> speech_from_wav(BufferedReader& wav, VoiceActivityDetector& detector) {
    auto stream = WavStream::open(wav);
    if (!stream) return std::unexpected(invalid(messages::invalid_wav));
    const WavFormat format = stream->format();
    if (!format.is_pcm16() || format.channels > 2 || format.sample_rate < 8000 || format.sample_rate > 192000) {
        return std::unexpected(invalid(messages::unsupported_pcm));
    }
    const bool stereo = format.channels == 2;
    Resampler16k resampler(format.sample_rate);
    SpeechFrames frames(detector);
    auto emit = [&](std::int16_t s) { frames.push(s); };

    std::array<std::int16_t, 4096> block{};
    std::optional<std::int16_t> left;  // of a stereo pair whose right sample is still to come
    for (;;) {
        auto n = stream->read_samples(block);
        if (!n) return std::unexpected(invalid(messages::invalid_wav));
        if (*n == 0) break;
        std::size_t i = 0;
        if (stereo) {
            if (left && i < *n) {
                resampler.push((static_cast<std::int32_t>(*left) + block[i]) / 2, emit);
                left.reset();
                ++i;
            }
            for (; i + 1 < *n; i += 2) {
                resampler.push((static_cast<std::int32_t>(block[i]) + block[i + 1]) / 2, emit);
            }
            if (i < *n) left = block[i];
        } else {
            for (; i < *n; ++i) resampler.push(block[i], emit);
        }
    }
    if (left) return std::unexpected(invalid(messages::incomplete_frame));
    return frames.finish();
}

std::expected<std::vector<Trim>, Error> speech_from_wav(BufferedReader& wav) {
    LevelVoiceDetector detector;
    return speech_from_wav(wav, detector);
}

std::vector<Trim> quiet_ranges(const Manifest& manifest, std::span<const Tick> sample_times) {
    return quiet_ranges_of(manifest, sample_times, [](Tick t) { return t; });
}

std::vector<Trim> quiet_ranges(const Manifest& manifest, std::span<const CursorSample> samples) {
    return quiet_ranges_of(manifest, samples, [](const CursorSample& s) { return s.at; });
}

std::vector<Trim> automatic(const Manifest& manifest, std::span<const Trim> quiet) {
    std::vector<Trim> out;
    for (const AudioTrack& track : manifest.audio) {
        if (!track.is_microphone() || track.muted || !(track.gain > 0.0f)) continue;
        const std::vector<Trim>* speech = nullptr;
        if (track.asset == "microphone.wav") {
            if (manifest.presenter.speech) speech = &manifest.presenter.speech->get();
        } else {
            const auto& takes = *manifest.presenter.take_speech;
            if (auto it = takes.find(track.asset); it != takes.end()) speech = &it->second;
        }
        if (!speech) continue;
        std::size_t cursor = 0;
        for (const Trim& r : *speech) {
            const Tick f = r.start.max(track.offset);
            const Tick e = r.end.min(track.offset + track.length);
            if (!(f < e)) continue;
            const Tick s = track.at + (f - track.offset);
            const Tick end = track.at + (e - track.offset);
            const Tick delayed = s + k032;
            while (cursor < quiet.size() && quiet[cursor].end <= delayed) ++cursor;
            for (std::size_t q = cursor; q < quiet.size() && quiet[q].start < end; ++q) {
                const Tick start = quiet[q].start.max(delayed);
                const Tick stop = quiet[q].end.min(end).min(start + k476);
                if (stop > start + k016) out.push_back(Trim{start, stop});
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Trim& a, const Trim& b) { return a.start < b.start; });
    return out;
}

double envelope(Tick t, Tick start, Tick end) {
    const double a = std::clamp((t.min(end) - start).to_seconds() / 0.32, 0.0, 1.0);
    const double b = std::clamp((t - end).to_seconds() / 0.24, 0.0, 1.0);
    return smoothstep(a) * (1.0 - smoothstep(b));
}

}  // namespace orvo::core::timeline
