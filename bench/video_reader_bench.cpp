// The recording reader at 1080p: a forward pass (decode and RGBA conversion of every frame) and
// seeks to scattered frames. The movie is made once by ffmpeg (x264, 2 B-frames, a sync sample
// every 60 frames) in a temporary folder.

#include "orvo_encode/video_reader.hpp"
#include "orvo_test_support/run.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvo::encode;

constexpr int kFrames = 120;

// The movie's folder, removed when the program ends.
struct Movie {
    std::filesystem::path dir, path;
    Movie() {
        std::string d = (std::filesystem::temp_directory_path() / "orvo-bench-XXXXXX").string();
        if (::mkdtemp(d.data()) == nullptr) std::abort();
        dir = d;
        path = dir / "screen.mp4";
        const auto made = orvo::test_support::run(
            {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=1920x1080:rate=60", "-frames:v", std::to_string(kFrames), "-c:v", "libx264", "-preset",
             "veryfast", "-bf", "2", "-g", "60", "-pix_fmt", "yuv420p", path.string()});
        if (!made.ok()) std::abort();
    }
    ~Movie() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::filesystem::path& movie() {
    static const Movie m;
    return m.path;
}

video::VideoReader open_reader() {
    auto file = plenk::media::source::FileReader::open(movie());
    auto length = video::media_duration(std::move(*file));
    auto source = plenk::media::source::FileSource::open(movie());
    auto r = video::VideoReader::from_source(std::make_unique<plenk::media::source::FileSource>(std::move(*source)),
                                             length.value());
    if (!r) std::abort();
    return std::move(*r);
}

void BM_ReadForward1080p(benchmark::State& state) {
    std::vector<std::uint8_t> rgba(std::size_t{1920} * 1080 * 4);
    std::int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = open_reader();
        state.ResumeTiming();
        for (std::size_t i = 0; i < reader.frames().size(); ++i) {
            if (!reader.read(i, rgba)) state.SkipWithError("read failed");
            ++frames;
        }
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_SeekScattered1080p(benchmark::State& state) {
    auto reader = open_reader();
    std::vector<std::uint8_t> rgba(std::size_t{1920} * 1080 * 4);
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::size_t> pick(0, reader.frames().size() - 1);
    for (auto _ : state) {
        if (!reader.read(pick(rng), rgba)) state.SkipWithError("read failed");
    }
    state.counters["seeks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReadForward1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeekScattered1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
