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

template <class T>
const PixelKernels<T>& pixel_kernels() {
    static const PixelKernels<T> table = pixel_kernels_for<T>(cpu_simd_level());
    return table;
}

const TransformKernels& transform_kernels() {
    static const TransformKernels table = transform_kernels_for(cpu_simd_level());
    return table;
}

template PixelKernels<std::uint8_t> pixel_kernels_for<std::uint8_t>(SimdLevel);
template PixelKernels<std::uint16_t> pixel_kernels_for<std::uint16_t>(SimdLevel);
template const PixelKernels<std::uint8_t>& pixel_kernels<std::uint8_t>();
template const PixelKernels<std::uint16_t>& pixel_kernels<std::uint16_t>();

}  // namespace plenk::video::encode
