// YUV 4:2:0 to RGBA at 1080p, the plain kernel against the table's, RGBA to YUV 4:2:0 at 1080p as
// the export converts each frame, and fitting a 1080p frame into a 2880 x 1800 one.

#include "orvo_encode/frame_fit.hpp"
#include "orvo_encode/yuv.hpp"
#include "orvo_encode/yuv_to_rgba.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace orvo::encode;

constexpr std::uint32_t kW = 1920, kH = 1080;

struct Picture {
    std::vector<std::uint8_t> y, u, v, rgba;
    Picture() : y(kW * kH), u(kW * kH / 4), v(kW * kH / 4), rgba(std::size_t{kW} * kH * 4) {
        std::mt19937 rng(1);
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p) b = static_cast<std::uint8_t>(rng());
    }
};

void convert(benchmark::State& state, const yuv::Kernels& table) {
    Picture p;
    const yuv::Planes planes{p.y, p.u, p.v, kW, kW / 2, kW, kH};
    const auto k = yuv::coefficients(yuv::Matrix::bt709, false);
    for (auto _ : state) {
        auto r = yuv::to_rgba(planes, k, p.rgba, table);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(p.rgba.data());
    }
    state.SetLabel(table.name);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_YuvPlain1080p(benchmark::State& state) { convert(state, yuv::plain_kernels()); }
// Each SIMD table of this CPU by its position (SSE2, AVX2).
void BM_YuvSimd1080p(benchmark::State& state) {
    const auto tables = yuv::simd_kernels();
    const auto at = static_cast<std::size_t>(state.range(0));
    if (at >= tables.size()) {
        state.SkipWithError("this CPU has no such table");
        return;
    }
    convert(state, tables[at]);
}

void BM_FitPart1080pInto2880x1800(benchmark::State& state) {
    std::vector<std::uint8_t> from(std::size_t{kW} * kH * 4, 7), to(std::size_t{2880} * 1800 * 4);
    for (auto _ : state) {
        fit_frame(from, kW, kH, to, 2880, 1800);
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RgbaToYuv1080p(benchmark::State& state) {
    std::vector<std::uint8_t> rgba(std::size_t{kW} * kH * 4);
    std::mt19937 rng(2);
    for (auto& b : rgba) b = static_cast<std::uint8_t>(rng());
    YuvPicture picture = YuvPicture::with_size(kW, kH);
    for (auto _ : state) {
        auto r = rgba_to_yuv420(rgba, picture);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(picture.y.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_YuvPlain1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YuvSimd1080p)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbaToYuv1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitPart1080pInto2880x1800)->Unit(benchmark::kMillisecond);

}  // namespace
