#pragma once
// Tables of the engine's hot pixel kernels. Each table is filled once from the CPU's
// capabilities: the plain C++ kernels first, SSE2 kernels over them, AVX2 kernels over those.
// Callers take the table from pixel_kernels<T>() / transform_kernels() and never test CPU flags.
// Kernels take raw rows; the checked entry points (dsp, picture, transform, deblock) have
// already checked that every row they pass lies inside its array.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace plenk::video::encode {

// Unrounded horizontal 6-tap sums of the half-sample filter: 16-bit for 8-bit samples.
template <class T>
using HpelSum = std::conditional_t<std::is_same_v<T, std::uint8_t>, std::int16_t, std::int32_t>;

template <class T>
struct PixelKernels {
    using Sum = HpelSum<T>;

    // Sum of absolute differences of two 16x16 blocks of stride 16.
    std::uint32_t (*sad16)(const T* a, const T* b);
    // SAD of a column band of width 4, 8 or 16 and h rows.
    std::uint32_t (*sad[3])(const T* a, std::size_t stride_a, const T* b, std::size_t stride_b, std::size_t h);
    // SATD of a column band of width 4, 8 or 16 and h rows (h a multiple of 4).
    std::uint32_t (*satd[3])(const T* a, std::size_t stride_a, const T* b, std::size_t stride_b, std::size_t h);
    // SATD of one 4x4 block (rows `stride` apart) against each of n dense 4x4 blocks (16
    // samples each, one after the other): out[i] for block i.
    void (*satd4_batch)(const T* a, std::size_t stride, const T* blocks, std::size_t n, std::uint32_t* out);

    // Half-sample filter rows (n outputs each):
    // taps: out[x] = L[x] + L[x+5] - 5 (L[x+1] + L[x+4]) + 20 (L[x+2] + L[x+3]), line holds n + 5 samples;
    // h: clip((s + 16) >> 5); v: the same 6-tap filter down six rows, clip((sum + 16) >> 5);
    // c: the 6-tap filter down six rows of sums, clip((sum + 512) >> 10).
    void (*hpel_taps)(const T* line, Sum* out, std::size_t n);
    void (*hpel_h)(const Sum* sums, T* out, std::size_t n, int max_sample);
    void (*hpel_v)(const T* const rows[6], T* out, std::size_t n, int max_sample);
    void (*hpel_c)(const Sum* const rows[6], T* out, std::size_t n, int max_sample);

    // Rounded-up average (a + b + 1) >> 1 of h rows of width 16 and 8.
    void (*avg[2])(T* dst, std::size_t dst_stride, const T* a, std::size_t stride_a, const T* b,
                   std::size_t stride_b, std::size_t h);
    // Eighth-sample chroma interpolation of h rows of width 8 and 4; src is sample A of (0, 0),
    // the kernel reads w + 1 columns and h + 1 rows from it.
    void (*chroma[2])(T* dst, std::size_t dst_stride, const T* src, std::size_t src_stride, int fx, int fy,
                      std::size_t h);

    // Deblocking of one edge; q0 points at the first q0 sample; index 0 a vertical edge (lines are
    // rows), index 1 a horizontal edge (lines are columns). Luma edges have 16 lines in four
    // segments, chroma edges 8 lines, two per segment; tc0[k] < 0 leaves segment k alone.
    void (*luma_edge[2])(T* q0, std::ptrdiff_t stride, int alpha, int beta, const std::int8_t tc0[4], int max_sample);
    void (*luma_edge_intra[2])(T* q0, std::ptrdiff_t stride, int alpha, int beta, int max_sample);
    void (*chroma_edge[2])(T* q0, std::ptrdiff_t stride, int alpha, int beta, const std::int8_t tc0[4], int max_sample);
    void (*chroma_edge_intra[2])(T* q0, std::ptrdiff_t stride, int alpha, int beta, int max_sample);
};

struct TransformKernels {
    // 4x4 and 8x8 forward core transforms, raster in and out.
    void (*fdct4)(const std::int32_t* in, std::int32_t* out);
    void (*fdct8)(const std::int32_t* in, std::int32_t* out);
    // level = sign(W) ((min(|W|, 65535) M + f) >> shift); returns the count of nonzero levels.
    std::uint32_t (*quant4)(const std::int32_t* coef, const std::int32_t* mf, unsigned shift, std::uint32_t f,
                            std::int32_t* levels);
    // level = sign(W) ((min(|W|, 2^24 - 1) M + r 2^(s6 + 14)) >> (s6 + 22)), formed in 32-bit pieces.
    std::uint32_t (*quant8)(const std::int32_t* coef, const std::uint32_t* mf, unsigned s6, std::uint32_t r,
                            std::int32_t* levels);
};

enum class SimdLevel : std::uint8_t { plain = 0, sse2 = 1, avx2 = 2 };

// The best level this CPU runs.
SimdLevel cpu_simd_level();

// The table of one level (for the tests and benchmarks that compare levels); a level above
// cpu_simd_level() must not be called.
template <class T>
PixelKernels<T> pixel_kernels_for(SimdLevel level);
TransformKernels transform_kernels_for(SimdLevel level);

// The tables of cpu_simd_level(), filled on first use; an entry whose SIMD kernel measured
// no faster than the plain one keeps the plain kernel.
template <class T>
const PixelKernels<T>& pixel_kernels();
const TransformKernels& transform_kernels();

// pixel_kernels() held in a static of an inline function, so that a caller run once per block
// tests a guard instead of making a call.
template <class T>
const PixelKernels<T>& pixel_kernels_held() {
    static const PixelKernels<T>& table = pixel_kernels<T>();
    return table;
}

// Fillers, one per level; each overwrites the entries it has a faster version of.
template <class T>
void fill_plain(PixelKernels<T>& k);
void fill_sse2(PixelKernels<std::uint8_t>& k);
void fill_sse2(PixelKernels<std::uint16_t>& k);
void fill_avx2(PixelKernels<std::uint8_t>& k);
void fill_avx2(PixelKernels<std::uint16_t>& k);
void fill_plain(TransformKernels& k);
void fill_sse2(TransformKernels& k);
void fill_avx2(TransformKernels& k);

}  // namespace plenk::video::encode
