// wayland_rate_bench [TURNS] [SECONDS] [MONITOR] [SIZE]
// wayland_rate_bench --row [TURNS] [SECONDS] [MONITOR]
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
//
// With --row: the capture benchmark's display-size row on the GNOME desktop (MONITOR default
// 2560x1440, SECONDS default 10, TURNS default 3). Per turn a fresh session with the scene full
// screen at 30 pictures a second, and in it, one after the other (which goes first alternates
// from turn to turn), each sharing the monitor through the desktop's dialog:
//
//   orvoplenk record --out TAKE --duration SECONDS --quality standard
//   orvo-screen-record --raw --portal monitor --fps 30 --seconds SECONDS |
//     ffmpeg -f rawvideo -pix_fmt bgr0 -s MONITOR -framerate 30 -i - -vf scale=W:H:flags=area
//            -c:v libx264 -preset veryfast -bf 0 -crf 20 -pix_fmt yuv420p OUT.mp4
//
// The second is the same cast's pictures handed raw (one a tick, the last again when none is
// new, as a grabber at a fixed rate gives) to ffmpeg, which scales and encodes them as the X11
// row's ffmpeg does; W x H is the standard quality's size. A table row for each: the movie's
// size, frames and frames per second, what the take kept of the frames its rate asked for (its
// note, "all" without one; the raw writer's queue drops for the peer), the distinct pictures in
// the movie (ffmpeg's mpdecimate with its defaults) and the scene's pictures it holds (told by the
// frame numbers they show), per second, the new pictures the compositor handed over in time for
// a tick (not those still waiting at the stop) and the pictures the scene committed while the
// recorder ran, per second (and how many of those handed
// over a newer one replaced before the recorder's tick took them), the CPU
// seconds per recorded second (GNU time's user + system, the peer's two processes summed) and
// the peak RSS (the peer's two summed). Then per turn ours as a ratio to the peer's CPU, and the
// scene's pictures each movie holds as a share of the new pictures the compositor handed over.

#include "orvo_test_support/counter_file.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/wayland_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace ts = orvo::test_support;
namespace fs = std::filesystem;

// The "KEY VALUE" lines of the recorder's report, the first of each key.
std::map<std::string, std::string> report_of(const std::string& text) {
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
    auto r = report_of(record->text());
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


// ---- The display-size row: the whole take against the raw cast into ffmpeg ----

std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// A program on PATH as an absolute path, for a program run as the session's user.
std::optional<std::string> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path p = fs::path(folder) / name;
        if (p.is_absolute() && ::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return std::nullopt;
}

// GNU time's "%U %S %M" in the file it wrote: CPU seconds and peak RSS in MB.
struct Cost {
    double cpu = 0, rss_mb = 0;
};
constexpr const char* kTimeFormat = "%U %S %M";

std::optional<Cost> cost_in(const fs::path& file) {
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;  // a signal's note may come first
    double user = 0, system = 0, kb = 0;
    if (std::sscanf(last.c_str(), "%lf %lf %lf", &user, &system, &kb) != 3) return std::nullopt;
    return Cost{user + system, kb / 1024};
}

struct Movie {
    std::string size;
    long frames = 0;
    double seconds = 0;
    long distinct = 0;  // pictures that differ from the one before, by mpdecimate's defaults
    long scene = 0;     // the scene's pictures it holds, told by the frame numbers they show
};

// The movie of a take of the scene on a monitor `source_width` pixels wide.
std::optional<Movie> movie_of(const fs::path& path, std::uint32_t source_width) {
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                "stream=width,height,nb_read_packets:format=duration", "-of", "default=nw=1",
                                path.string()},
                               ts::Stderr::capture);
    auto v = ts::key_values(probe.out);
    if (!probe.ok() || !v.contains("width") || !v.contains("nb_read_packets") || !v.contains("duration"))
        return std::nullopt;
    Movie m{v["width"] + "x" + v["height"], std::stol(v["nb_read_packets"]), std::stod(v["duration"]), 0, 0};
    std::set<long> numbers;
    for (long n : ts::scaled_scene_frame_numbers(path, static_cast<int>(source_width)))
        if (n >= 0) numbers.insert(n);
    m.scene = static_cast<long>(numbers.size());
    const auto decimated = ts::run({"ffmpeg", "-nostdin", "-i", path.string(), "-vf", "mpdecimate,showinfo", "-f",
                                    "null", "-"},
                                   ts::Stderr::capture);
    std::istringstream lines(decimated.err);
    for (std::string line; std::getline(lines, line);)
        m.distinct += line.find("Parsed_showinfo") != std::string::npos && line.find(" n:") != std::string::npos;
    return m;
}

struct RowResult {
    Movie movie;
    std::string kept;
    double handed_over = 0;  // new pictures the compositor handed over in time for a tick
    long superseded = 0;     // of them, replaced by a newer one before a tick took them
    double drew_per_s = 0;   // the scene's commits per second while it ran
    Cost cost;
    double feeder_cpu = 0;  // of the peer's CPU, the raw recorder's
};

// The scene's commits per second from `from` to `to` (CLOCK_MONOTONIC nanoseconds).
double drew_per_second(const ts::SessionProgram& scene, std::int64_t from, std::int64_t to) {
    long drawn = 0;
    for (const auto& [frame, ns] : ts::scene_draws(scene.text())) drawn += ns >= from && ns <= to;
    return drawn / ((to - from) / 1e9);
}

// Starts `program` in the session, shares the monitor in the dialog and waits for its end: its
// output, and the times from the share to the end; none, said on standard error, on a failure.
struct Ran {
    std::string text;
    std::int64_t from = 0, to = 0;
};
std::optional<Ran> run_sharing(ts::GnomeSession& session, const std::string& program, std::vector<std::string> args,
                               const std::string& name, int seconds, std::vector<std::string> env = {}) {
    auto launched = session.launch(program, std::move(args), name, std::move(env));
    if (!launched) {
        std::fprintf(stderr, "wayland_rate_bench: %s\n", launched.error().c_str());
        return std::nullopt;
    }
    if (auto shared = session.share_in_dialog(45s); !shared) {
        std::fprintf(stderr, "wayland_rate_bench: %s\n%s\n", shared.error().c_str(), launched->text().c_str());
        return std::nullopt;
    }
    Ran ran;
    ran.from = now_ns();
    const auto ended = launched->wait_end(std::chrono::seconds(seconds + 120));
    ran.to = now_ns();
    ran.text = launched->text();
    if (!ended || ended->code != 0) {
        std::fprintf(stderr, "wayland_rate_bench: %s failed:\n%s\n", name.c_str(), ran.text.c_str());
        return std::nullopt;
    }
    return ran;
}

std::optional<RowResult> row_ours(ts::GnomeSession& session, const ts::SessionProgram& scene, int seconds, int turn) {
    const fs::path folder = session.user_folder(fmt::format("ours-{}", turn));
    const fs::path bundle = folder / "take.orvoplenk", counts = folder / "stream.counts", time = folder / "time";
    auto ran = run_sharing(session, "/usr/bin/time",
                           {"-f", kTimeFormat, "-o", time.string(), ORVO_PLENK, "record", "--out", bundle.string(),
                            "--duration", std::to_string(seconds), "--quality", "standard"},
                           fmt::format("ours-{}", turn), seconds, {"ORVO_STREAM_COUNTS=" + counts.string()});
    if (!ran) return std::nullopt;
    auto movie = movie_of(bundle / "screen.mp4", session.width());
    auto cost = cost_in(time);
    auto c = ts::read_counter_file(counts);
    if (!movie || !cost || !c.contains("pictures")) {
        std::fprintf(stderr, "wayland_rate_bench: the take left no movie, time or counters:\n%s\n", ran->text.c_str());
        return std::nullopt;
    }
    RowResult r{*movie, "all", double(c["pictures"] - c["repeated"] - c["unshown"]), c["superseded"],
                drew_per_second(scene, ran->from, ran->to), *cost, 0};
    unsigned kept = 0, asked = 0;
    for (const char* form : {"Recorded %u of %u", "Кадрів записано: %u з %u"})
        for (auto at = ran->text.find(std::string_view(form).substr(0, 8)); at != std::string::npos;
             at = ran->text.find(std::string_view(form).substr(0, 8), at + 1))
            if (std::sscanf(ran->text.c_str() + at, form, &kept, &asked) == 2) r.kept = fmt::format("{} of {}", kept, asked);
    fs::remove_all(bundle);
    return r;
}

std::optional<RowResult> row_peer(ts::GnomeSession& session, const ts::SessionProgram& scene, int seconds, int turn,
                                  Size monitor, Size out) {
    const auto ffmpeg = on_path("ffmpeg");
    if (!ffmpeg) {
        std::fprintf(stderr, "wayland_rate_bench: no ffmpeg on PATH\n");
        return std::nullopt;
    }
    const fs::path folder = session.user_folder(fmt::format("peer-{}", turn));
    const fs::path movie_path = folder / "peer.mp4", report = folder / "record.log";
    const fs::path time_record = folder / "time-record", time_ffmpeg = folder / "time-ffmpeg";
    // $1 time, $2/$3 the two time files, $4 the recorder, $5 seconds, $6 its report, $7 ffmpeg,
    // $8 the cast's size, $9 the movie's, $10 the movie.
    const std::string script =
        "\"$1\" -f '%U %S %M' -o \"$2\" \"$4\" --raw --portal monitor --fps 30 --seconds \"$5\" 2>\"$6\" | "
        "\"$1\" -f '%U %S %M' -o \"$3\" \"$7\" -nostdin -v error -f rawvideo -pix_fmt bgr0 -s \"$8\" -framerate 30 "
        "-i - -vf \"scale=$9:flags=area\" -c:v libx264 -preset veryfast -bf 0 -crf 20 -pix_fmt yuv420p \"${10}\"";
    auto ran = run_sharing(session, "/bin/sh",
                           {"-c", script, "sh", "/usr/bin/time", time_record.string(), time_ffmpeg.string(),
                            ORVO_SCREEN_RECORD, std::to_string(seconds), report.string(), *ffmpeg, monitor.text(),
                            fmt::format("{}:{}", out.width, out.height), movie_path.string()},
                           fmt::format("peer-{}", turn), seconds);
    if (!ran) return std::nullopt;
    std::string log;
    {
        std::ifstream in(report);
        log.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto r = report_of(log);
    auto movie = movie_of(movie_path, monitor.width);
    auto a = cost_in(time_record), b = cost_in(time_ffmpeg);
    if (!r.contains("finished") || !movie || !a || !b) {
        std::fprintf(stderr, "wayland_rate_bench: the peer failed:\n%s\n%s\n", log.c_str(), ran->text.c_str());
        return std::nullopt;
    }
    RowResult row{*movie,
                  "queue dropped " + r["queue_dropped"],
                  double(std::stol(r["pictures"]) - std::stol(r["repeated"]) - std::stol(r["unshown"])),
                  std::stol(r["superseded"]),
                  drew_per_second(scene, ran->from, ran->to),
                  Cost{a->cpu + b->cpu, a->rss_mb + b->rss_mb},
                  a->cpu};
    fs::remove(movie_path);
    return row;
}

void print_row(Size monitor, const char* who, const RowResult& r) {
    const double s = r.movie.seconds;
    fmt::print("| {} | {} | {} | {} | {:.1f} | {} | {:.1f} | {:.1f} | {:.1f} | {} | {:.1f} | {:.3f} | {:.0f} |\n",
               monitor.text(), who, r.movie.size, r.movie.frames, r.movie.frames / s, r.kept, r.movie.distinct / s,
               r.movie.scene / s, r.handed_over / s, r.superseded, r.drew_per_s, r.cost.cpu / s, r.cost.rss_mb);
    std::fflush(stdout);
}

// The CPUs this process may run on (taskset's).
int usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
}

double load_now() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

int row_main(int argc, char** argv) {
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const auto monitor = argc > 3 ? size_of(argv[3]) : std::optional<Size>(Size{2560, 1440});
    if (!monitor) {
        std::fprintf(stderr, "usage: wayland_rate_bench --row [TURNS] [SECONDS] [MONITOR WxH]\n");
        return 2;
    }
    // The standard quality's size: at most 1920 pixels on the longer side, even, rounded half up.
    const double scale = std::min(1.0, 1920.0 / std::max(monitor->width, monitor->height));
    const auto even = [&](std::uint32_t v) { return 2 * static_cast<std::uint32_t>(v * scale / 2 + 0.5); };
    const Size out{even(monitor->width), even(monitor->height)};
    const char* const kOurs = "orvoplenk record (portal)";
    const char* const kPeer = "portal cast raw + ffmpeg scale+x264";
    fmt::print("GNOME (mutter, headless) {} monitor, scene full screen at 30/s, {} s per run, {} turns, {} CPUs, load "
               "{:.1f}\n",
               monitor->text(), seconds, turns, usable_cpus(), load_now());
    fmt::print("| display | recorder | output | movie frames | frames/s | kept of asked | distinct/s | scene pictures/s "
               "| handed over/s | superseded | scene drew/s | cpu-s/s | peak RSS MB |\n"
               "|---|---|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<std::string> summary;
    for (int t = 0; t < turns; ++t) {
        auto session = ts::GnomeSession::start({.width = monitor->width, .height = monitor->height});
        if (!session) {
            std::fprintf(stderr, "wayland_rate_bench: %s\n", session.error().c_str());
            return 1;
        }
        auto scene = session->launch(ORVO_WAYLAND_SCENE, {"--fullscreen", "--fps", "30"}, "scene");
        if (!scene || !scene->wait_for("ready", 10s)) {
            std::fprintf(stderr, "wayland_rate_bench: the scene did not start\n");
            return 1;
        }
        std::optional<RowResult> ours, peer;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (t % 2 == 0)) {
                ours = row_ours(*session, *scene, seconds, t);
                if (!ours) return 1;
                print_row(*monitor, kOurs, *ours);
            } else {
                peer = row_peer(*session, *scene, seconds, t, *monitor, out);
                if (!peer) return 1;
                print_row(*monitor, kPeer, *peer);
            }
        }
        const double ratio = (ours->cost.cpu / ours->movie.seconds) / (peer->cost.cpu / peer->movie.seconds);
        const auto held = [](const RowResult& r) { return r.movie.scene / std::max(1.0, r.handed_over); };
        summary.push_back(fmt::format("turn {}: CPU ours/peer {:.2f} (of the peer's, the raw recorder {:.3f} cpu-s/s); "
                                      "scene pictures held of those handed over: ours {:.3f}, peer {:.3f}",
                                      t + 1, ratio, peer->feeder_cpu / peer->movie.seconds, held(*ours), held(*peer)));
    }
    for (const auto& line : summary) fmt::print("{}\n", line);
    fmt::print("load at the end {:.1f}\n", load_now());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--row") return row_main(argc - 1, argv + 1);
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
