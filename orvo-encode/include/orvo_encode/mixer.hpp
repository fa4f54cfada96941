#pragma once
// The sound of an edited project as one stereo signal in output time: every
// audible track (following the edit's cuts unless it lies on the sequence),
// resampled linearly to the asked rate, plus the planned cue sounds, clamped.

#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvo::encode::audio {

using StereoFrame = std::array<float, 2>;  // left, right, nominally -1..1

// An open 16-bit PCM WAV file read by frame number through a fixed buffer.
struct PcmFile {
    core::UniqueFd fd;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint64_t data_offset = 0;  // byte position of the first sample
    std::uint64_t samples = 0;      // all channels together, as the header gives them
    std::uint64_t frames() const { return samples / channels; }
};

// One mixed track.
struct Input {
    static constexpr std::size_t kCacheFrames = 4096;

    core::AudioTrack track;
    PcmFile file;
    std::vector<StereoFrame> cache;  // file frames from cache_start on
    std::uint64_t cache_start = 0;
};

// Where PCM output goes: interleaved 16-bit samples, left then right.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual std::uint32_t sample_rate() const = 0;
    virtual std::expected<void, Error> write(std::span<const std::int16_t> samples) = 0;
};

class Mixer {
public:
    static constexpr std::uint32_t kMinFileRate = 8000;
    static constexpr std::uint32_t kMaxFileRate = 192000;
    static constexpr std::size_t kPcmBlock = 4096;

    // Every track that is heard: not muted, gain not 0.
    static std::expected<Mixer, Error> open(const core::timeline::Project& project);
    // The same, leaving out the track at index leave_out (for monitoring the others).
    static std::expected<Mixer, Error> for_monitoring(const core::timeline::Project& project,
                                                      std::optional<std::size_t> leave_out);

    // out[i] = the mix of output frame start + i at rate frames per second.
    std::expected<void, Error> block(std::uint64_t start, std::uint32_t rate, std::span<StereoFrame> out);

    // Output frames 0 .. frames - 1 at the sink's rate as 16-bit samples.
    std::expected<void, Error> write_pcm(std::int64_t frames, PcmSink& sink);

    // Mixes the cue sounds with these settings from now on.
    void set_sound_effects(core::SoundEffects settings) { settings_ = settings; }

    Tick duration() const { return duration_; }
    std::size_t input_count() const { return inputs_.size(); }

private:
    struct Span {
        Tick output_start;
        core::Trim source;
    };

    std::expected<void, Error> refill(Input& input, std::uint64_t k);

    std::vector<Input> inputs_;
    std::vector<float> cues_;
    std::vector<Span> spans_;
    core::Shared<core::timeline::SoundPlan> sounds_;
    core::SoundEffects settings_;
    Tick duration_;
};

}  // namespace orvo::encode::audio
