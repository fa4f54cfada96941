// Picture analysis at half resolution and the adaptive-quantisation energies.

#include "encoder/lookahead.hpp"

#include "encoder/data_pool.hpp"
#include "encoder/dsp.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <emmintrin.h>
#include <functional>
#include <limits>
#include <span>
#include <type_traits>

namespace plenk::video::encode {

namespace {

// Calls body(i) for i in [0, n), spread over the current pool when there is one.
void for_rows(std::size_t n, const std::function<void(std::size_t)>& body) {
    if (DataPool* pool = DataPool::current()) {
        pool->parallel_for(n, body);
    } else {
        for (std::size_t i = 0; i < n; ++i) body(i);
    }
}

constexpr std::uint32_t UNUSABLE = std::numeric_limits<std::uint32_t>::max();

constexpr std::array<std::array<int, 2>, 8> SEARCH_PATTERN{
    {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}}};

struct BlockCosts {
    std::uint64_t intra = 0;
    std::uint64_t best = 0;
};

std::uint32_t sad8(const LowRes& a, std::size_t ax, std::size_t ay, const LowRes& b, std::size_t bx, std::size_t by) {
    return sad8x8(&a.pixels[ay * a.width + ax], a.width, &b.pixels[by * b.width + bx], b.width);
}

std::span<const std::uint8_t> block_at(const LowRes& p, std::size_t x, std::size_t y) {
    return std::span<const std::uint8_t>(p.pixels).subspan(y * p.width + x);
}

BlockCosts block_costs(const LowRes& cur, const LowRes* prev, std::size_t x0, std::size_t y0) {
    const auto src = block_at(cur, x0, y0);
    std::array<std::uint8_t, 64> pred{};
    std::uint32_t best_intra = UNUSABLE;
    const auto try_pred = [&] {
        best_intra = std::min(best_intra, satd<std::uint8_t>(src, cur.width, pred, 8, 8, 8));
    };
    // The row above and the column left of the block, read once.
    std::array<std::uint8_t, 8> top{}, left{};
    if (y0 > 0) std::copy_n(&cur.pixels[(y0 - 1) * cur.width + x0], 8, top.begin());
    if (x0 > 0) {
        for (std::size_t i = 0; i < 8; ++i) left[i] = cur.pixels[(y0 + i) * cur.width + x0 - 1];
    }
    if (x0 > 0 && y0 > 0) {
#if defined(__SSE2__)
        // (a + b) >> 1 is the rounded-up mean less the low bit of a ^ b.
        const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top.data()));
        const __m128i one = _mm_set1_epi8(1);
        for (std::size_t i = 0; i < 8; ++i) {
            const __m128i l = _mm_set1_epi8(static_cast<char>(left[i]));
            const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(t, l), _mm_and_si128(_mm_xor_si128(t, l), one));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pred.data() + i * 8), mean);
        }
#else
        for (std::size_t i = 0; i < 8; ++i) {
            for (std::size_t j = 0; j < 8; ++j) pred[i * 8 + j] = static_cast<std::uint8_t>((top[j] + left[i]) >> 1);
        }
#endif
    } else {
        pred.fill(128);
    }
    try_pred();
    if (x0 > 0) {
        for (std::size_t i = 0; i < 8; ++i) std::fill_n(&pred[i * 8], 8, left[i]);
        try_pred();
    }
    if (y0 > 0) {
        for (std::size_t i = 0; i < 8; ++i) std::copy(top.begin(), top.end(), &pred[i * 8]);
        try_pred();
    }
    BlockCosts out;
    out.intra = std::uint64_t{best_intra} + INTRA_PENALTY;
    out.best = out.intra;
    if (prev == nullptr) return out;

    const auto sad_at = [&](int dx, int dy) {
        const auto px = static_cast<std::ptrdiff_t>(x0) + dx;
        const auto py = static_cast<std::ptrdiff_t>(y0) + dy;
        if (px < 0 || py < 0 || static_cast<std::size_t>(px) + 8 > prev->width ||
            static_cast<std::size_t>(py) + 8 > prev->height) {
            return UNUSABLE;
        }
        return sad8(cur, x0, y0, *prev, static_cast<std::size_t>(px), static_cast<std::size_t>(py));
    };
    int cx = 0, cy = 0;
    std::uint32_t best_sad = sad_at(0, 0);
    // An unchanged block: no displacement can do better, and its SATD is zero too.
    if (best_sad == 0) {
        out.best = std::min(out.intra, std::uint64_t{INTER_PENALTY});
        return out;
    }
    int bx = 0, by = 0;
    for (int iteration = 0; iteration < 8; ++iteration) {
        for (const auto& [ox, oy] : SEARCH_PATTERN) {
            const std::uint32_t s = sad_at(cx + ox, cy + oy);
            if (s < best_sad) {
                best_sad = s;
                bx = cx + ox;
                by = cy + oy;
            }
        }
        if (bx == cx && by == cy) break;
        cx = bx;
        cy = by;
    }
    if (best_sad == UNUSABLE) return out;
    const auto ref = block_at(*prev, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x0) + bx),
                              static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y0) + by));
    const std::uint64_t inter = std::uint64_t{satd<std::uint8_t>(src, cur.width, ref, prev->width, 8, 8)} + INTER_PENALTY;
    out.best = std::min(out.intra, inter);
    return out;
}

// Sum and sum of squares of an n x n block of a plane.
template <class T>
std::pair<std::uint32_t, std::uint32_t> block_sums(const Plane<T>& p, std::size_t x, std::size_t y, std::size_t n) {
    const T* first = &p.data[p.index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))];
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        const BlockSums b = block_sums_u8(first, p.stride, n);
        return {b.sum, b.squares};
    } else {
        std::uint32_t s = 0, q = 0;
        for (std::size_t r = 0; r < n; ++r) {
            const T* row = first + r * p.stride;
            for (std::size_t c = 0; c < n; ++c) {
                const std::uint32_t v = row[c];
                s += v;
                q += v * v;
            }
        }
        return {s, q};
    }
}

// Q - floor(S * S / count), as f32.
float variance_sum(std::pair<std::uint32_t, std::uint32_t> sq, std::uint64_t count) {
    const std::uint64_t s = sq.first;
    return static_cast<float>(std::uint64_t{sq.second} - s * s / count);
}

}  // namespace

std::uint32_t sad8x8_plain(const std::uint8_t* a, std::size_t stride_a, const std::uint8_t* b, std::size_t stride_b) {
    std::uint32_t sum = 0;
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 8; ++c) {
            sum += static_cast<std::uint32_t>(std::abs(int{a[r * stride_a + c]} - int{b[r * stride_b + c]}));
        }
    }
    return sum;
}

std::uint32_t sad8x8(const std::uint8_t* a, std::size_t stride_a, const std::uint8_t* b, std::size_t stride_b) {
    // Two rows of 8 bytes per register; psadbw sums each half.
    __m128i acc = _mm_setzero_si128();
    for (std::size_t r = 0; r < 8; r += 2) {
        const __m128i va = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * stride_a)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + (r + 1) * stride_a)));
        const __m128i vb = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + r * stride_b)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + (r + 1) * stride_b)));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

BlockSums block_sums_u8_plain(const std::uint8_t* p, std::size_t stride, std::size_t n) {
    BlockSums out;
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            const std::uint32_t v = p[r * stride + c];
            out.sum += v;
            out.squares += v * v;
        }
    }
    return out;
}

BlockSums block_sums_u8(const std::uint8_t* p, std::size_t stride, std::size_t n) {
    // psadbw against zero sums the bytes of each half; the squares come from pmaddwd on the
    // samples widened to 16 bits (255 * 255 * 2 fits a 32-bit lane, 256 of them a 32-bit sum).
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero, squares = zero;
    const auto add = [&](__m128i bytes) {
        sum = _mm_add_epi64(sum, _mm_sad_epu8(bytes, zero));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
        squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    };
    if (n == 16) {
        for (std::size_t r = 0; r < 16; ++r) add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r * stride)));
    } else if (n == 8) {
        for (std::size_t r = 0; r < 8; ++r) add(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + r * stride)));
    } else {
        return block_sums_u8_plain(p, stride, n);
    }
    squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 8));
    squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 4));
    BlockSums out;
    out.sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
    out.squares = static_cast<std::uint32_t>(_mm_cvtsi128_si32(squares));
    return out;
}

void half_row_plain(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* dst, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        const unsigned s = unsigned{r0[2 * x]} + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1];
        dst[x] = static_cast<std::uint8_t>((s + 2) >> 2);
    }
}

void half_row(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* dst, std::size_t n) {
    // 16 outputs from 32 samples of each row: the even and odd bytes of each 16-bit lane
    // summed, both rows added, rounded and packed back to bytes (the mean never exceeds 255).
    const __m128i low = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
    const auto pairs = [&](const std::uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
    };
    std::size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i a = _mm_add_epi16(_mm_add_epi16(pairs(r0 + 2 * x), pairs(r1 + 2 * x)), two);
        const __m128i b = _mm_add_epi16(_mm_add_epi16(pairs(r0 + 2 * x + 16), pairs(r1 + 2 * x + 16)), two);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_packus_epi16(_mm_srli_epi16(a, 2), _mm_srli_epi16(b, 2)));
    }
    half_row_plain(r0 + 2 * x, r1 + 2 * x, dst + x, n - x);
}

template <class T>
LowRes LowRes::make(const Plane<T>& luma, int shift) {
    LowRes out;
    out.width = luma.width / 2;
    out.height = luma.height / 2;
    out.pixels.resize(out.width * out.height);
    const std::uint32_t round = std::uint32_t{2} << shift;
    for_rows(out.height, [&](std::size_t y) {
        const T* r0 = &luma.data[luma.index(0, static_cast<std::ptrdiff_t>(2 * y))];
        const T* r1 = r0 + luma.stride;
        std::uint8_t* dst = &out.pixels[y * out.width];
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            if (shift == 0) {
                half_row(r0, r1, dst, out.width);
                return;
            }
        }
        for (std::size_t x = 0; x < out.width; ++x) {
            const std::uint32_t s = std::uint32_t{r0[2 * x]} + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1];
            dst[x] = static_cast<std::uint8_t>(std::min<std::uint32_t>((s + round) >> (shift + 2), 255));
        }
    });
    return out;
}

Complexity complexity(const LowRes& cur, const LowRes* prev) {
    const std::size_t bw = cur.width / 8;
    const std::size_t bh = cur.height / 8;
    std::vector<BlockCosts> rows(bh);
    for_rows(bh, [&](std::size_t by) {
        BlockCosts sum;
        for (std::size_t bx = 0; bx < bw; ++bx) {
            const BlockCosts c = block_costs(cur, prev, bx * 8, by * 8);
            sum.intra += c.intra;
            sum.best += c.best;
        }
        rows[by] = sum;
    });
    Complexity out;
    for (const BlockCosts& r : rows) {
        out.intra += r.intra;
        out.best += r.best;
    }
    return out;
}

template <class T>
std::vector<float> aq_offsets(const Frame<T>& frame, std::size_t mb_width, std::size_t mb_height, float strength,
                              int shift) {
    const std::size_t count = mb_width * mb_height;
    std::vector<float> energy(count);
    const float divisor = static_cast<float>(1u << (2 * shift));
    for_rows(mb_height, [&](std::size_t my) {
        for (std::size_t mx = 0; mx < mb_width; ++mx) {
            const float var_y = variance_sum(block_sums(frame.luma, 16 * mx, 16 * my, 16), 256) * 0.00390625f;
            const float var_cb = variance_sum(block_sums(frame.cb, 8 * mx, 8 * my, 8), 64) * 0.015625f;
            const float var_cr = variance_sum(block_sums(frame.cr, 8 * mx, 8 * my, 8), 64) * 0.015625f;
            const float chroma = (var_cb + var_cr) * 0.5f;
            energy[my * mb_width + mx] = std::log2((var_y + chroma) / divisor + 1.0f);
        }
    });
    float sum = -0.0f;
    for (float e : energy) sum += e;
    const float mean = sum / static_cast<float>(count);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float o = (energy[i] - mean) * strength;
        // An infinite strength times a zero difference gives no offset.
        out[i] = std::isnan(o) ? 0.0f : std::clamp(o, -8.0f, 8.0f);
    }
    return out;
}

template LowRes LowRes::make<std::uint8_t>(const Plane<std::uint8_t>&, int);
template LowRes LowRes::make<std::uint16_t>(const Plane<std::uint16_t>&, int);
template std::vector<float> aq_offsets<std::uint8_t>(const Frame<std::uint8_t>&, std::size_t, std::size_t, float, int);
template std::vector<float> aq_offsets<std::uint16_t>(const Frame<std::uint16_t>&, std::size_t, std::size_t, float,
                                                      int);

}  // namespace plenk::video::encode
