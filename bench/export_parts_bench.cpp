// Export building blocks: RGBA to 4:2:0 conversion per SIMD level, GIF frames
// through the quantiser and the LZW coder, and the mixer over a long project.
#include "orvo_encode/mixer.hpp"
#include "orvo_encode/yuv.hpp"
#include "plenk_gif/write.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"
#include "wav_bytes.hpp"
#include "yuv_kernels.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

using namespace orvo::encode;

// A screen-like picture: flat areas, text-like strokes and a gradient.
std::vector<std::uint8_t> screen_picture(std::uint32_t w, std::uint32_t h) {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = out.data() + (std::size_t{y} * w + x) * 4;
            const bool text = (y % 24 < 14) && (rng() % 5 == 0) && x < w / 2;
            p[0] = text ? 20 : static_cast<std::uint8_t>(x * 255 / w);
            p[1] = text ? 20 : static_cast<std::uint8_t>(y * 255 / h);
            p[2] = text ? 30 : 200;
            p[3] = 255;
        }
    }
    return out;
}

void convert_rows(benchmark::State& state, const YuvKernels& k) {
    const std::uint32_t w = 1920, h = 1080;
    const auto rgba = screen_picture(w, h);
    YuvPicture p = YuvPicture::with_size(w, h);
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < h; ++row) k.luma(rgba.data() + row * w * 4, p.y.data() + row * w, w);
        for (std::uint32_t row = 0; row < h / 2; ++row) {
            const std::uint8_t* top = rgba.data() + 2 * row * w * 4;
            k.chroma(top, top + w * 4, p.u.data() + row * (w / 2), p.v.data() + row * (w / 2), w / 2);
        }
        benchmark::DoNotOptimize(p.y.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Yuv1080pPlain(benchmark::State& state) { convert_rows(state, yuv_kernels_plain()); }
void BM_Yuv1080pSse2(benchmark::State& state) { convert_rows(state, yuv_kernels_sse2()); }
void BM_Yuv1080pAvx2(benchmark::State& state) {
    if (!cpu_has_avx2()) {
        state.SkipWithError("no AVX2 on this CPU");
        return;
    }
    convert_rows(state, yuv_kernels_avx2());
}
BENCHMARK(BM_Yuv1080pPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yuv1080pSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yuv1080pAvx2)->Unit(benchmark::kMillisecond);

// One GIF frame of the given size at the export's speed 10.
void BM_GifFrame(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0)), h = w * 9 / 16;
    const auto rgba = screen_picture(w, h);
    char path[] = "/tmp/gif-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::unlink(path);
    auto writer = plenk::gif::AnimationWriter::create(fd, w, h, {});
    for (auto _ : state) {
        if (!writer->write_frame({rgba, 7})) state.SkipWithError("frame refused");
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ::close(fd);
}
BENCHMARK(BM_GifFrame)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);

// One minute of a project with system audio at 48 kHz and a 44.1 kHz microphone,
// cut twice, mixed at 48 kHz in the export's 4,096-frame blocks.
void BM_MixOneMinute(benchmark::State& state) {
    namespace t = orvo::core::testing;
    orvo::test_support::TempDir dir;
    std::vector<std::int16_t> system(2 * 48000 * 60), mic(44100 * 60);
    for (std::size_t i = 0; i < system.size(); ++i) system[i] = static_cast<std::int16_t>((i * 37) % 20000);
    for (std::size_t i = 0; i < mic.size(); ++i) mic[i] = static_cast<std::int16_t>((i * 11) % 9000);
    auto put = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        dir.write(name, std::string(bytes.begin(), bytes.end()));
    };
    put("system.wav", t::pcm16_wav(system, 48000, 2));
    put("microphone.wav", t::pcm16_wav(mic, 44100));
    auto m = t::plain_manifest(60);
    m.audio = {t::audio_track("system.wav", 60), t::audio_track("microphone.wav", 60)};
    m.removed = {orvo::core::Trim{t::sec(10), t::sec(12)}, orvo::core::Trim{t::sec(30), t::sec(31)}};
    dir.write("project.json", m.to_json(orvo::core::json::Layout::Pretty).value());
    dir.write("telemetry.jsonl", "");
    dir.write("screen.mp4", "");
    auto project = orvo::core::timeline::Project::load(dir.path().c_str());
    if (!project) {
        state.SkipWithError("project not loaded");
        return;
    }
    std::vector<audio::StereoFrame> block(4096);
    const std::uint64_t frames = 48000ull * 57;
    for (auto _ : state) {
        auto mixer = audio::Mixer::open(*project);
        for (std::uint64_t pos = 0; pos < frames; pos += block.size()) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), frames - pos));
            if (!mixer->block(pos, 48000, std::span(block).first(n))) state.SkipWithError("mix failed");
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["x realtime"] =
        benchmark::Counter(57.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixOneMinute)->Unit(benchmark::kMillisecond);

}  // namespace
