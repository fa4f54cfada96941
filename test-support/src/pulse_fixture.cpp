#include "orvo_test_support/pulse_fixture.hpp"

#include "orvo_platform/audio_input.hpp"
#include "orvo_test_support/tied_child.hpp"

#include <atomic>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace orvo::test_support {
namespace {

using namespace std::chrono_literals;

std::expected<std::filesystem::path, std::string> program(const std::string& name) {
    auto folders = platform::path_folders_of_environment();
    auto found = platform::find_program(name, folders);
    if (!found) return std::unexpected(name + " is not installed");
    return *found;
}

}  // namespace

std::expected<PulseServer, std::string> PulseServer::start() {
    auto pulseaudio = program("pulseaudio");
    auto parec = program("parec");
    if (!pulseaudio) return std::unexpected(pulseaudio.error());
    if (!parec) return std::unexpected(parec.error());

    PulseServer s;
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-pulse-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string("cannot make the server's folder"));
    s.folder_ = pattern;
    const auto socket = (s.folder_ / "native").string();
    s.server_env_ = "PULSE_SERVER=unix:" + socket;
    const std::vector<std::string> env = {"HOME=" + s.folder_.string(), "XDG_RUNTIME_DIR=" + s.folder_.string(),
                                          "XDG_CONFIG_HOME=" + s.folder_.string(), s.server_env_};

    platform::SpawnRequest server{*pulseaudio,
                                  {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                   "--disallow-exit", "--no-cpu-limit",
                                   "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                                   "-L", "module-null-sink sink_name=orvo_test_sink",
                                   "-L", "module-sine sink=orvo_test_sink frequency=1000",
                                   "-L", "module-null-sink sink_name=orvo_test_mic_sink",
                                   "-L", "module-sine sink=orvo_test_mic_sink frequency=440",
                                   "-L", "module-remap-source source_name=orvo_test_mic master=orvo_test_mic_sink.monitor",
                                   "-L", "module-null-sink sink_name=orvo_test_speech_sink",
                                   "-L", "module-remap-source source_name=orvo_test_speech master=orvo_test_speech_sink.monitor"},
                                  platform::Stdio::null(), platform::Stdio::null(), platform::Stdio::null(), env};
    auto child = platform::spawn(tied_to_this_process(server));
    if (!child) return std::unexpected("starting pulseaudio: " + child.error().message());
    s.server_ = std::move(*child);
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);

    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
        if (auto status = s.server_->try_wait(); !status || *status)
            return std::unexpected(std::string("pulseaudio ended at start"));
        ready = s.pactl({"info"}).has_value();
        if (!ready) std::this_thread::sleep_for(50ms);
    }
    if (!ready) return std::unexpected(std::string("pulseaudio did not answer"));
    if (auto r = s.pactl({"set-default-sink", "orvo_test_sink"}); !r) return std::unexpected(r.error());
    if (auto r = s.pactl({"set-default-source", "orvo_test_mic"}); !r) return std::unexpected(r.error());

    for (const char* monitor : {"orvo_test_sink.monitor", "orvo_test_mic_sink.monitor", "orvo_test_speech_sink.monitor"}) {
        platform::SpawnRequest reader{*parec,
                                      {"--latency-msec=10", "-d", monitor},
                                      platform::Stdio::null(), platform::Stdio::null(), platform::Stdio::null(),
                                      {s.server_env_}};
        auto r = platform::spawn(reader);
        if (!r) return std::unexpected("starting parec: " + r.error().message());
        s.readers_.push_back(std::move(*r));
    }
    // A sink renders large blocks until its low-latency reader is served, and a
    // stream opened meanwhile is stamped from the server's start-up latency. The
    // server is ready once a stream opened anew gets fresh sound from both
    // monitors: its newest buffers stamped within 100 ms of their arrival.
    bool settled = false;
    for (int attempt = 0; attempt < 40 && !settled; ++attempt) {
        std::atomic<bool> fresh[2] = {false, false};
        platform::AudioOutputs probe;
        for (int k = 0; k < 2; ++k)
            probe.add(k == 0 ? platform::AudioSourceKind::system : platform::AudioSourceKind::microphone,
                      [&fresh, k](const platform::AudioBuffer& b) {
                          fresh[k] = platform::host_time_ns() - b.time.value < 100'000'000;
                      });
        auto capture = platform::AudioCapture::start(probe);
        if (!capture) return std::unexpected("probing the server: " + capture.error().detail);
        std::this_thread::sleep_for(250ms);
        capture->stop();
        settled = fresh[0] && fresh[1];
    }
    if (!settled) return std::unexpected(std::string("the test sinks deliver no fresh sound"));
    return s;
}

std::expected<std::string, std::string> PulseServer::pactl(const std::vector<std::string>& args) const {
    auto tool = program("pactl");
    if (!tool) return std::unexpected(tool.error());
    const auto out = folder_ / "pactl.out";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(std::string("cannot open pactl's output"));
    auto status = platform::run({*tool, args, platform::Stdio::null(), platform::Stdio::descriptor(fd),
                                 platform::Stdio::null(), {server_env_}});
    ::close(fd);
    if (!status || !status->success()) return std::unexpected("pactl " + (args.empty() ? "" : args[0]) + " failed");
    std::string text;
    const int in = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    for (ssize_t n; in >= 0 && (n = ::read(in, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    if (in >= 0) ::close(in);
    return text;
}

std::expected<PulseServer::PipeSource, std::string> PulseServer::pipe_source(const std::string& name,
                                                                             const std::string& format,
                                                                             std::uint32_t rate,
                                                                             std::uint32_t channels) const {
    const auto fifo = folder_ / (name + ".fifo");
    auto loaded = pactl({"load-module", "module-pipe-source", "source_name=" + name, "file=" + fifo.string(),
                         "format=" + format, "rate=" + std::to_string(rate), "channels=" + std::to_string(channels)});
    if (!loaded) return std::unexpected(loaded.error());
    auto module = loaded->substr(0, loaded->find_first_of("\r\n"));
    if (module.empty()) return std::unexpected(std::string("pactl named no module"));
    return PipeSource{module, fifo};
}

PulseServer::~PulseServer() {
    for (auto& r : readers_) stop_child(r, 5000ms);
    readers_.clear();
    if (server_) stop_child(*server_, 5000ms);
    server_.reset();
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

}  // namespace orvo::test_support
