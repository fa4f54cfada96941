// orvo-wayland-session: the tests' headless wlroots session for programs outside the test
// programs (the capture benchmark). Starts it, prints its environment ("env NAME=value"), the
// process ids of its daemons ("pid NAME PID") and "ready", and stops it when its standard
// input ends. Run as root; programs of the session run as uid 65534 with that environment.
// Usage: orvo-wayland-session [--pulse]

#include "orvo_test_support/sway_session.hpp"

#include <cstdio>
#include <string_view>

#include <unistd.h>

int main(int argc, char** argv) {
    orvo::test_support::WaylandSession::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--pulse") {
            options.pulse = true;
        } else {
            std::fprintf(stderr, "usage: orvo-wayland-session [--pulse]\n");
            return 2;
        }
    }
    auto session = orvo::test_support::SwaySession::start(options);
    if (!session) {
        std::fprintf(stderr, "orvo-wayland-session: %s\n", session.error().c_str());
        return 1;
    }
    for (const std::string& e : session->environment()) std::printf("env %s\n", e.c_str());
    for (const auto& [name, pid] : session->named_pids()) std::printf("pid %s %d\n", name.c_str(), static_cast<int>(pid));
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
