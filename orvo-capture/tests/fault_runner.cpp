// orvo-capture-fault-runner: a recording process for the fault tests, killed by them at
// chosen moments.
//   session DEST            records a take, pauses, resumes, prints "second take" once the
//                           second take records, then waits to be killed
//   publish DEST FOLDER TAKE...  publishes the takes, exit 0 on success

#include "orvo_capture/session.hpp"
#include "orvo_capture/takes.hpp"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using orvo::capture::session::Phase;
using orvo::capture::session::Session;

bool wait_for(const Session& s, Phase::Kind kind) {
    for (int i = 0; i < 60'000 && !s.is_finished(); ++i) {
        if (s.phase().kind == kind) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

int session_mode(const char* destination) {
    orvo::capture::Devices options;
    options.typing_zoom = false;
    auto s = Session::start_interactive(destination, orvo::capture::CaptureTarget{orvo::capture::CaptureTarget::MainDisplay{}},
                                        options, std::nullopt, 0ns, nullptr, std::nullopt);
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().chain().c_str());
        return 1;
    }
    if (!wait_for(*s, Phase::Recording)) return 2;
    std::this_thread::sleep_for(700ms);
    s->pause_resume();
    if (!wait_for(*s, Phase::Paused)) return 3;
    s->pause_resume();
    if (!wait_for(*s, Phase::Recording)) return 4;
    std::this_thread::sleep_for(300ms);
    std::printf("second take\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

int publish_mode(int argc, char** argv) {
    std::vector<std::filesystem::path> takes(argv + 4, argv + argc);
    auto r = orvo::capture::takes::publish(takes, {}, argv[3], argv[2]);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().chain().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "session" && argc == 3) return session_mode(argv[2]);
    if (mode == "publish" && argc >= 5) return publish_mode(argc, argv);
    std::fprintf(stderr, "usage: orvo-capture-fault-runner session DEST | publish DEST FOLDER TAKE...\n");
    return 2;
}
