#pragma once
// The decoder's sample kernels as one table of function pointers, filled once from the CPU's
// capabilities: plain C++ entries first, SSE2 over them, AVX2 over those where it pays.
// Callers go through kernels() and never test CPU flags; every entry computes exactly what
// its plain twin computes.

#include <cstddef>
#include <cstdint>

namespace plenk::video::h264::decode {

struct DecodeKernels {
    // Inverse transforms of whole blocks that lie inside the destination (callers check).
    using Idct = void (*)(const std::int32_t* coeffs, std::uint8_t* dst, std::size_t stride);
    using IdctDc = void (*)(std::int32_t dc, std::uint8_t* dst, std::size_t stride);
    Idct idct4_add = nullptr;
    Idct idct8_add = nullptr;
    IdctDc idct_dc_add = nullptr;

    // Luma interpolation out of a window whose sample (2, 2) is the block's integer sample.
    // Index [width variant: 0 = 16, 1 = 8, 2 = 4][fy * 4 + fx].
    using McLuma = void (*)(const std::uint8_t* win, std::size_t win_stride, std::uint8_t* out,
                            std::size_t out_stride, unsigned h);
    McLuma mc_luma[3][16] = {};
    // Chroma interpolation, [width variant: 0 = 8, 1 = 4, 2 = 2].
    using McChroma = void (*)(const std::uint8_t* win, std::size_t win_stride, std::uint8_t* out,
                              std::size_t out_stride, unsigned h, unsigned fx, unsigned fy);
    McChroma mc_chroma[3] = {};

    // Prediction stores of a w x h block (w = 2, 4, 8 or 16).
    using Avg = void (*)(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* p0, const std::uint8_t* p1,
                         std::size_t pred_stride, unsigned w, unsigned h);
    using WeightUni = void (*)(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* p,
                               std::size_t pred_stride, unsigned w, unsigned h, int log_wd, int weight, int offset);
    using WeightBi = void (*)(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* p0,
                              const std::uint8_t* p1, std::size_t pred_stride, unsigned w, unsigned h, int log_wd,
                              int w0, int w1, int offset);
    Avg avg = nullptr;
    WeightUni weight_uni = nullptr;
    WeightBi weight_bi = nullptr;

    // Deblocking of one edge. `pix` is sample q0 of the first line; [0] filters a vertical
    // edge (lines are rows), [1] a horizontal edge (lines are columns). Luma edges have 16
    // lines, chroma edges 8; tc0[k] is the segment's tC0 (lines 4k..4k+3 in luma, 2k..2k+1 in
    // chroma), negative for a segment with bS 0.
    using EdgeNormal = void (*)(std::uint8_t* pix, std::size_t stride, int alpha, int beta, const std::int8_t* tc0);
    using EdgeStrong = void (*)(std::uint8_t* pix, std::size_t stride, int alpha, int beta);
    EdgeNormal luma_edge[2] = {};
    EdgeStrong luma_edge_strong[2] = {};
    EdgeNormal chroma_edge[2] = {};
    EdgeStrong chroma_edge_strong[2] = {};

    // Intra predictors over prepared edge samples: top[-1] is the top-left sample, top[0..]
    // the row above (with top-right), left[0..] the column to the left.
    using Intra = void (*)(std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t* left);
    Intra pred4x4[9] = {};
    Intra pred8x8[9] = {};   // over filtered edge samples
    Intra pred16x16[4] = {};
    Intra pred_chroma[4] = {};

    // Copies `lines` lines of `width` bytes. The SIMD entries write with streaming stores,
    // which go to memory without first reading the destination's lines into the caches nor
    // pushing other data out of them, and end with a store fence: the lines are then visible
    // to any thread that synchronizes with the one that copied them.
    using CopyLines = void (*)(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* src,
                               std::size_t src_stride, std::size_t width, std::size_t lines);
    CopyLines stream_lines = nullptr;
};

// The table for this CPU: the best level the CPU has.
const DecodeKernels& select_kernels();
// The table for this CPU, chosen on first use; inline, so that a call through it costs a
// load and no call.
inline const DecodeKernels& kernels() {
    static const DecodeKernels& k = select_kernels();
    return k;
}

// The single tables, for the test that compares them; each returns the table of the level
// below filled over with its own entries. sse2 and avx2 return null when the CPU lacks them.
const DecodeKernels& plain_kernels();
const DecodeKernels* sse2_kernels();
const DecodeKernels* avx2_kernels();

// The plain entries of each family, filled into a table by the module that owns them.
void fill_plain_transform(DecodeKernels& k);
void fill_plain_inter(DecodeKernels& k);
void fill_plain_intra(DecodeKernels& k);
void fill_plain_deblock(DecodeKernels& k);
// SIMD entries over an already filled table.
void fill_sse2(DecodeKernels& k);
void fill_avx2(DecodeKernels& k);

}  // namespace plenk::video::h264::decode
