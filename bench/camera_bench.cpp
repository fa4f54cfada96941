// The camera self view's per-frame work on the CPU: the person mask turned into the alpha of
// a preview frame at the largest preview sizes (the matting worker runs it for every frame).

#include "orvo_encode/webcam.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using orvo::encode::segmentation::MASK_SIZE;

void BM_MaskToAlpha(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    std::vector<std::uint8_t> mask(std::size_t{MASK_SIZE} * MASK_SIZE);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>((i * 37) >> 3);
    std::vector<std::uint8_t> frame(std::size_t{w} * h * 4, 128);
    for (auto _ : state) {
        orvo::encode::webcam::mask_to_alpha(mask, w, h, frame);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{w} * h);
}
BENCHMARK(BM_MaskToAlpha)->Args({720, 405})->Args({405, 720})->Args({320, 180});

}  // namespace
