#include "encoder/kernels.hpp"

namespace plenk::video::encode {

SimdLevel cpu_simd_level() {
    static const SimdLevel level = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? SimdLevel::avx2 : SimdLevel::sse2;
    }();
    return level;
}

template <class T>
PixelKernels<T> pixel_kernels_for(SimdLevel level) {
    PixelKernels<T> k{};
    fill_plain(k);
    if (level >= SimdLevel::sse2) fill_sse2(k);
    if (level >= SimdLevel::avx2) fill_avx2(k);
    return k;
}

TransformKernels transform_kernels_for(SimdLevel level) {
    TransformKernels k{};
    fill_plain(k);
    if (level >= SimdLevel::sse2) fill_sse2(k);
    if (level >= SimdLevel::avx2) fill_avx2(k);
    return k;
}

namespace {

// The chosen tables keep the plain kernel where the SIMD one measured no faster in
// bench/video_kernels_bench.cpp (GCC vectorises these plain loops well by itself).
template <class T>
PixelKernels<T> measured_best(SimdLevel level) {
    PixelKernels<T> k = pixel_kernels_for<T>(level);
    const PixelKernels<T> plain = pixel_kernels_for<T>(SimdLevel::plain);
    if constexpr (sizeof(T) == 2) k.satd[0] = plain.satd[0];
    if (level == SimdLevel::sse2) {
        if constexpr (sizeof(T) == 1) k.hpel_taps = plain.hpel_taps;
        if constexpr (sizeof(T) == 2) k.avg[1] = plain.avg[1];
    }
    if constexpr (sizeof(T) == 2) {
        k.chroma_edge[0] = plain.chroma_edge[0];
    }
    return k;
}

TransformKernels measured_best(SimdLevel level) {
    TransformKernels k = transform_kernels_for(level);
    const TransformKernels plain = transform_kernels_for(SimdLevel::plain);
    k.fdct4 = plain.fdct4;
    if (level == SimdLevel::sse2) {
        k.fdct8 = plain.fdct8;
        k.quant4 = plain.quant4;
        k.quant8 = plain.quant8;
    }
    return k;
}

}  // namespace

template <class T>
const PixelKernels<T>& pixel_kernels() {
    static const PixelKernels<T> table = measured_best<T>(cpu_simd_level());
    return table;
}

const TransformKernels& transform_kernels() {
    static const TransformKernels table = measured_best(cpu_simd_level());
    return table;
}

template PixelKernels<std::uint8_t> pixel_kernels_for<std::uint8_t>(SimdLevel);
template PixelKernels<std::uint16_t> pixel_kernels_for<std::uint16_t>(SimdLevel);
template const PixelKernels<std::uint8_t>& pixel_kernels<std::uint8_t>();
template const PixelKernels<std::uint16_t>& pixel_kernels<std::uint16_t>();

}  // namespace plenk::video::encode
