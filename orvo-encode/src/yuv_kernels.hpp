#pragma once
// The row kernels of the RGBA to Y'CbCr conversion: a plain version and an
// SSE2 one with the same results, picked once from the CPU's abilities.

#include <cstddef>
#include <cstdint>

namespace orvo::encode {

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
// The fastest table this CPU runs.
const YuvKernels& yuv_kernels();

// One chroma pair from the channel sums of four pixels.
void chroma_from_sums(int r, int g, int b, std::uint8_t& u, std::uint8_t& v);

}  // namespace orvo::encode
