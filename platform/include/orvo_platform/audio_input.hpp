#pragma once
// Sound input through PulseAudio: the list of input devices and record
// streams of 32-bit float stereo at 48 kHz whose buffers carry host-clock
// times (CLOCK_MONOTONIC nanoseconds). System audio is the default output's
// monitor; the microphone is a named source or the default one.

#include "orvo_platform/audio_buffer.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::platform {

struct AudioInputDevice {
    std::string id;    // the source's name
    std::string name;  // its description
};

enum class AudioSourceKind : std::uint8_t { system, microphone };

// Called on the sound server's thread for each buffer read.
using AudioHandler = std::function<void(const AudioBuffer&)>;

// The sound outputs a capture stream starts and stops with itself.
struct AudioOutputs {
    struct Output {
        AudioSourceKind kind;
        AudioHandler handler;
    };
    std::vector<Output> outputs;
    std::optional<std::string> microphone_id;  // none: the default source

    void add(AudioSourceKind kind, AudioHandler handler) { outputs.push_back({kind, std::move(handler)}); }
};

// The current host time in nanoseconds.
std::int64_t host_time_ns();

// The input devices (sources other than monitors), in the server's order; the
// error is the server's text.
std::expected<std::vector<AudioInputDevice>, std::string> list_audio_inputs();

// Running record streams, one per output; stopped (and their threads ended)
// when dropped. Handlers are not called after stop returns.
class AudioCapture {
public:
    static std::expected<AudioCapture, std::string> start(const AudioOutputs& outputs);
    AudioCapture(AudioCapture&&) noexcept;
    AudioCapture& operator=(AudioCapture&&) noexcept;
    ~AudioCapture();

    void stop();

    struct State;

private:
    explicit AudioCapture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orvo::platform
