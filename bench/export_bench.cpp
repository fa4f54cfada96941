// A whole export of two generated 1080p30 projects with a stereo soundtrack (the media made
// by ffmpeg when the benchmark starts), rendered to MP4 by render_project: "zoom" (zoom
// in and out every 10 s, pointer moves, clicks shown) and "plain" (pointer moves, flat
// backdrop, rounded corners, no zoom). In the same run, an ffmpeg command doing the
// comparable job (decode, scale and overlay onto a background, libx264 veryfast and AAC).
// Everything runs on the first 8 of the CPUs the benchmark may run on (`taskset` picks them).
//
// Per run: wall seconds, the real-time factor (movie seconds per wall second), CPU seconds
// (user + system), peak resident memory, the CPUs it ran on, the one-minute load average at
// its start and end, and for ours the ratio of its real-time factor to the ffmpeg run's, plus
// the time spent in each export stage, the waits of the export thread (for the screen frame
// read ahead, for a free frame buffer) and of the encoder's worker (for a frame), and the export
// thread's time outside its stages. The export runs as it does for a user, the GPU drawing
// a frame while the export thread goes on, so a stage's time is what that thread spends in it
// (the read-back includes waiting for the GPU); with ORVO_EXPORT_BENCH_GPU_WAIT=1 the
// compositor waits for the GPU at the end of each of its stages instead, so that GPU work is
// counted where it was issued. ORVO_EXPORT_BENCH_SECONDS sets the project length (60 by
// default); ORVO_EXPORT_BENCH_KEEP names a folder that receives a copy of each export and of
// the screen movie (to compare decoded frames between builds).
#include "orvo_encode/render_project.hpp"
#include "orvo_render/stage_clock.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace {

namespace t = orvo::core::testing;
namespace sc = orvo::render::stage_clock;
using orvo::Tick;

constexpr int kCores = 8;

int seconds() {
    const char* s = std::getenv("ORVO_EXPORT_BENCH_SECONDS");
    const int v = s ? std::atoi(s) : 60;
    return v > 0 ? v : 60;
}

bool gpu_wait() {
    const char* s = std::getenv("ORVO_EXPORT_BENCH_GPU_WAIT");
    return s && std::string(s) == "1";
}

// The first kCores of the CPUs the benchmark was started on (all of them when it may run on
// fewer), so that `taskset` chooses where it runs.
void pin_to_first_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0, picked = 0; c < CPU_SETSIZE && picked < kCores; ++c)
        if (CPU_ISSET(c, &allowed)) CPU_SET(c, &set), ++picked;
    ::sched_setaffinity(0, sizeof set, &set);
}

enum class Kind { zoom, plain };

// The media and both project folders, made once per run.
struct Fixture {
    orvo::test_support::TempDir dir;
    bool ok = false;
    std::string error;

    std::filesystem::path project(Kind kind) const { return dir / (kind == Kind::zoom ? "zoom" : "plain"); }

    Fixture() {
        pin_to_first_cores();
        const int s = seconds();
        // A screen-like picture: a desktop pattern with a scrolling text-like band.
        const std::string t_s = std::to_string(s);
        const auto movie = orvo::test_support::run(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", t_s, "-i",
             "testsrc2=size=1920x1080:rate=30,drawbox=y=mod(t*80\\,900):w=1400:h=60:color=white@0.8:t=fill", "-f",
             "lavfi", "-t", t_s, "-i", "sine=frequency=440:sample_rate=48000", "-map", "0:v", "-t", t_s, "-c:v",
             "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", dir.file("screen.mp4"), "-map",
             "1:a", "-ac", "2", "-c:a", "pcm_s16le", "-t", t_s, dir.file("voice.wav")},
            orvo::test_support::Stderr::join);
        if (movie.status != 0) {
            error = "ffmpeg could not make the fixture: " + movie.out;
            return;
        }
        for (const Kind kind : {Kind::zoom, Kind::plain}) {
            const auto folder = project(kind);
            std::filesystem::create_directory(folder);
            std::filesystem::copy_file(dir / "screen.mp4", folder / "screen.mp4");
            std::filesystem::copy_file(dir / "voice.wav", folder / "voice.wav");
            orvo::core::Manifest m = t::plain_manifest(s);
            m.audio.push_back(t::audio_track("voice.wav", s));
            std::string telemetry;
            for (int k = 0; k < s * 10; ++k) {
                const double at = k / 10.0;
                const double x = 0.5 + 0.4 * std::sin(at * 0.7), y = 0.5 + 0.3 * std::cos(at * 0.5);
                telemetry += t::event_line("move", at, x, y) + "\n";
                if (kind == Kind::zoom && k % 40 == 20) telemetry += t::event_line("click", at, x, y) + "\n";
            }
            if (kind == Kind::zoom) {
                m.style.show_clicks = true;
                for (int z = 0; z + 6 <= s; z += 10) {
                    orvo::core::ZoomKeyframe in;
                    in.at = t::sec(z + 1);
                    in.scale = 2.0;
                    in.target = orvo::core::ZoomTarget::point({0.3, 0.4});
                    orvo::core::ZoomKeyframe out = in;
                    out.at = t::sec(z + 5);
                    out.scale = 1.0;
                    m.zoom.push_back(in);
                    m.zoom.push_back(out);
                }
            } else {
                m.style.backdrop = orvo::core::Backdrop::solid;
                m.style.background_rgb = {0x33, 0x44, 0x55};
                m.style.corner_radius_px = 16;
            }
            std::ofstream(folder / "telemetry.jsonl") << telemetry;
            std::ofstream(folder / "project.json") << m.to_json(orvo::core::json::Layout::Pretty).value();
        }
        ok = true;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double cpu_seconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Peak resident memory of this process since the last reset, in MiB.
double peak_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The ffmpeg run's real-time factor, kept for the ratio of the runs after it.
double g_ffmpeg_realtime = 0;

// The one-minute load average of the machine (the runs share it with other work).
double load_average() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

void report(benchmark::State& state, double wall, double cpu, double peak, double load_before) {
    state.SetIterationTime(wall);
    state.counters["load_start"] = load_before;
    state.counters["load_end"] = load_average();
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) state.counters["cpus"] = CPU_COUNT(&cpus);
    state.counters["wall_s"] = wall;
    state.counters["realtime_x"] = seconds() / wall;
    state.counters["cpu_s"] = cpu;
    state.counters["peak_MiB"] = peak;
}

void BM_FfmpegComparable(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const std::string d = (f.dir / "zoom").string();
    const std::string times = f.dir.file("ffmpeg-time.txt");
    // The screen scaled into a padded frame over a flat background, the pointer as a small
    // moving overlay, H.264 veryfast at the same quantizer and AAC at 160 kbit/s. GNU time
    // reports the CPU seconds and the peak memory of the ffmpeg process itself.
    const std::string threads = std::to_string(kCores);
    const std::vector<std::string> command{
        "/usr/bin/time", "-f", "%e %U %S %M", "-o", times, "ffmpeg", "-v", "error", "-y", "-threads", threads, "-i",
        d + "/screen.mp4", "-i", d + "/voice.wav", "-filter_complex",
        "color=c=0x334455:s=1920x1080:r=30[bg];[0:v]scale=1728:972[s];[bg][s]overlay=96:54:shortest=1[v];"
        "color=c=white:s=24x24:r=30[p];[v][p]overlay=x='960+700*sin(t*0.7)':y='540+300*cos(t*0.5)':shortest=1[o]",
        "-map", "[o]", "-map", "1:a", "-c:v", "libx264", "-preset", "veryfast", "-qp", "17", "-bf", "0", "-threads",
        threads, "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart", d + "/ffmpeg.mp4"};
    for (auto _ : state) {
        const double load = load_average();
        const auto start = std::chrono::steady_clock::now();
        const auto r = orvo::test_support::run(command, orvo::test_support::Stderr::join);
        if (r.status != 0) {
            state.SkipWithError(r.out.c_str());
            return;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double elapsed = 0, user = 0, sys = 0, kib = 0;
        std::istringstream(std::string(std::istreambuf_iterator<char>(std::ifstream(times).rdbuf()), {})) >>
            elapsed >> user >> sys >> kib;
        report(state, wall, user + sys, kib / 1024.0, load);
        g_ffmpeg_realtime = seconds() / wall;
    }
}

void BM_Export(benchmark::State& state, Kind kind) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const auto folder = f.project(kind);
    for (auto _ : state) {
        reset_peak();
        const double load = load_average();
        const double cpu_before = cpu_seconds(RUSAGE_SELF);
        sc::start(true, gpu_wait());
        const auto start = std::chrono::steady_clock::now();
        auto loaded = orvo::core::timeline::Project::load_with_screen(folder.c_str());
        if (!loaded) {
            state.SkipWithError(loaded.error().to_string().c_str());
            return;
        }
        auto project = std::make_shared<const orvo::core::timeline::Project>(std::move(loaded->project));
        auto r = orvo::encode::render_project(std::move(project), std::move(loaded->screen), folder / "export.mp4", {},
                                              [](float) -> std::expected<void, orvo::encode::Error> { return {}; });
        if (!r) {
            state.SkipWithError(r.error().chain().c_str());
            return;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (const char* keep = std::getenv("ORVO_EXPORT_BENCH_KEEP")) {
            const std::filesystem::path into(keep);
            const auto copy = std::filesystem::copy_options::overwrite_existing;
            std::filesystem::copy_file(folder / "export.mp4", into / (folder.filename().string() + ".mp4"), copy);
            std::filesystem::copy_file(folder / "screen.mp4", into / "screen.mp4", copy);
        }
        const sc::Totals stages = sc::totals();
        sc::start(false, false);
        report(state, wall, cpu_seconds(RUSAGE_SELF) - cpu_before, peak_mib(), load);
        state.counters["frames"] = static_cast<double>(r->frames);
        if (g_ffmpeg_realtime > 0) state.counters["vs_ffmpeg"] = (seconds() / wall) / g_ffmpeg_realtime;

        std::string table = fmt::format("stages of {} ({} s movie, {} s wall, gpu wait {}):\n",
                                        kind == Kind::zoom ? "zoom" : "plain", seconds(), wall, gpu_wait() ? "on" : "off");
        const auto line = [&](std::string_view name, double s) {
            table += fmt::format("  {:<13}{:8.2f} s {:5.1f} % {:7.2f} ms/frame\n", name, s, 100 * s / wall,
                                 1000 * s / static_cast<double>(r->frames));
        };
        for (std::size_t i = 0; i < sc::kStages; ++i) line(sc::kStageNames[i], stages.seconds(static_cast<sc::Stage>(i)));
        // The export thread's time in none of its stages (the composition's own work, a screen
        // frame it decodes and uploads itself, the encoder's flush and the file's end). The
        // screen frames read ahead are decoded and uploaded on the read-ahead's worker.
        double export_thread = 0;
        for (const sc::Stage s : {sc::Stage::composite, sc::Stage::blur, sc::Stage::read_back,
                                  sc::Stage::audio, sc::Stage::decode_wait, sc::Stage::buffer_wait})
            export_thread += stages.seconds(s);
        line("export_other", wall - export_thread);
        std::fputs(table.c_str(), stdout);
        std::fflush(stdout);
    }
}

BENCHMARK(BM_FfmpegComparable)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Export, zoom, Kind::zoom)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Export, plain, Kind::plain)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
