#pragma once
// Sample kernels of inter prediction: fractional-sample interpolation out of small
// edge-extended windows and the weighted store of one or two predictions.

#include <cstddef>
#include <cstdint>

namespace plenk::video::h264::decode {

// A block of one plane: size in samples of that plane, fractional position (quarter samples
// for luma, eighth samples for chroma).
struct BlockParams {
    unsigned w = 0, h = 0;
    std::uint32_t fx = 0, fy = 0;
};

struct BlockWeights {
    bool weighted = false;
    std::int32_t log_wd = 0;
    std::int32_t w0 = 1, w1 = 1;
    std::int32_t o0 = 0, o1 = 0;
};

// The bytes a w x h block with rows `stride` apart spans.
inline std::size_t span_of(std::size_t stride, unsigned w, unsigned h) { return h == 0 ? 0 : (h - 1) * stride + w; }

// Luma window: (w + 5) columns from xInt - 2 and (h + 5) rows from yInt - 2.
inline constexpr std::size_t LUMA_WIN_STRIDE = 24;
inline constexpr std::size_t LUMA_WIN_SIZE = 504;
// Chroma window: (w + 1) columns and (h + 1) rows from the integer position.
inline constexpr std::size_t CHROMA_WIN_STRIDE = 16;
inline constexpr std::size_t CHROMA_WIN_SIZE = 144;

void mc_luma_win(const std::uint8_t* win, std::size_t win_len, std::size_t win_stride, const BlockParams& p,
                 std::uint8_t* out, std::size_t out_len, std::size_t out_stride);
void mc_chroma_win(const std::uint8_t* win, std::size_t win_len, std::size_t win_stride, const BlockParams& p,
                   std::uint8_t* out, std::size_t out_len, std::size_t out_stride);

// Whether two predictions under these weights combine as their rounded mean: no weights, or
// equal unit weights whose offsets round to 0.
inline bool plain_average(const BlockWeights& b) {
    const std::int32_t unit = std::int32_t{1} << b.log_wd;
    return !b.weighted || (b.w0 == unit && b.w1 == unit && (b.o0 + b.o1 + 1 == 0 || b.o0 + b.o1 + 1 == 1));
}

// The rounded mean of two w x h predictions, both `pred_stride` apart, into dst.
void average_store(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* pred0, const std::uint8_t* pred1,
                   std::size_t pred_stride, unsigned w, unsigned h);

// Combines zero, one or two predictions (null when absent) into the w x h block at dst.
void weighted_store(std::uint8_t* dst, std::size_t dst_len, std::size_t dst_stride, const std::uint8_t* pred0,
                    std::size_t pred0_len, const std::uint8_t* pred1, std::size_t pred1_len, std::size_t pred_stride,
                    unsigned w, unsigned h, const BlockWeights& weights);

}  // namespace plenk::video::h264::decode
