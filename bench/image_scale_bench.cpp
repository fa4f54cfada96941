// The capture's reduction of a screen frame to its quality's size, each kernel table against the
// plain one: 2560x1440 and 3840x2160 to 1920x1080, 5120x1440 to 1920x540 (bench/notes/capture-scaling.md).
// Then each table's two passes alone on one thread, a frame's rows of a 2560x1440 to 1920x1080
// reduction from rows kept in the cache: what the kernels cost without the memory's wait.

#include "orvo_platform/image_scale.hpp"

#include "image_scale_kernels.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace orvo::platform;

void reduce(benchmark::State& state, const scale_kernels::Kernels& table, const char* name) {
    const auto fw = static_cast<std::uint32_t>(state.range(0)), fh = static_cast<std::uint32_t>(state.range(1));
    const auto tw = static_cast<std::uint32_t>(state.range(2)), th = static_cast<std::uint32_t>(state.range(3));
    std::vector<std::uint8_t> from(std::size_t{fw} * fh * 4), to(std::size_t{tw} * th * 4);
    std::mt19937 rng(1);
    for (auto& b : from) b = static_cast<std::uint8_t>(rng());
    PixelScaler scaler(fw, fh, tw, th, &table);
    for (auto _ : state) {
        scaler.scale(from.data(), std::size_t{fw} * 4, to.data(), std::size_t{tw} * 4);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetLabel(name);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReducePlain(benchmark::State& state) { reduce(state, scale_kernels::plain(), "plain"); }
void BM_ReduceSse2(benchmark::State& state) { reduce(state, scale_kernels::sse2(), "SSE2"); }
void BM_ReduceAvx2(benchmark::State& state) {
    if (!scale_kernels::cpu_has_avx2()) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    reduce(state, scale_kernels::avx2(), "AVX2");
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({2560, 1440, 1920, 1080})->Args({3840, 2160, 1920, 1080})->Args({5120, 1440, 1920, 540});
    // Wall time: a large picture is scaled in bands on threads of the scaler's own.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ReducePlain)->Apply(sizes);
BENCHMARK(BM_ReduceSse2)->Apply(sizes);
BENCHMARK(BM_ReduceAvx2)->Apply(sizes);

// 1080 rows down (two source rows each, 2560 pixels) or across (1920 pixels of two taps from a
// 2560-pixel row), the weights of a 4:3 reduction.
void passes(benchmark::State& state, const scale_kernels::Kernels& table, bool across) {
    constexpr std::size_t from = 2560, to = 1920, taps = 2, rows = 1080;
    std::mt19937 rng(2);
    std::vector<std::uint8_t> a(from * 4), b(from * 4), out(to * 4);
    for (auto& v : a) v = static_cast<std::uint8_t>(rng());
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    const std::uint8_t* pair[2] = {a.data(), b.data()};
    const std::int16_t down[2] = {9000, (1 << scale_kernels::kWeightBits) - 9000};
    std::vector<std::int16_t> column((from + taps) * 4);
    for (auto& v : column) v = static_cast<std::int16_t>(rng() % ((255 << scale_kernels::kColumnBits) + 1));
    std::vector<std::uint32_t> first(to);
    std::vector<std::int16_t> weights(to * taps);
    for (std::size_t x = 0; x < to; ++x) {
        first[x] = static_cast<std::uint32_t>(x * 4 / 3);
        weights[x * taps] = static_cast<std::int16_t>(4096 + (x % 3) * 4096);
        weights[x * taps + 1] = static_cast<std::int16_t>((1 << scale_kernels::kWeightBits) - weights[x * taps]);
    }
    for (auto _ : state) {
        for (std::size_t y = 0; y < rows; ++y) {
            if (across) table.row(column.data(), first.data(), weights.data(), taps, out.data(), to);
            else table.column(pair, down, taps, column.data(), from * 4);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(column.data());
    }
}

void BM_DownSse2(benchmark::State& state) { passes(state, scale_kernels::sse2(), false); }
void BM_AcrossSse2(benchmark::State& state) { passes(state, scale_kernels::sse2(), true); }
void BM_DownAvx2(benchmark::State& state) {
    if (!scale_kernels::cpu_has_avx2()) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    passes(state, scale_kernels::avx2(), false);
}
void BM_AcrossAvx2(benchmark::State& state) {
    if (!scale_kernels::cpu_has_avx2()) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    passes(state, scale_kernels::avx2(), true);
}
BENCHMARK(BM_DownSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcrossSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcrossAvx2)->Unit(benchmark::kMillisecond);

}  // namespace
