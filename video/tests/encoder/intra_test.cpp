#include "encoder/intra.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace plenk::video::encode {
namespace {

using testing::Random;

// Neighbour samples p[x, y] as the standard writes them: p[x, -1] above (x up to 2N - 1),
// p[-1, y] to the left, p[-1, -1] the corner.
template <class T, std::size_t N>
struct P {
    const IntraEdge<T, N>& e;
    int operator()(int x, int y) const {
        if (x == -1 && y == -1) return e.corner;
        if (y == -1) return e.top[static_cast<std::size_t>(x)];
        return e.left[static_cast<std::size_t>(y)];
    }
};

// Clauses 8.3.1.2.4 .. 8.3.1.2.9 (4x4) and 8.3.2.2.5 .. 8.3.2.2.10 (8x8, filtered samples),
// equation by equation.
template <class T, std::size_t N>
int clause_diagonal(unsigned mode, const IntraEdge<T, N>& edge, int x, int y) {
    const P<T, N> p{edge};
    const int n = static_cast<int>(N), last = 2 * n - 1;
    switch (mode) {
        case 3:
            if (x == n - 1 && y == n - 1) return (p(last - 1, -1) + 3 * p(last, -1) + 2) >> 2;
            return (p(x + y, -1) + 2 * p(x + y + 1, -1) + p(x + y + 2, -1) + 2) >> 2;
        case 4:
            if (x > y) return (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) + 2) >> 2;
            if (x < y) return (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) + p(-1, y - x) + 2) >> 2;
            return (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
        case 5: {
            const int z = 2 * x - y;
            if (z >= 0 && z % 2 == 0) return (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
            if (z >= 0) return (p(x - (y >> 1) - 2, -1) + 2 * p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 2) >> 2;
            if (z == -1) return (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
            return (p(-1, y - 2 * x - 1) + 2 * p(-1, y - 2 * x - 2) + p(-1, y - 2 * x - 3) + 2) >> 2;
        }
        case 6: {
            const int z = 2 * y - x;
            if (z >= 0 && z % 2 == 0) return (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
            if (z >= 0) return (p(-1, y - (x >> 1) - 2) + 2 * p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 2) >> 2;
            if (z == -1) return (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
            return (p(x - 2 * y - 1, -1) + 2 * p(x - 2 * y - 2, -1) + p(x - 2 * y - 3, -1) + 2) >> 2;
        }
        case 7:
            if (y % 2 == 0) return (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1;
            return (p(x + (y >> 1), -1) + 2 * p(x + (y >> 1) + 1, -1) + p(x + (y >> 1) + 2, -1) + 2) >> 2;
        default: {
            const int z = x + 2 * y, k = y + (x >> 1);
            if (z < 2 * n - 3 && z % 2 == 0) return (p(-1, k) + p(-1, k + 1) + 1) >> 1;
            if (z < 2 * n - 3) return (p(-1, k) + 2 * p(-1, k + 1) + p(-1, k + 2) + 2) >> 2;
            if (z == 2 * n - 3) return (p(-1, n - 2) + 3 * p(-1, n - 1) + 2) >> 2;
            return p(-1, n - 1);
        }
    }
}

template <class T, std::size_t N>
IntraEdge<T, N> random_edge(Random& rng, int max, bool all = true) {
    IntraEdge<T, N> e;
    e.top_avail = all || rng.chance(50);
    e.left_avail = all || rng.chance(50);
    e.corner_avail = all || rng.chance(50);
    for (auto& v : e.top) v = static_cast<T>(rng.uniform(0, max));
    for (auto& v : e.left) v = static_cast<T>(rng.uniform(0, max));
    e.corner = static_cast<T>(rng.uniform(0, max));
    return e;
}

template <class T>
class IntraKernels : public ::testing::Test {};
using SampleTypes = ::testing::Types<std::uint8_t, std::uint16_t>;
TYPED_TEST_SUITE(IntraKernels, SampleTypes);

TYPED_TEST(IntraKernels, DirectionalModesFollowTheClauses) {
    using T = TypeParam;
    const int max = sizeof(T) == 1 ? 255 : 1023;
    const SampleDepth depth = SampleDepth::for_bit_depth(sizeof(T) == 1 ? 8 : 10);
    Random rng(31);
    for (int trial = 0; trial < 100; ++trial) {
        Edge4<T> e4 = random_edge<T, 4>(rng, max);
        Edge8<T> raw8 = random_edge<T, 8>(rng, max);
        if (trial % 10 == 0) {  // only the extreme values: the filters' rounding at both bounds
            const auto extreme = [&](T& v) { v = static_cast<T>(rng.chance(50) ? max : 0); };
            std::for_each(e4.top.begin(), e4.top.end(), extreme);
            std::for_each(e4.left.begin(), e4.left.end(), extreme);
            std::for_each(raw8.top.begin(), raw8.top.end(), extreme);
            std::for_each(raw8.left.begin(), raw8.left.end(), extreme);
            extreme(e4.corner);
            extreme(raw8.corner);
        }
        const Edge8<T> e8 = filter8(raw8);
        for (unsigned mode = 0; mode <= 8; ++mode) {
            if (mode == 2) continue;
            std::array<T, 16> out4;
            pred4x4(mode, e4, depth, std::span<T, 16>(out4));
            std::array<T, 64> out8;
            pred8x8(mode, e8, depth, std::span<T, 64>(out8));
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    const int want = mode == 0 ? e4.top[x] : (mode == 1 ? e4.left[y] : clause_diagonal(mode, e4, x, y));
                    ASSERT_EQ(out4[4 * y + x], want) << "4x4 mode " << mode << " at " << x << "," << y;
                }
            }
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const int want = mode == 0 ? e8.top[x] : (mode == 1 ? e8.left[y] : clause_diagonal(mode, e8, x, y));
                    ASSERT_EQ(out8[8 * y + x], want) << "8x8 mode " << mode << " at " << x << "," << y;
                }
            }
        }
    }
}

// The reference sample filter of clause 8.3.2.2.1 on p[x, -1], x = -1 .. 15, and p[-1, y].
TYPED_TEST(IntraKernels, ReferenceFilterFollowsTheClause) {
    using T = TypeParam;
    Random rng(32);
    for (int trial = 0; trial < 200; ++trial) {
        const Edge8<T> in = random_edge<T, 8>(rng, sizeof(T) == 1 ? 255 : 1023, false);
        const Edge8<T> out = filter8(in);
        const P<T, 8> p{in};
        EXPECT_EQ(out.top_avail, in.top_avail);
        EXPECT_EQ(out.left_avail, in.left_avail);
        EXPECT_EQ(out.corner_avail, in.corner_avail);
        for (int x = 0; x < 16; ++x) {
            int want = in.top[x];
            if (in.top_avail) {
                if (x == 0) {
                    want = in.corner_avail ? (p(-1, -1) + 2 * p(0, -1) + p(1, -1) + 2) >> 2 : (3 * p(0, -1) + p(1, -1) + 2) >> 2;
                } else if (x < 15) {
                    want = (p(x - 1, -1) + 2 * p(x, -1) + p(x + 1, -1) + 2) >> 2;
                } else {
                    want = (p(14, -1) + 3 * p(15, -1) + 2) >> 2;
                }
            }
            EXPECT_EQ(out.top[x], want) << x;
        }
        int corner = in.corner;
        if (in.corner_avail) {
            if (in.top_avail && in.left_avail) {
                corner = (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
            } else if (in.top_avail) {
                corner = (3 * p(-1, -1) + p(0, -1) + 2) >> 2;
            } else if (in.left_avail) {
                corner = (3 * p(-1, -1) + p(-1, 0) + 2) >> 2;
            }
        }
        EXPECT_EQ(out.corner, corner);
        for (int y = 0; y < 8; ++y) {
            int want = in.left[y];
            if (in.left_avail) {
                if (y == 0) {
                    want = in.corner_avail ? (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1) + 2) >> 2 : (3 * p(-1, 0) + p(-1, 1) + 2) >> 2;
                } else if (y < 7) {
                    want = (p(-1, y - 1) + 2 * p(-1, y) + p(-1, y + 1) + 2) >> 2;
                } else {
                    want = (p(-1, 6) + 3 * p(-1, 7) + 2) >> 2;
                }
            }
            EXPECT_EQ(out.left[y], want) << y;
        }
    }
}

TEST(IntraFilter, AvailabilityEdgeCases) {
    Edge8<std::uint8_t> e;
    for (int i = 0; i < 16; ++i) e.top[i] = static_cast<std::uint8_t>(10 * i);
    for (int i = 0; i < 8; ++i) e.left[i] = static_cast<std::uint8_t>(200 - 10 * i);
    e.corner = 77;
    // Corner alone: copied unchanged, and nothing else changes.
    e.corner_avail = true;
    Edge8<std::uint8_t> f = filter8(e);
    EXPECT_EQ(f.corner, 77);
    EXPECT_EQ(f.top, e.top);
    EXPECT_EQ(f.left, e.left);
    // Top without the corner: T'0 from 3 T0 + T1, the corner unchanged.
    e.corner_avail = false;
    e.top_avail = true;
    f = filter8(e);
    EXPECT_EQ(f.top[0], (3 * 0 + 10 + 2) >> 2);
    EXPECT_EQ(f.corner, 77);
    EXPECT_EQ(f.left, e.left);
    // Above-right samples filled with T7 by the caller filter to T7.
    for (int i = 8; i < 16; ++i) e.top[i] = e.top[7];
    f = filter8(e);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(f.top[i], e.top[7]) << i;
}

TEST(IntraDc, AvailabilityTables) {
    const SampleDepth d8 = SampleDepth::for_bit_depth(8), d10 = SampleDepth::for_bit_depth(10);
    // 4x4 and 8x8: both, only above, only left, neither.
    Edge4<std::uint8_t> e4;
    e4.top = {1, 1, 1, 2, 90, 90, 90, 90};
    e4.left = {10, 20, 30, 41};
    struct Case {
        bool top, left;
        int want4;
    };
    for (const Case& c : {Case{true, true, (5 + 101 + 4) >> 3}, Case{true, false, 1}, Case{false, true, (101 + 2) >> 2},
                          Case{false, false, 128}}) {
        e4.top_avail = c.top;
        e4.left_avail = c.left;
        std::array<std::uint8_t, 16> out;
        pred4x4(2, e4, d8, std::span<std::uint8_t, 16>(out));
        for (auto v : out) EXPECT_EQ(v, c.want4) << c.top << c.left;
    }
    Edge8<std::uint16_t> e8;
    for (int i = 0; i < 16; ++i) e8.top[i] = static_cast<std::uint16_t>(i < 8 ? 1000 : 1);
    for (int i = 0; i < 8; ++i) e8.left[i] = 3;
    for (const auto& [top, left, want] : {std::tuple{true, true, (8000 + 24 + 8) >> 4}, std::tuple{true, false, 1000},
                                          std::tuple{false, true, 3}, std::tuple{false, false, 512}}) {
        e8.top_avail = top;
        e8.left_avail = left;
        std::array<std::uint16_t, 64> out;
        pred8x8(2, e8, d10, std::span<std::uint16_t, 64>(out));
        for (auto v : out) EXPECT_EQ(v, want) << top << left;
    }
    std::array<std::uint8_t, 16> top16, left16;
    for (int i = 0; i < 16; ++i) {
        top16[i] = static_cast<std::uint8_t>(i);
        left16[i] = 200;
    }
    for (const auto& [top, left, want] : {std::tuple{true, true, (120 + 3200 + 16) >> 5}, std::tuple{true, false, (120 + 8) >> 4},
                                          std::tuple{false, true, 200}, std::tuple{false, false, 128}}) {
        std::array<std::uint8_t, 256> out;
        pred16x16<std::uint8_t>(2, top16, left16, 0, top, left, d8, out);
        for (auto v : out) EXPECT_EQ(v, want) << top << left;
    }
    std::array<std::uint16_t, 256> out16;
    const std::array<std::uint16_t, 16> none{};
    pred16x16<std::uint16_t>(2, none, none, 0, false, false, d10, out16);
    for (auto v : out16) EXPECT_EQ(v, 512);
}

TEST(IntraChroma, DcQuadrantsByAvailability) {
    const SampleDepth d8 = SampleDepth::for_bit_depth(8);
    const std::array<std::uint8_t, 8> top = {10, 10, 10, 10, 50, 50, 50, 50};
    const std::array<std::uint8_t, 8> left = {100, 100, 100, 100, 200, 200, 200, 200};
    struct Case {
        bool t, l;
        int q[4];  // top-left, top-right, bottom-left, bottom-right
    };
    for (const Case& c : {Case{true, true, {55, 50, 200, 125}}, Case{true, false, {10, 50, 10, 50}},
                          Case{false, true, {100, 100, 200, 200}}, Case{false, false, {128, 128, 128, 128}}}) {
        std::array<std::uint8_t, 64> out;
        pred_chroma<std::uint8_t>(0, top, left, 0, c.t, c.l, d8, out);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) EXPECT_EQ(out[8 * y + x], c.q[(y / 4) * 2 + x / 4]) << c.t << c.l << " " << x << "," << y;
        }
    }
}

// Clause 8.3.3.4 and 8.3.4.4, per sample.
template <class T, int Size>
int clause_plane(const std::array<T, Size>& top, const std::array<T, Size>& left, T corner, int x, int y, int max) {
    const auto pt = [&](int i) { return i < 0 ? int{corner} : int{top[i]}; };
    const auto pl = [&](int i) { return i < 0 ? int{corner} : int{left[i]}; };
    const int half = Size / 2;
    int h = 0, v = 0;
    for (int i = 0; i < half; ++i) {
        h += (i + 1) * (pt(half + i) - pt(half - 2 - i));
        v += (i + 1) * (pl(half + i) - pl(half - 2 - i));
    }
    const int k = Size == 16 ? 5 : 34;
    const int a = 16 * (pl(Size - 1) + pt(Size - 1)), b = (k * h + 32) >> 6, c = (k * v + 32) >> 6;
    return std::clamp((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5, 0, max);
}

TYPED_TEST(IntraKernels, SixteenAndChromaModesFollowTheClauses) {
    using T = TypeParam;
    const int max = sizeof(T) == 1 ? 255 : 1023;
    const SampleDepth depth = SampleDepth::for_bit_depth(sizeof(T) == 1 ? 8 : 10);
    Random rng(33);
    for (int trial = 0; trial < 100; ++trial) {
        std::array<T, 16> top, left;
        // Steep gradients on some trials, to reach both clipping bounds.
        const bool steep = trial % 4 == 0;
        for (int i = 0; i < 16; ++i) {
            top[i] = static_cast<T>(steep ? (i < 8 ? 0 : max) : rng.uniform(0, max));
            left[i] = static_cast<T>(steep ? (i < 8 ? max : 0) : rng.uniform(0, max));
        }
        const T corner = static_cast<T>(rng.uniform(0, max));
        std::array<T, 256> out;
        for (unsigned mode : {0u, 1u, 3u}) {
            pred16x16<T>(mode, top, left, corner, true, true, depth, out);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const int want = mode == 0 ? top[x] : (mode == 1 ? left[y] : clause_plane<T, 16>(top, left, corner, x, y, max));
                    ASSERT_EQ(out[16 * y + x], want) << mode;
                }
            }
        }
        std::array<T, 8> ct, cl;
        std::copy_n(top.begin(), 8, ct.begin());
        std::copy_n(left.begin() + 8, 8, cl.begin());
        std::array<T, 64> cout;
        for (unsigned mode : {1u, 2u, 3u}) {
            pred_chroma<T>(mode, ct, cl, corner, true, true, depth, cout);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const int want = mode == 2 ? ct[x] : (mode == 1 ? cl[y] : clause_plane<T, 8>(ct, cl, corner, x, y, max));
                    ASSERT_EQ(cout[8 * y + x], want) << mode;
                }
            }
        }
    }
}

TEST(IntraPlane, SaturatesAtBothBounds) {
    std::array<std::uint8_t, 16> top{}, left{};
    for (int i = 0; i < 16; ++i) {
        top[i] = static_cast<std::uint8_t>(i < 8 ? 0 : 255);
        left[i] = static_cast<std::uint8_t>(i < 8 ? 0 : 255);
    }
    std::array<std::uint8_t, 256> out;
    pred16x16<std::uint8_t>(3, top, left, 0, true, true, SampleDepth::for_bit_depth(8), out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[255], 255);
    std::array<std::uint16_t, 16> t16{}, l16{};
    for (int i = 0; i < 16; ++i) t16[i] = l16[i] = static_cast<std::uint16_t>(i < 8 ? 0 : 1023);
    std::array<std::uint16_t, 256> out16;
    pred16x16<std::uint16_t>(3, t16, l16, 0, true, true, SampleDepth::for_bit_depth(10), out16);
    EXPECT_EQ(out16[0], 0);
    EXPECT_EQ(out16[255], 1023);
    pred16x16<std::uint16_t>(3, t16, l16, 0, true, true, SampleDepth::for_bit_depth(9), out16);
    EXPECT_EQ(out16[255], 511);
}

}  // namespace
}  // namespace plenk::video::encode
