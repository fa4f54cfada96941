// The capture's reduction of a screen frame to its quality's size, each kernel table against the
// plain one: 2560x1440 and 3840x2160 to 1920x1080, 5120x1440 to 1920x540 (bench/notes/capture-scaling.md).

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

}  // namespace
