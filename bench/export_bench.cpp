// A whole export: a 1080p30 screen-recording project with zoom, cursor moves and clicks
// and a stereo soundtrack (made by ffmpeg when the benchmark starts), rendered to MP4 by
// render_project; and, in the same run, an ffmpeg command doing the comparable job
// (decode, scale and overlay onto a background, libx264 veryfast and AAC). Both run on the
// first 8 CPUs. Counters: wall seconds and the real-time factor (movie seconds per wall
// second). ORVO_EXPORT_BENCH_SECONDS sets the project length (60 by default).
#include "orvo_encode/render_project.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <vector>

namespace {

namespace t = orvo::core::testing;
using orvo::Tick;

constexpr int kCores = 8;

int seconds() {
    const char* s = std::getenv("ORVO_EXPORT_BENCH_SECONDS");
    const int v = s ? std::atoi(s) : 60;
    return v > 0 ? v : 60;
}

void pin_to_first_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < kCores; ++c) CPU_SET(c, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// The project folder, made once per run.
struct Fixture {
    orvo::test_support::TempDir dir;
    bool ok = false;
    std::string error;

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
        orvo::core::Manifest m = t::plain_manifest(s);
        auto track = t::audio_track("voice.wav", s);
        m.audio.push_back(track);
        std::string telemetry;
        for (int k = 0; k < s * 10; ++k) {
            const double at = k / 10.0;
            const double x = 0.5 + 0.4 * std::sin(at * 0.7), y = 0.5 + 0.3 * std::cos(at * 0.5);
            telemetry += t::event_line("move", at, x, y) + "\n";
            if (k % 40 == 20) telemetry += t::event_line("click", at, x, y) + "\n";
        }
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
        dir.write("telemetry.jsonl", telemetry);
        dir.write("project.json", m.to_json(orvo::core::json::Layout::Pretty).value());
        ok = true;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State& state, double wall) {
    state.SetIterationTime(wall);
    state.counters["wall_s"] = wall;
    state.counters["realtime_x"] = seconds() / wall;
}

void BM_ExportMp4(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto loaded = orvo::core::timeline::Project::load_with_screen(f.dir.path().c_str());
        if (!loaded) {
            state.SkipWithError(loaded.error().to_string().c_str());
            return;
        }
        auto project = std::make_shared<const orvo::core::timeline::Project>(std::move(loaded->project));
        auto r = orvo::encode::render_project(std::move(project), std::move(loaded->screen), f.dir / "export.mp4", {},
                                              [](float) -> std::expected<void, orvo::encode::Error> { return {}; });
        if (!r) {
            state.SkipWithError(r.error().chain().c_str());
            return;
        }
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["frames"] = static_cast<double>(r->frames);
        state.counters["bytes"] = static_cast<double>(r->bytes);
    }
}

void BM_FfmpegComparable(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const std::string d = f.dir.path().string();
    // The screen scaled into a padded frame over a flat background, the pointer as a small
    // moving overlay, H.264 veryfast at the same quantizer and AAC at 160 kbit/s.
    const std::string threads = std::to_string(kCores);
    const std::vector<std::string> command{
        "ffmpeg", "-v", "error", "-y", "-threads", threads, "-i", d + "/screen.mp4", "-i", d + "/voice.wav",
        "-filter_complex",
        "color=c=0x334455:s=1920x1080:r=30[bg];[0:v]scale=1728:972[s];[bg][s]overlay=96:54:shortest=1[v];"
        "color=c=white:s=24x24:r=30[p];[v][p]overlay=x='960+700*sin(t*0.7)':y='540+300*cos(t*0.5)':shortest=1[o]",
        "-map", "[o]", "-map", "1:a", "-c:v", "libx264", "-preset", "veryfast", "-qp", "17", "-bf", "0", "-threads",
        threads, "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart", d + "/ffmpeg.mp4"};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto r = orvo::test_support::run(command, orvo::test_support::Stderr::join);
        if (r.status != 0) {
            state.SkipWithError(r.out.c_str());
            return;
        }
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(BM_ExportMp4)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FfmpegComparable)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
