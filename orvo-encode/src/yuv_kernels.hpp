#pragma once
// The row kernels of the RGBA to Y'CbCr conversion: a plain version and SSE2
// and AVX2 ones with the same results, picked once from the CPU's abilities.

#include "orvo_encode/yuv.hpp"

#include <cstddef>
#include <cstdint>

namespace orvo::encode {

// Rounding offsets of the fixed-point sums: luma adds 16, chroma 128; chroma
// is summed over four pixels, which gives it two more fractional bits.
inline constexpr int kLumaBias = (16 << Bt709Weights::kShift) + (1 << (Bt709Weights::kShift - 1));
inline constexpr int kChromaShift = Bt709Weights::kShift + 2;
inline constexpr int kChromaBias = (128 << kChromaShift) + (1 << (kChromaShift - 1));

struct YuvKernels {
    // n luma samples from n RGBA pixels.
    void (*luma)(const std::uint8_t* rgba, std::uint8_t* y, std::size_t n);
    // One Cb and one Cr sample per 2 x 2 block: blocks x 8 bytes from each of
    // the two rows (the same row twice at an odd picture's last row).
    void (*chroma)(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* u, std::uint8_t* v,
                   std::size_t blocks);
};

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
