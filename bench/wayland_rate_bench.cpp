// wayland_rate_bench [TURNS] [SECONDS] [MONITOR] [SIZE]
//
// How many of a 30-pictures-a-second scene's pictures the headless GNOME desktop of the tests
// hands to a portal cast, on a quiet machine: per turn a fresh session with a monitor of
// MONITOR pixels (default 1280x720, the one of the Wayland rate test), the full-screen scene,
// and orvo-screen-record sharing the monitor for SECONDS (default 10) into a movie of SIZE
// (default the monitor's; a smaller one is scaled, as a take's quality does). Prints per turn
// the pictures the scene committed during the recording, the new pictures the compositor handed
// over and the movie's frames, the two ratios to the scene's count measured in the same turn,
// and the recorder's CPU seconds per second (its user + system time, read when it is reaped);
// then the turns' medians. Run it with the machine otherwise idle: it measures the desktop
// fixture, which the rate test does not.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/wayland_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
namespace ts = orvo::test_support;

// The "KEY VALUE" lines of the recorder's report, the first of each key.
std::map<std::string, std::string> report(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        out.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return out;
}

struct Turn {
    double handed_over = 0, written = 0;  // of the scene's pictures
    double cpu = 0;                       // the recorder's CPU seconds per second
};

struct Size {
    std::uint32_t width = 0, height = 0;
    std::string text() const { return fmt::format("{}x{}", width, height); }
};

std::optional<Size> size_of(const char* text) {
    unsigned w = 0, h = 0;
    if (std::sscanf(text, "%ux%u", &w, &h) != 2 || w == 0 || h == 0) return std::nullopt;
    return Size{w, h};
}

// User + system seconds of the children reaped so far.
double reaped_cpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

std::optional<Turn> one_turn(int seconds, Size monitor, Size movie_size) {
    auto session = ts::GnomeSession::start({.width = monitor.width, .height = monitor.height});
    if (!session) {
        std::fprintf(stderr, "wayland_rate_bench: %s\n", session.error().c_str());
        return std::nullopt;
    }
    auto scene = session->launch(ORVO_WAYLAND_SCENE, {"--fullscreen", "--fps", "30"}, "scene");
    if (!scene || !scene->wait_for("ready", 10s)) {
        std::fprintf(stderr, "wayland_rate_bench: the scene did not start\n");
        return std::nullopt;
    }
    const auto movie = session->user_folder("movies") / "rate.mp4";
    auto record = session->launch(ORVO_SCREEN_RECORD,
                                  {"--out", movie.string(), "--portal", "monitor", "--size", movie_size.text(), "--fps",
                                   "30", "--seconds", std::to_string(seconds)},
                                  "record");
    if (!record) {
        std::fprintf(stderr, "wayland_rate_bench: %s\n", record.error().c_str());
        return std::nullopt;
    }
    if (auto shared = session->share_in_dialog(45s); !shared) {
        std::fprintf(stderr, "wayland_rate_bench: %s\n", shared.error().c_str());
        return std::nullopt;
    }
    const double reaped = reaped_cpu();
    const auto ended = record->wait_end(std::chrono::seconds(seconds + 60));
    const double recorder_cpu = reaped_cpu() - reaped;
    auto r = report(record->text());
    if (!ended || ended->code != 0 || !r.contains("finished") || !r.contains("pictures")) {
        std::fprintf(stderr, "wayland_rate_bench: the recording failed:\n%s\n", record->text().c_str());
        return std::nullopt;
    }
    const long long first = std::stoll(r["first"]), stop = std::stoll(r["stop"]);
    long drawn = 0;
    for (const auto& [frame, ns] : ts::scene_draws(scene->text())) drawn += ns >= first && ns <= stop;
    const long pictures = std::stol(r["pictures"]) - std::stol(r["repeated"]);
    const long written = std::stol(r["written"]);
    if (drawn == 0) return std::nullopt;
    const double span = (stop - first) / 1e9;
    fmt::print("{:.2f} s: the scene committed {} ({:.1f} a second), the compositor handed over {} new ({:.3f} of the "
               "scene's), the movie has {} ({:.3f}); superseded {}, slowest handover {:.1f} ms; the recorder used "
               "{:.3f} CPU-s/s\n",
               span, drawn, drawn / span, pictures, double(pictures) / drawn, written, double(written) / drawn,
               r["superseded"], std::stoll(r["slowest_late_ns"]) / 1e6, recorder_cpu / seconds);
    return Turn{double(pictures) / drawn, double(written) / drawn, recorder_cpu / seconds};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const auto monitor = argc > 3 ? size_of(argv[3]) : std::optional<Size>(Size{1280, 720});
    const auto movie_size = argc > 4 ? size_of(argv[4]) : monitor;
    if (!monitor || !movie_size) {
        std::fprintf(stderr, "usage: wayland_rate_bench [TURNS] [SECONDS] [MONITOR WxH] [SIZE WxH]\n");
        return 2;
    }
    fmt::print("monitor {}, movie {}\n", monitor->text(), movie_size->text());
    std::vector<double> handed, written, cpu;
    for (int t = 0; t < turns; ++t) {
        fmt::print("turn {}: ", t + 1);
        std::fflush(stdout);
        auto turn = one_turn(seconds, *monitor, *movie_size);
        if (!turn) return 1;
        handed.push_back(turn->handed_over);
        written.push_back(turn->written);
        cpu.push_back(turn->cpu);
    }
    fmt::print("median over {} turns: handed over {:.3f}, in the movie {:.3f} of the scene's pictures; the recorder "
               "{:.3f} CPU-s/s\n",
               turns, median(handed), median(written), median(cpu));
    return 0;
}
