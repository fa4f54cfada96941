#pragma once
// A plain PulseAudio server of a test's own, as many desktops still run it: one null sink
// "out" made the default and nothing else, in a folder of its own and reached through
// PULSE_SERVER; paplay plays a tone into it. Started with further modules where a test needs
// them, and stopped (or killed) by its process id.

#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/tied_child.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvo::cli::testing {

namespace fs = std::filesystem;
namespace ts = orvo::test_support;
using namespace std::chrono_literals;

inline std::optional<fs::path> program(const std::string& name) {
    return orvo::platform::find_program(name, orvo::platform::path_folders_of_environment());
}

// The plain server in a folder of its own, reached through PULSE_SERVER, with paplay playing the tone.
class PlainPulseAudio {
public:
    static std::expected<PlainPulseAudio, std::string> start(const fs::path& folder,
                                                             const std::vector<std::string>& modules = {}) {
        PlainPulseAudio p;
        p.env_ = {"HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + folder.string(), "XDG_CONFIG_HOME=" + folder.string(),
                  "PULSE_SERVER=unix:" + (folder / "pulse" / "native").string()};
        const auto pulseaudio = program("pulseaudio");
        const auto paplay = program("paplay");
        if (!pulseaudio || !paplay) return std::unexpected(std::string("pulseaudio or paplay is not installed"));
        orvo::platform::SpawnRequest request{*pulseaudio,
                                             {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                              "--use-pid-file=no", "-L", "module-native-protocol-unix", "-L",
                                              "module-null-sink sink_name=out", "-L", "module-always-sink"},
                                             orvo::platform::Stdio::null(), orvo::platform::Stdio::null(),
                                             orvo::platform::Stdio::null(), p.env_};
        for (const std::string& module : modules) request.args.insert(request.args.end(), {"-L", module});
        auto child = orvo::platform::spawn(ts::tied_to_this_process(request));
        if (!child) return std::unexpected("starting pulseaudio: " + child.error().message());
        p.server_.emplace(std::move(*child));
        bool ready = false;
        for (int i = 0; i < 100 && !ready; ++i) {
            ready = ts::run({"pactl", "info"}, ts::Stderr::discard, p.env_).ok();
            if (!ready) std::this_thread::sleep_for(50ms);
        }
        if (!ready) return std::unexpected(std::string("pulseaudio did not answer"));
        if (!ts::run({"pactl", "set-default-sink", "out"}, ts::Stderr::join, p.env_).ok())
            return std::unexpected(std::string("pactl set-default-sink failed"));
        p.tone_ = folder / "tone.wav";
        if (!ts::run({"sox", "-n", "-r", "48000", "-c", "2", p.tone_.string(), "synth", "120", "sine", "440", "gain", "-6"},
                     ts::Stderr::join)
                 .ok())
            return std::unexpected(std::string("sox could not make the tone"));
        p.paplay_ = *paplay;
        return p;
    }
    PlainPulseAudio(PlainPulseAudio&&) = default;
    ~PlainPulseAudio() {
        stop_tone();
        if (server_) ts::stop_child(*server_, 5000ms);
    }
    const std::vector<std::string>& env() const { return env_; }
    // Ends the server at once, as a crash or a kill -9 does.
    void kill() {
        if (server_) (void)server_->kill();
        server_.reset();
    }

    std::expected<void, std::string> play_tone() {
        orvo::platform::SpawnRequest request{paplay_, {tone_.string()}, orvo::platform::Stdio::null(),
                                             orvo::platform::Stdio::null(), orvo::platform::Stdio::null(), env_};
        auto child = orvo::platform::spawn(ts::tied_to_this_process(request));
        if (!child) return std::unexpected("starting paplay: " + child.error().message());
        player_.emplace(std::move(*child));
        return {};
    }
    void stop_tone() {
        if (player_) ts::stop_child(*player_, 5000ms);
        player_.reset();
    }

private:
    PlainPulseAudio() = default;
    std::vector<std::string> env_;
    fs::path tone_, paplay_;
    std::optional<orvo::platform::Child> server_, player_;
};

}  // namespace orvo::cli::testing
