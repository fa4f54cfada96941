#include "yuv_kernels.hpp"

namespace orvo::encode {
namespace {

using W = Bt709Weights;

void luma_plain(const std::uint8_t* rgba, std::uint8_t* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = rgba + 4 * i;
        y[i] = static_cast<std::uint8_t>((W::yr * p[0] + W::yg * p[1] + W::yb * p[2] + kLumaBias) >> W::kShift);
    }
}

void chroma_plain(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* u, std::uint8_t* v,
                  std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* a = top + 8 * i;
        const std::uint8_t* b = bottom + 8 * i;
        chroma_from_sums(a[0] + a[4] + b[0] + b[4], a[1] + a[5] + b[1] + b[5], a[2] + a[6] + b[2] + b[6], u[i], v[i]);
    }
}

}  // namespace

void chroma_from_sums(int r, int g, int b, std::uint8_t& u, std::uint8_t& v) {
    // Every sum lies between 16 and 240 times the scale, so the shifted values are not negative.
    u = static_cast<std::uint8_t>((W::ur * r + W::ug * g + W::ub * b + kChromaBias) >> kChromaShift);
    v = static_cast<std::uint8_t>((W::vr * r + W::vg * g + W::vb * b + kChromaBias) >> kChromaShift);
}

const YuvKernels& yuv_kernels_plain() {
    static const YuvKernels table{luma_plain, chroma_plain};
    return table;
}

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }

const YuvKernels& yuv_kernels() {
    // SSE2 belongs to every x86-64 processor.
    static const YuvKernels& chosen = cpu_has_avx2() ? yuv_kernels_avx2() : yuv_kernels_sse2();
    return chosen;
}

}  // namespace orvo::encode
