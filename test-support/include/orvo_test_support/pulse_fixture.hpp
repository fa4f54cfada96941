#pragma once
// Test fixture for sound input: a private PulseAudio server reached through
// PULSE_SERVER, with a null sink "orvo_test_sink" playing a 1 kHz sine (its
// monitor is the system audio) and a microphone "orvo_test_mic" that carries
// a 440 Hz sine from a second null sink, and a second microphone
// "orvo_test_speech" over a silent null sink "orvo_test_speech_sink" that
// tests play into. One low-latency reader on each sink's monitor keeps the
// sinks rendering in small blocks. Every child is
// started through the platform's spawn and stopped by its process id.

#include "orvo_platform/process.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvo::test_support {

class PulseServer {
public:
    // Starts the server in a fresh folder and points this process's PULSE_SERVER at it.
    static std::expected<PulseServer, std::string> start();

    PulseServer(PulseServer&&) = default;
    PulseServer& operator=(PulseServer&&) = default;
    // Stops the readers, then the server, and removes its folder.
    ~PulseServer();

    // "PULSE_SERVER=unix:…", for the environment of further children.
    const std::string& server_env() const { return server_env_; }

    // Runs pactl with the arguments; its standard output or an error.
    std::expected<std::string, std::string> pactl(const std::vector<std::string>& args) const;

    // A source that carries what is written to its FIFO: `format` as pactl
    // names it ("s16le", "float32le"), interleaved at `rate` and `channels`.
    struct PipeSource {
        std::string module;          // the module's index, for unload-module
        std::filesystem::path fifo;  // in the server's folder
    };
    std::expected<PipeSource, std::string> pipe_source(const std::string& name, const std::string& format,
                                                       std::uint32_t rate, std::uint32_t channels) const;

private:
    PulseServer() = default;
    std::filesystem::path folder_;
    std::string server_env_;
    std::optional<platform::Child> server_;
    std::vector<platform::Child> readers_;
};

}  // namespace orvo::test_support
