#include "yuv_kernels.hpp"

namespace orvo::encode {
namespace {

using W = Bt709Weights;

template <PixelOrder O>
void luma_plain(const std::uint8_t* pixels, std::uint8_t* y, std::size_t n) {
    constexpr int r = kRedAt<O>, b = 2 - r;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = pixels + 4 * i;
        y[i] = static_cast<std::uint8_t>((W::yr * p[r] + W::yg * p[1] + W::yb * p[b] + kLumaBias) >> W::kShift);
    }
}

template <PixelOrder O>
void chroma_plain(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* u, std::uint8_t* v,
                  std::size_t blocks) {
    constexpr int r = kRedAt<O>, bl = 2 - r;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* a = top + 8 * i;
        const std::uint8_t* b = bottom + 8 * i;
        chroma_from_sums(a[r] + a[r + 4] + b[r] + b[r + 4], a[1] + a[5] + b[1] + b[5],
                         a[bl] + a[bl + 4] + b[bl] + b[bl + 4], u[i], v[i]);
    }
}

}  // namespace

void chroma_from_sums(int r, int g, int b, std::uint8_t& u, std::uint8_t& v) {
    // Every sum lies between 16 and 240 times the scale, so the shifted values are not negative.
    u = static_cast<std::uint8_t>((W::ur * r + W::ug * g + W::ub * b + kChromaBias) >> kChromaShift);
    v = static_cast<std::uint8_t>((W::vr * r + W::vg * g + W::vb * b + kChromaBias) >> kChromaShift);
}

const YuvKernels& yuv_kernels_plain() {
    static const YuvKernels table{luma_plain<PixelOrder::rgba>, chroma_plain<PixelOrder::rgba>,
                                  luma_plain<PixelOrder::bgrx>, chroma_plain<PixelOrder::bgrx>};
    return table;
}

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }

const YuvKernels& yuv_kernels() {
    // SSE2 belongs to every x86-64 processor.
    static const YuvKernels& chosen = cpu_has_avx2() ? yuv_kernels_avx2() : yuv_kernels_sse2();
    return chosen;
}

}  // namespace orvo::encode
