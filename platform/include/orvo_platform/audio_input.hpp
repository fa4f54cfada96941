#pragma once
// Sound input through PulseAudio: the list of input devices and record
// streams of 32-bit float stereo at 48 kHz whose buffers carry host-clock
// times (CLOCK_MONOTONIC nanoseconds). System audio is the default output's
// monitor; the microphone is a named source or the default one.

#include "orvo_platform/audio_buffer.hpp"
#include "orvo_platform/sound_server.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// The input devices (sources other than monitors), in the server's order.
std::expected<std::vector<AudioInputDevice>, SoundServerError> list_audio_inputs();

// Running record streams, one per output; stopped (and their threads ended)
// when dropped. Handlers are not called after stop returns.
class AudioCapture {
public:
    static std::expected<AudioCapture, SoundServerError> start(const AudioOutputs& outputs);
    AudioCapture(AudioCapture&&) noexcept;
    AudioCapture& operator=(AudioCapture&&) noexcept;
    ~AudioCapture();

    // Waits, at most `limit`, until every stream that has delivered sound has delivered the
    // sound taken up to `host_ns`: what the server still holds when a take ends is kept.
    void drain(std::int64_t host_ns, std::chrono::milliseconds limit);
    // The server's connection ended while the streams ran: their sound stops there.
    bool server_lost() const;
    void stop();

    struct State;

private:
    explicit AudioCapture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A source's own configuration, in which a raw input stream records.
struct AudioInputConfig {
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::other;
};

// The default source's name; none when the server names none (or names a monitor).
std::expected<std::optional<std::string>, std::string> default_audio_input();
// The source that carries what the default sink plays (its monitor): the system audio. None
// when the server names no default sink or it has no monitor.
std::expected<std::optional<std::string>, std::string> system_audio_source();
// The named source's sample format, channels and rate.
std::expected<AudioInputConfig, std::string> audio_input_config(const std::string& source);

// Interleaved samples in the stream's configuration, with the steady_clock
// instant at which the first frame was captured. Runs on the sound server's
// thread.
using RawInputHandler = std::function<void(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point at)>;
// Called once when the stream fails or its source is removed.
using InputLostHandler = std::function<void()>;

// A record stream of one source in the source's own configuration (the server
// converts nothing); built paused, running after start, stopped when dropped.
// No handler runs after stop returns.
class AudioInputStream {
public:
    static std::expected<AudioInputStream, std::string> open(const std::string& source, const AudioInputConfig& config,
                                                             RawInputHandler data, InputLostHandler lost);
    AudioInputStream(AudioInputStream&&) noexcept;
    AudioInputStream& operator=(AudioInputStream&&) noexcept;
    ~AudioInputStream();

    std::expected<void, std::string> start();
    void stop();

    struct State;

private:
    explicit AudioInputStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orvo::platform
