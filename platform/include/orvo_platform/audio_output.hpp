#pragma once
// Sound output: the default output device, its default configuration and an
// output stream of interleaved 32-bit float samples fed by a data handler on
// the device's thread. The Linux device is PulseAudio's default sink (the
// server converts, so its default configuration is always 32-bit float at the
// sink's channels and rate); a simulated device with a chosen configuration
// and scripted loss exists for tests and is picked only explicitly.

#include "orvo_platform/audio_buffer.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace orvo::platform {

// The error text of a device that went away while it played.
inline constexpr const char* kDeviceGone =
    "The requested device is no longer available. For example, it has been unplugged.";

struct AudioOutputConfig {
    std::uint32_t channels = 2;
    std::uint32_t sample_rate = 48000;
    SampleFormat format = SampleFormat::f32;
};

// Fills one device buffer: frames × channels interleaved samples. Runs on the
// device's thread and must neither wait, lock nor allocate.
using OutputDataHandler = std::function<void(std::span<float> samples)>;
// Receives the display text of a stream error or of the device's loss; runs on
// the device's or the library's notification thread.
using OutputErrorHandler = std::function<void(std::string text)>;

// A built output stream; dropping it stops the output, and no handler runs
// after the destructor returns.
class AudioOutputStream {
public:
    virtual ~AudioOutputStream() = default;
    virtual std::expected<void, std::string> play() = 0;
};

class AudioOutputDevice {
public:
    virtual ~AudioOutputDevice() = default;
    virtual std::expected<AudioOutputConfig, std::string> default_config() = 0;
    // A stream of 32-bit float samples at the given channels and rate.
    virtual std::expected<std::unique_ptr<AudioOutputStream>, std::string> build_stream(const AudioOutputConfig& config,
                                                                                        OutputDataHandler data,
                                                                                        OutputErrorHandler error) = 0;
};

// Where the default output device comes from.
class AudioOutputHost {
public:
    virtual ~AudioOutputHost() = default;
    // The default output device; none (nullptr) when the host has none.
    virtual std::expected<std::unique_ptr<AudioOutputDevice>, std::string> default_output() = 0;
};

// The sound server's host: the default sink; none when the server names no
// sink or cannot be reached.
AudioOutputHost& pulse_audio_output_host();

// A device that exists only in this process. Its stream calls the data handler
// from its own thread in buffers of `buffer_frames`, paced to the rate, and
// keeps every sample it was given. After `lose_after_frames` frames the device
// is lost: the stream stops calling the data handler and reports kDeviceGone.
struct SimulatedAudioOutput {
    AudioOutputConfig config;
    std::uint32_t buffer_frames = 256;
    std::int64_t lose_after_frames = -1;  // never when negative
    bool present = true;                  // false: the host has no output device
};

class SimulatedAudioOutputHost final : public AudioOutputHost {
public:
    explicit SimulatedAudioOutputHost(SimulatedAudioOutput device);
    std::expected<std::unique_ptr<AudioOutputDevice>, std::string> default_output() override;

    // Every sample the simulated device has played so far, interleaved.
    std::vector<float> played() const;
    // Buffers the data handler has filled.
    std::uint64_t buffers() const;

    struct Record {
        mutable std::mutex mutex;
        std::vector<float> samples;
        std::uint64_t buffers = 0;
    };

private:
    SimulatedAudioOutput device_;
    std::shared_ptr<Record> record_;
};

}  // namespace orvo::platform
