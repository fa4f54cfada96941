#pragma once
// The two sample loops around every transform: the residual of a block (source minus
// prediction, into the dense 32-bit array the forward transform takes) and its reconstruction
// (prediction plus the inverse transform's output, clipped to the sample range). For 8-bit
// samples both run eight samples at a time on SSE2, which every x86-64 CPU has; the plain loops
// are the definition and serve every other case.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenk::video::encode {

// out[r * W + c] = src[r * src_stride + c] - pred[r * pred_stride + c] over W x H samples.
template <class T, std::size_t W, std::size_t H>
void block_residual_plain(const T* src, std::size_t src_stride, const T* pred, std::size_t pred_stride,
                          std::int32_t* out) {
    for (std::size_t r = 0; r < H; ++r) {
        for (std::size_t c = 0; c < W; ++c) {
            out[r * W + c] = std::int32_t{src[r * src_stride + c]} - std::int32_t{pred[r * pred_stride + c]};
        }
    }
}

// dst[r * dst_stride + c] = clip(pred[r * pred_stride + c] + res[r * W + c], 0, max_sample).
template <class T, std::size_t W, std::size_t H>
void block_reconstruct_plain(T* dst, std::size_t dst_stride, const T* pred, std::size_t pred_stride,
                             const std::int32_t* res, std::int32_t max_sample) {
    for (std::size_t r = 0; r < H; ++r) {
        for (std::size_t c = 0; c < W; ++c) {
            const std::int32_t v = std::int32_t{pred[r * pred_stride + c]} + res[r * W + c];
            dst[r * dst_stride + c] = static_cast<T>(std::clamp(v, 0, max_sample));
        }
    }
}

#if defined(__SSE2__)
namespace block_ops_detail {

// Four 8-bit samples widened to 16-bit lanes 0..3.
inline __m128i load4(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

// Eight samples of one row (W = 8) or of two rows of four (W = 4).
inline __m128i load8(const std::uint8_t* p, std::size_t stride, std::size_t w) {
    if (w == 8) return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    return _mm_unpacklo_epi64(load4(p), load4(p + stride));
}

inline void store8(std::uint8_t* p, std::size_t stride, std::size_t w, __m128i v16) {
    const __m128i bytes = _mm_packus_epi16(v16, v16);
    if (w == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
        return;
    }
    const std::int32_t lo = _mm_cvtsi128_si32(bytes);
    const std::int32_t hi = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
    std::memcpy(p, &lo, 4);
    std::memcpy(p + stride, &hi, 4);
}

}  // namespace block_ops_detail
#endif

template <class T, std::size_t W, std::size_t H>
void block_residual(const T* src, std::size_t src_stride, const T* pred, std::size_t pred_stride, std::int32_t* out) {
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, std::uint8_t> && (W == 4 || W == 8) && (W * H) % 8 == 0) {
        using namespace block_ops_detail;
        constexpr std::size_t rows = 8 / W;  // rows per step
        for (std::size_t r = 0; r < H; r += rows) {
            const __m128i d = _mm_sub_epi16(load8(src + r * src_stride, src_stride, W),
                                            load8(pred + r * pred_stride, pred_stride, W));
            // Sign-extended to 32 bits: each lane in the high half of a 32-bit lane, shifted down.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * W), _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * W + 4), _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16));
        }
        return;
    }
#endif
    block_residual_plain<T, W, H>(src, src_stride, pred, pred_stride, out);
}

// The sums over a residual block: of its values and of their magnitudes.
struct ResidualSums {
    std::int32_t sum = 0;
    std::uint32_t magnitude = 0;
    bool operator==(const ResidualSums&) const = default;
};

template <std::size_t N>
ResidualSums residual_sums_plain(const std::int32_t* res) {
    ResidualSums s;
    for (std::size_t i = 0; i < N; ++i) {
        s.sum += res[i];
        s.magnitude += static_cast<std::uint32_t>(res[i] < 0 ? -res[i] : res[i]);
    }
    return s;
}

// block_residual, returning the sums of what it wrote.
template <class T, std::size_t W, std::size_t H>
ResidualSums block_residual_sums(const T* src, std::size_t src_stride, const T* pred, std::size_t pred_stride,
                                 std::int32_t* out) {
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, std::uint8_t> && (W == 4 || W == 8) && (W * H) % 8 == 0) {
        using namespace block_ops_detail;
        constexpr std::size_t rows = 8 / W;
        const __m128i ones = _mm_set1_epi16(1);
        __m128i sum = _mm_setzero_si128(), magnitude = _mm_setzero_si128();
        for (std::size_t r = 0; r < H; r += rows) {
            const __m128i d = _mm_sub_epi16(load8(src + r * src_stride, src_stride, W),
                                            load8(pred + r * pred_stride, pred_stride, W));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * W), _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * W + 4), _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16));
            // Pairs of differences (at most 255 in magnitude) added into 32-bit lanes.
            sum = _mm_add_epi32(sum, _mm_madd_epi16(d, ones));
            const __m128i m = _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
            magnitude = _mm_add_epi32(magnitude, _mm_madd_epi16(m, ones));
        }
        const auto total = [](__m128i v) {
            v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
            v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
            return _mm_cvtsi128_si32(v);
        };
        return ResidualSums{total(sum), static_cast<std::uint32_t>(total(magnitude))};
    }
#endif
    block_residual_plain<T, W, H>(src, src_stride, pred, pred_stride, out);
    return residual_sums_plain<W * H>(out);
}

template <class T, std::size_t W, std::size_t H>
void block_reconstruct(T* dst, std::size_t dst_stride, const T* pred, std::size_t pred_stride, const std::int32_t* res,
                       std::int32_t max_sample) {
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, std::uint8_t> && (W == 4 || W == 8) && (W * H) % 8 == 0) {
        // 16-bit saturation of the residual, a saturating add and the unsigned 8-bit pack give
        // clip(pred + res, 0, 255) for every 32-bit residual.
        if (max_sample == 255) {
            using namespace block_ops_detail;
            constexpr std::size_t rows = 8 / W;
            for (std::size_t r = 0; r < H; r += rows) {
                const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(res + r * W));
                const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(res + r * W + 4));
                const __m128i sum = _mm_adds_epi16(load8(pred + r * pred_stride, pred_stride, W), _mm_packs_epi32(lo, hi));
                store8(dst + r * dst_stride, dst_stride, W, sum);
            }
            return;
        }
    }
#endif
    block_reconstruct_plain<T, W, H>(dst, dst_stride, pred, pred_stride, res, max_sample);
}

}  // namespace plenk::video::encode
