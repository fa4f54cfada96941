#pragma once
// The row kernels of the RGBA and BGRX to Y'CbCr conversions: a plain version
// and SSE2 and AVX2 ones with the same results, picked once from the CPU's
// abilities. The BGRX kernels are the RGBA ones with red and blue swapped.

#include "orvo_encode/yuv.hpp"

#include <cstddef>
#include <cstdint>

namespace orvo::encode {

// Rounding offsets of the fixed-point sums: luma adds 16, chroma 128; chroma
// is summed over four pixels, which gives it two more fractional bits.
inline constexpr int kLumaBias = (16 << Bt709Weights::kShift) + (1 << (Bt709Weights::kShift - 1));
inline constexpr int kChromaShift = Bt709Weights::kShift + 2;
inline constexpr int kChromaBias = (128 << kChromaShift) + (1 << (kChromaShift - 1));

// The byte order of a pixel: red, green, blue and a fourth byte that is
// ignored, or blue, green, red and the ignored byte.
enum class PixelOrder { rgba, bgrx };

// Where red sits among a pixel's bytes (blue at 2 minus that, green at 1).
template <PixelOrder O>
inline constexpr int kRedAt = O == PixelOrder::rgba ? 0 : 2;

// Three weights given for red, green and blue, in the pixel's byte order.
template <PixelOrder O>
struct InOrder {
    int first, second, third;
    constexpr InOrder(int r, int g, int b)
        : first(O == PixelOrder::rgba ? r : b), second(g), third(O == PixelOrder::rgba ? b : r) {}
};

using LumaRow = void (*)(const std::uint8_t* pixels, std::uint8_t* y, std::size_t n);
using ChromaRow = void (*)(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* u, std::uint8_t* v,
                           std::size_t blocks);

struct YuvKernels {
    // n luma samples from n RGBA pixels.
    LumaRow luma;
    // One Cb and one Cr sample per 2 x 2 block: blocks x 8 bytes from each of
    // the two rows (the same row twice at an odd picture's last row).
    ChromaRow chroma;
    // The same from BGRX pixels.
    LumaRow luma_bgrx;
    ChromaRow chroma_bgrx;
};

// A table's kernels for one byte order.
template <PixelOrder O>
LumaRow luma_of(const YuvKernels& k) {
    return O == PixelOrder::rgba ? k.luma : k.luma_bgrx;
}
template <PixelOrder O>
ChromaRow chroma_of(const YuvKernels& k) {
    return O == PixelOrder::rgba ? k.chroma : k.chroma_bgrx;
}

const YuvKernels& yuv_kernels_plain();
const YuvKernels& yuv_kernels_sse2();
// Only on a CPU with AVX2.
const YuvKernels& yuv_kernels_avx2();
bool cpu_has_avx2();
// The fastest table this CPU runs.
const YuvKernels& yuv_kernels();

// One chroma pair from the channel sums of four pixels.
void chroma_from_sums(int r, int g, int b, std::uint8_t& u, std::uint8_t& v);

}  // namespace orvo::encode
