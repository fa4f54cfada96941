// Timeline engine: loading a large telemetry log, the per-frame state on a
// long project, speech detection on an hour of 48 kHz stereo, and the
// automatic zoom planner on an hour of telemetry.

#include "orvo_core/timeline/presenter_ranges.hpp"
#include "orvo_core/timeline/project.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace orvo::core::timeline {
namespace {

namespace fs = std::filesystem;

Tick sec(double s) { return Tick::from_seconds(s); }

Manifest long_manifest(double seconds) {
    Manifest m;
    m.duration = sec(seconds);
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    return m;
}

// About 800,000 events in 60 MiB: pointer moves with full-precision
// coordinates, a click every 100 events, some typing and scrolling.
std::string big_telemetry(double seconds) {
    constexpr std::size_t kEvents = 800'000;
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string text;
    text.reserve(64u << 20);
    const std::int64_t step = sec(seconds).value / static_cast<std::int64_t>(kEvents + 1);
    for (std::size_t i = 0; i < kEvents; ++i) {
        const std::int64_t at = step * static_cast<std::int64_t>(i + 1);
        const char* kind = i % 100 == 0 ? "click" : i % 37 == 0 ? "typing" : i % 53 == 0 ? "scroll" : "move";
        fmt::format_to(std::back_inserter(text), R"({{{}"kind":"{}","at":{},"position":{{"x":{:.5f},"y":{:.5f}}}}})",
                       i % 100 == 0 ? R"("button":"left",)" : "", kind, at, unit(rng), unit(rng));
        text += '\n';
    }
    return text;
}

void BM_LoadTelemetryText(benchmark::State& state) {
    const std::string text = big_telemetry(7200);
    const Manifest m = long_manifest(7200);
    for (auto _ : state) {
        auto p = Project::from_manifest(m, text);
        if (!p) state.SkipWithError(p.error().to_string().c_str());
        benchmark::DoNotOptimize(p);
    }
    state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadTelemetryText)->Unit(benchmark::kMillisecond)->MinTime(2);

// The whole load from a bundle folder: project.json, the screen movie check and
// the 60 MiB telemetry file read from disk.
void BM_LoadBundle(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "orvo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const fs::path dir = pattern;
    const std::string text = big_telemetry(7200);
    std::ofstream(dir / "telemetry.jsonl", std::ios::binary) << text;
    std::ofstream(dir / "screen.mp4", std::ios::binary) << "movie";
    std::ofstream(dir / "project.json", std::ios::binary) << long_manifest(7200).to_json(json::Layout::Pretty).value();
    for (auto _ : state) {
        auto p = Project::load(dir.c_str());
        if (!p) state.SkipWithError(p.error().to_string().c_str());
        benchmark::DoNotOptimize(p);
    }
    state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
    fs::remove_all(dir);
}
BENCHMARK(BM_LoadBundle)->Unit(benchmark::kMillisecond)->MinTime(2);

// Two hours with 800,000 events, 2,000 zoom keys, 100 scenes, ink strokes,
// presenter ranges and two cameras.
Project long_project() {
    const double seconds = 7200;
    Manifest m = long_manifest(seconds);
    CameraTrack cam;
    cam.asset = "camera.mp4";
    cam.duration = sec(seconds);
    m.camera = cam;
    m.style.overlay.presenter_mode = PresenterMode::auto_;
    CameraClip clip;
    clip.track.asset = "clip.mp4";
    clip.track.duration = sec(600);
    clip.track.at = sec(3000);
    clip.overlay.presenter_mode = PresenterMode::auto_;
    m.camera_clips = {clip};
    std::vector<Tick> marks;
    for (int i = 0; i < 500; ++i) marks.push_back(sec(7 + 14.0 * i));
    m.presenter.marks = Shared(std::move(marks));
    std::vector<Trim> speech;
    for (int i = 0; i < 2000; ++i) speech.push_back(Trim{sec(3.0 * i + 0.5), sec(3.0 * i + 2.0)});
    m.presenter.speech = Shared(std::move(speech));
    AudioTrack mic;
    mic.asset = "microphone.wav";
    mic.length = mic.source_length = sec(seconds);
    m.audio = {mic};
    for (int i = 0; i < 100; ++i) {
        Scene s;
        s.range = s.bounds = Trim{sec(72.0 * i), sec(72.0 * (i + 1))};
        s.transition = i % 2 ? Transition::fade_black : Transition::cross_dissolve;
        s.hide_cursor = i % 10 == 3;
        m.scenes.push_back(s);
    }
    std::vector<InkStroke> strokes;
    for (int i = 0; i < 1000; ++i) {
        InkStroke s;
        std::vector<InkPoint> points;
        for (int k = 0; k < 100; ++k) points.push_back(InkPoint{sec(7.0 * i + 0.01 * k), 0.5f, 0.5f, false});
        s.points = Shared(std::move(points));
        s.released_at = sec(7.0 * i + 1.0);
        s.end = sec(7.0 * i + 2.5);
        strokes.push_back(std::move(s));
    }
    m.ink = Shared(std::move(strokes));
    std::string events = big_telemetry(seconds);
    // Zoom keys aimed at points; instant every tenth.
    for (int i = 0; i < 2000; ++i) {
        m.zoom.push_back(ZoomKeyframe{i % 10 == 0, sec(3.6 * i + 0.1), 1.0 + (i % 4), ZoomTarget::point({0.3, 0.6})});
    }
    auto p = Project::from_manifest(std::move(m), events);
    if (!p) std::abort();
    return std::move(*p);
}

void BM_FrameStateAt(benchmark::State& state) {
    const Project p = long_project();
    std::mt19937_64 rng(3);
    std::vector<Tick> times(4096);
    for (auto& t : times) t = Tick{static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(sec(7200).value))};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.frame_state_at(times[i++ & 4095]));
    }
}
BENCHMARK(BM_FrameStateAt)->Unit(benchmark::kNanosecond);

// Frames in playback order at 60 frames per second, as export asks for them.
void BM_FrameStateAtInOrder(benchmark::State& state) {
    const Project p = long_project();
    const Tick frame = Tick::from_units(1, 60);
    const Tick end = sec(7200);
    Tick t{0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.frame_state_at(t));
        t = t + frame;
        if (end < t) t = Tick{0};
    }
}
BENCHMARK(BM_FrameStateAtInOrder)->Unit(benchmark::kNanosecond);

// The WAV bytes of an hour of 48 kHz stereo speech-like bursts, generated as
// they are read (the file would be 660 MiB).
class GeneratedWav final : public ByteInput {
public:
    explicit GeneratedWav(double seconds) : frames_(static_cast<std::uint64_t>(seconds * 48000)) {
        const std::uint32_t data = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames_ * 4, 0xFFFFFFFEu));
        const std::uint8_t head[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                       16, 0, 0, 0, 1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0,
                                       'd', 'a', 't', 'a', 0, 0, 0, 0};
        std::memcpy(header_, head, 44);
        for (int k = 0; k < 4; ++k) header_[40 + k] = static_cast<std::uint8_t>(data >> (8 * k));
        limit_ = 44 + std::uint64_t{data};
    }
    std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> into) override {
        std::size_t n = 0;
        while (n < into.size() && pos_ < limit_) {
            if (pos_ < 44) {
                into[n++] = header_[pos_++];
                continue;
            }
            const std::uint64_t byte = pos_ - 44;
            const std::uint64_t frame = byte / 4;
            // 2 s of a warbling tone, then 1 s of faint noise.
            const bool loud = frame % 144000 < 96000;
            noise_ = noise_ * 1664525u + 1013904223u;
            const double tone = std::sin(static_cast<double>(frame) * 0.06 + 3 * std::sin(frame * 0.0003));
            const std::int16_t v =
                static_cast<std::int16_t>(loud ? 6000 * tone : static_cast<std::int32_t>(noise_ >> 24) - 128);
            const std::uint16_t u = static_cast<std::uint16_t>(v);
            into[n++] = static_cast<std::uint8_t>(byte % 2 == 0 ? u : u >> 8);
            ++pos_;
        }
        return n;
    }

private:
    std::uint64_t frames_;
    std::uint8_t header_[44]{};
    std::uint64_t limit_ = 0;
    std::uint64_t pos_ = 0;
    std::uint32_t noise_ = 1;
};

// Speech detection alone, over the same samples held in memory for a minute:
// the generator above is slower than the detector.
void BM_SpeechFromWavHour(benchmark::State& state) {
    // One minute of bytes, read 60 times over by a looping input.
    GeneratedWav minute(60);
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        auto n = minute.read(chunk).value();
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    struct Looping final : ByteInput {
        std::span<const std::uint8_t> data;
        std::size_t pos = 0;
        int round = 0;
        std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> into) override {
            if (pos == data.size()) {
                if (++round == 60) return 0;
                pos = 44;  // the samples again, without the header
            }
            const std::size_t n = std::min(into.size(), data.size() - pos);
            std::memcpy(into.data(), data.data() + pos, n);
            pos += n;
            return n;
        }
    };
    // The header announces an hour of data.
    const std::uint32_t hour = 3600u * 48000u * 4u;
    const std::uint32_t minute_bytes = static_cast<std::uint32_t>(bytes.size() - 44);
    for (int k = 0; k < 4; ++k) bytes[40 + k] = static_cast<std::uint8_t>((minute_bytes * 60u) >> (8 * k));
    (void)hour;
    std::size_t ranges = 0;
    for (auto _ : state) {
        Looping input;
        input.data = bytes;
        BufferedReader reader(input);
        auto r = speech_from_wav(reader);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        ranges = r ? r->size() : 0;
    }
    state.counters["ranges"] = static_cast<double>(ranges);
    state.counters["x_realtime"] =
        benchmark::Counter(3600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeechFromWavHour)->Unit(benchmark::kMillisecond)->Iterations(2);

// Plans the automatic zoom of an hour-long project with the given telemetry.
void plan_hour(benchmark::State& state, const std::string& telemetry) {
    auto p = Project::from_manifest(long_manifest(3600), telemetry);
    if (!p) {
        state.SkipWithError(p.error().to_string().c_str());
        return;
    }
    std::size_t keys = 0;
    for (auto _ : state) {
        auto planned = p->plan_auto_zoom(AutoZoomSettings{});
        if (!planned) state.SkipWithError(planned.error().to_string().c_str());
        keys = planned ? planned->size() : 0;
        benchmark::DoNotOptimize(planned);
    }
    state.counters["events"] = static_cast<double>(p->events->size());
    state.counters["keys"] = static_cast<double>(keys);
}

// The automatic zoom planner over an hour of dense telemetry (800,000 events);
// the goal is under 100 ms per plan.
void BM_PlanAutoZoomHour(benchmark::State& state) {
    plan_hour(state, big_telemetry(3600));
}
BENCHMARK(BM_PlanAutoZoomHour)->Unit(benchmark::kMillisecond)->MinTime(1);

// An hour of work in bursts: every 10 s a click that changes part of the
// screen, three seconds of typing and four seconds of pointer moves at 60 Hz,
// then rest, so the plan has hundreds of clusters and zooms in and out for each.
void BM_PlanAutoZoomHourInBursts(benchmark::State& state) {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string text;
    const std::int64_t frame = Tick::TICKS_PER_SECOND / 60;
    for (std::int64_t i = 1; i < 3600 * 60; ++i) {
        const std::int64_t at = frame * i;
        const std::int64_t in_burst = i % 600;  // frames into the current 10 s
        if (in_burst >= 240) continue;          // the pointer rests between bursts
        const char* kind = in_burst == 0 ? "click" : in_burst < 180 && in_burst % 6 == 0 ? "typing" : "move";
        const char* extra =
            in_burst == 0 ? R"("button":"left","click_region":{"lo":{"x":0.2,"y":0.2},"hi":{"x":0.5,"y":0.4}},)" : "";
        fmt::format_to(std::back_inserter(text), R"({{{}"kind":"{}","at":{},"position":{{"x":{:.5f},"y":{:.5f}}}}})",
                       extra, kind, at, 0.3 + 0.2 * unit(rng), 0.3 + 0.1 * unit(rng));
        text += '\n';
    }
    plan_hour(state, text);
}
BENCHMARK(BM_PlanAutoZoomHourInBursts)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
}  // namespace orvo::core::timeline
