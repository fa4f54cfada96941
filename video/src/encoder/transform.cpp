#include "encoder/transform.hpp"

#include "encoder/check.hpp"
#include "encoder/kernels.hpp"
#include "plenk_video/tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenk::video::encode {

namespace {

// Position class of clause 8.5.9 for 4x4 positions: 0 both even, 1 both odd, 2 otherwise.
unsigned class4(unsigned row, unsigned col) {
    if (row % 2 == 0 && col % 2 == 0) return 0;
    if (row % 2 == 1 && col % 2 == 1) return 1;
    return 2;
}

unsigned class8(unsigned row, unsigned col) {
    const unsigned r4 = row % 4, c4 = col % 4;
    if (r4 == 0 && c4 == 0) return 0;
    if (row % 2 == 1 && col % 2 == 1) return 1;
    if (r4 == 2 && c4 == 2) return 2;
    if ((r4 == 0 && col % 2 == 1) || (row % 2 == 1 && c4 == 0)) return 3;
    if ((r4 == 0 && c4 == 2) || (r4 == 2 && c4 == 0)) return 4;
    return 5;
}

// Products of the squared norms of the forward and inverse basis rows, per dimension:
// 4x4: 4 for even rows and 5 for odd rows; 8x8: the squared norms of the forward rows.
constexpr std::array<double, 4> NORM4 = {4, 5, 4, 5};
constexpr std::array<double, 8> NORM8 = {512, 578, 320, 578, 512, 578, 320, 578};

std::uint32_t round_multiplier(double v) {
    const double r = std::round(v);  // halves away from zero
    return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(std::max(r, 0.0));
}

// The largest magnitude of each forward basis row (fdct4 rows 1 2 1 -1 ... ; fdct8 rows of
// 8 for the even ones, 12 for the odd ones).
constexpr std::array<std::uint64_t, 4> BASIS_MAX4 = {1, 2, 1, 2};
constexpr std::array<std::uint64_t, 8> BASIS_MAX8 = {8, 12, 8, 12, 8, 12, 8, 12};

// The largest magnitude sum s with mf[k] * gain[k] * s <= limit at every position k from
// `first` on: quant4 and quant8 give level 0 exactly when |coefficient| * mf <= limit.
template <std::size_t N, class Mf, class Gain>
std::uint32_t zero_sum(const Mf& mf, const Gain& gain, std::size_t first, std::uint64_t limit) {
    std::uint64_t s = limit;
    for (std::size_t k = first; k < N; ++k) {
        const std::uint64_t step = std::uint64_t{static_cast<std::uint32_t>(mf[k])} * gain(k);
        if (step != 0) s = std::min(s, limit / step);
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(s, 0xFFFFFFFFu));
}

std::int32_t times_pow2(std::int32_t v, unsigned k) { return v * (std::int32_t{1} << k); }

// Level of one coefficient: sign(w) ((|w| m + f) >> s) with |w| m + f below 2^64.
std::int32_t quant_one(std::int64_t w, std::uint64_t m, std::uint64_t f, unsigned s) {
    const std::uint64_t mag = static_cast<std::uint64_t>(w < 0 ? -w : w);
    const auto level = static_cast<std::int32_t>((mag * m + f) >> s);
    return w < 0 ? -level : level;
}

#if defined(__SSE2__)
// The low 32 bits of each lane's product (SSE2 multiplies only the even lanes at once).
__m128i mullo32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

__m128i load4(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store4(std::int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

// The process's transform kernels, held here so that each use is an inline check of a local
// static rather than a call.
const TransformKernels& kernels() {
    static const TransformKernels& table = transform_kernels();
    return table;
}

void hadamard4x4(const std::int32_t* x, std::int32_t* y) {
    std::int32_t t[16];
    for (int i = 0; i < 4; ++i) {
        const std::int32_t* r = x + 4 * i;
        const std::int32_t s01 = r[0] + r[1], d01 = r[0] - r[1], s23 = r[2] + r[3], d23 = r[2] - r[3];
        t[4 * i + 0] = s01 + s23;
        t[4 * i + 1] = s01 - s23;
        t[4 * i + 2] = d01 - d23;
        t[4 * i + 3] = d01 + d23;
    }
    for (int j = 0; j < 4; ++j) {
        const std::int32_t s01 = t[j] + t[4 + j], d01 = t[j] - t[4 + j];
        const std::int32_t s23 = t[8 + j] + t[12 + j], d23 = t[8 + j] - t[12 + j];
        y[j] = s01 + s23;
        y[4 + j] = s01 - s23;
        y[8 + j] = d01 - d23;
        y[12 + j] = d01 + d23;
    }
}

}  // namespace

QuantTables::QuantTables() {
    for (unsigned q = 0; q < 6; ++q) {
        for (unsigned p = 0; p < 16; ++p) {
            const unsigned row = p / 4, col = p % 4;
            dequant4[q][p] = NORM_ADJUST_4X4[q][class4(row, col)];
            quant4[q][p] = static_cast<std::int32_t>(
                round_multiplier(2097152.0 / (dequant4[q][p] * NORM4[row] * NORM4[col])));
        }
        for (unsigned p = 0; p < 64; ++p) {
            const unsigned row = p / 8, col = p % 8;
            dequant8[q][p] = NORM_ADJUST_8X8[q][class8(row, col)];
            quant8[q][p] = round_multiplier(68719476736.0 / (dequant8[q][p] * NORM8[row] * NORM8[col]));
        }
    }
    const auto gain4 = [](std::size_t k) { return BASIS_MAX4[k / 4] * BASIS_MAX4[k % 4]; };
    const auto gain8 = [](std::size_t k) { return BASIS_MAX8[k / 8] * BASIS_MAX8[k % 8]; };
    for (const std::uint32_t r : {INTER_ROUNDING, INTRA_ROUNDING}) {
        const unsigned i = rounding_index(r);
        for (unsigned qp = 0; qp < 64; ++qp) {
            const unsigned q = qp % 6, s6 = qp / 6;
            // quant4: (|w| mf + (r << (7 + s6))) >> (15 + s6); quant8: the same with 14 and 22.
            const std::uint64_t limit4 = ((std::uint64_t{256} - r) << (7 + s6)) - 1;
            const std::uint64_t limit8 = ((std::uint64_t{256} - r) << (14 + s6)) - 1;
            zero_sum4[i][qp] = zero_sum<16>(quant4[q], gain4, 0, limit4);
            zero_sum4_ac[i][qp] = zero_sum<16>(quant4[q], gain4, 1, limit4);
            zero_sum8[i][qp] = zero_sum<64>(quant8[q], gain8, 0, limit8);
        }
    }
}

const std::array<double, 256>& level_bits_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        t[0] = 0.4;
        for (unsigned m = 1; m < 256; ++m) t[m] = 2.0 * std::log2(static_cast<double>(m)) + 3.0;
        return t;
    }();
    return table;
}

void fdct4(Block4 residual, Block4Out coef) { kernels().fdct4(residual.data(), coef.data()); }
void fdct8(Block8 residual, Block8Out coef) { kernels().fdct8(residual.data(), coef.data()); }

void idct4(Block4 coef, Block4Out residual) {
    if (std::all_of(coef.begin(), coef.end(), [](std::int32_t c) { return c == 0; })) {
        std::fill(residual.begin(), residual.end(), 0);
        return;
    }
    std::int32_t t[16];
    const auto pass = [](const std::int32_t* d, std::ptrdiff_t step, std::int32_t* out) {
        const std::int32_t e0 = d[0] + d[2 * step], e1 = d[0] - d[2 * step];
        const std::int32_t e2 = (d[step] >> 1) - d[3 * step], e3 = d[step] + (d[3 * step] >> 1);
        out[0] = e0 + e3;
        out[step] = e1 + e2;
        out[2 * step] = e1 - e2;
        out[3 * step] = e0 - e3;
    };
    for (int i = 0; i < 4; ++i) pass(coef.data() + 4 * i, 1, t + 4 * i);
    for (int j = 0; j < 4; ++j) pass(t + j, 4, residual.data() + j);
    for (auto& v : residual) v = (v + 32) >> 6;
}

void idct8(Block8 coef, Block8Out residual) {
    std::int32_t t[64];
    const auto pass = [](const std::int32_t* d, std::ptrdiff_t s, std::int32_t* out) {
        const auto D = [&](int i) { return d[i * s]; };
        const std::int32_t a0 = D(0) + D(4), a4 = D(0) - D(4);
        const std::int32_t a2 = (D(2) >> 1) - D(6), a6 = D(2) + (D(6) >> 1);
        const std::int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
        const std::int32_t a1 = -D(3) + D(5) - D(7) - (D(7) >> 1);
        const std::int32_t a3 = D(1) + D(7) - D(3) - (D(3) >> 1);
        const std::int32_t a5 = -D(1) + D(7) + D(5) + (D(5) >> 1);
        const std::int32_t a7 = D(3) + D(5) + D(1) + (D(1) >> 1);
        const std::int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
        out[0] = b0 + b7;
        out[1 * s] = b2 + b5;
        out[2 * s] = b4 + b3;
        out[3 * s] = b6 + b1;
        out[4 * s] = b6 - b1;
        out[5 * s] = b4 - b3;
        out[6 * s] = b2 - b5;
        out[7 * s] = b0 - b7;
    };
    for (int i = 0; i < 8; ++i) pass(coef.data() + 8 * i, 1, t + 8 * i);
    for (int j = 0; j < 8; ++j) pass(t + j, 8, residual.data() + j);
    for (auto& v : residual) v = (v + 32) >> 6;
}

std::uint32_t quant4x4(Block4 coef, const QuantTables& t, unsigned qp, std::uint32_t r, Block4Out levels) {
    require(qp <= 63, "quant4x4: qP' out of range");
    const unsigned s6 = qp / 6;
    return kernels().quant4(coef.data(), t.quant4[qp % 6].data(), 15 + s6, r << (7 + s6), levels.data());
}

void dequant4x4(Block4 levels, const QuantTables& t, unsigned qp, Block4Out coef) {
    require(qp <= 63, "dequant4x4: qP' out of range");
    const auto& scale = t.dequant4[qp % 6];
#if defined(__SSE2__)
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(qp / 6));
    for (int i = 0; i < 16; i += 4)
        store4(coef.data() + i, _mm_sll_epi32(mullo32(load4(levels.data() + i), load4(scale.data() + i)), shift));
#else
    for (int i = 0; i < 16; ++i) coef[i] = times_pow2(levels[i] * scale[i], qp / 6);
#endif
}

std::uint32_t quant8x8(Block8 coef, const QuantTables& t, unsigned qp, std::uint32_t r, Block8Out levels) {
    require(qp <= 63, "quant8x8: qP' out of range");
    return kernels().quant8(coef.data(), t.quant8[qp % 6].data(), qp / 6, r, levels.data());
}

void dequant8x8(Block8 levels, const QuantTables& t, unsigned qp, Block8Out coef) {
    require(qp <= 63, "dequant8x8: qP' out of range");
    const unsigned s6 = qp / 6;
    const auto& scale = t.dequant8[qp % 6];
#if defined(__SSE2__)
    if (qp >= 36) {
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(s6 - 6));
        for (int i = 0; i < 64; i += 4) {
            const __m128i v = _mm_slli_epi32(mullo32(load4(levels.data() + i), load4(scale.data() + i)), 4);
            store4(coef.data() + i, _mm_sll_epi32(v, shift));
        }
    } else {
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(6 - s6));
        const __m128i round = _mm_set1_epi32(1 << (5 - s6));
        for (int i = 0; i < 64; i += 4) {
            const __m128i v = _mm_slli_epi32(mullo32(load4(levels.data() + i), load4(scale.data() + i)), 4);
            store4(coef.data() + i, _mm_sra_epi32(_mm_add_epi32(v, round), shift));
        }
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::int32_t v = levels[i] * 16 * scale[i];
        coef[i] = qp >= 36 ? times_pow2(v, s6 - 6) : (v + (1 << (5 - s6))) >> (6 - s6);
    }
#endif
}

std::uint32_t quant_luma_dc(Block4 dc, const QuantTables& t, unsigned qp, std::uint64_t r, Block4Out levels) {
    require(qp <= 63, "quant_luma_dc: qP' out of range");
    const unsigned s6 = qp / 6, s = 16 + s6;
    const std::uint64_t m = static_cast<std::uint64_t>(t.quant4[qp % 6][0]), f = r << (s - 8);
    std::int32_t y[16];
    hadamard4x4(dc.data(), y);
    std::uint32_t nnz = 0;
    for (int i = 0; i < 16; ++i) {
        const std::int32_t h = y[i] >> 1;  // towards minus infinity
        const std::int32_t mag = quant_one(h < 0 ? -std::int64_t{h} : h, m, f, s);
        levels[i] = y[i] < 0 ? -mag : mag;
        nnz += mag != 0;
    }
    return nnz;
}

void dequant_luma_dc(Block4 levels, const QuantTables& t, unsigned qp, Block4Out dc) {
    require(qp <= 63, "dequant_luma_dc: qP' out of range");
    const unsigned s6 = qp / 6;
    const std::int32_t ls = 16 * t.dequant4[qp % 6][0];
    std::int32_t f[16];
    hadamard4x4(levels.data(), f);
    for (int i = 0; i < 16; ++i) {
        dc[i] = qp >= 36 ? times_pow2(f[i] * ls, s6 - 6) : (f[i] * ls + (1 << (5 - s6))) >> (6 - s6);
    }
}

std::uint32_t quant_chroma_dc(std::span<const std::int32_t, 4> c, const QuantTables& t, unsigned qp,
                              std::uint64_t r, std::span<std::int32_t, 4> levels) {
    require(qp <= 63, "quant_chroma_dc: qP' out of range");
    const unsigned s = 16 + qp / 6;
    const std::uint64_t m = static_cast<std::uint64_t>(t.quant4[qp % 6][0]), f = r << (s - 8);
    const std::int32_t h[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                               c[0] - c[1] - c[2] + c[3]};
    std::uint32_t nnz = 0;
    for (int i = 0; i < 4; ++i) {
        levels[i] = quant_one(h[i], m, f, s);
        nnz += levels[i] != 0;
    }
    return nnz;
}

void dequant_chroma_dc(std::span<const std::int32_t, 4> c, const QuantTables& t, unsigned qp,
                       std::span<std::int32_t, 4> dc) {
    require(qp <= 63, "dequant_chroma_dc: qP' out of range");
    const std::int32_t scale = 16 * t.dequant4[qp % 6][0];
    const std::int32_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                               c[0] - c[1] - c[2] + c[3]};
    for (int i = 0; i < 4; ++i) dc[i] = times_pow2(f[i] * scale, qp / 6) >> 5;
}

void clamp_baseline_levels(std::span<std::int32_t> levels) {
    for (auto& v : levels) v = std::clamp(v, -2047, 2047);
}

}  // namespace plenk::video::encode
