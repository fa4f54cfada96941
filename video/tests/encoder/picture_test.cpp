#include "encoder/data_pool.hpp"
#include "encoder/picture.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace plenk::video::encode {
namespace {

using testing::Random;

template <class T>
void fill_visible(Plane<T>& p, Random& rng, int max) {
    for (std::size_t y = 0; y < p.height; ++y) {
        for (std::size_t x = 0; x < p.width; ++x) {
            p.data[p.index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))] = static_cast<T>(rng.uniform(0, max));
        }
    }
}

// The visible picture of a plane with its sample coordinates clamped into it, as the
// interpolation clauses read reference samples.
template <class T>
struct Picture {
    const Plane<T>& p;
    int at(int x, int y) const {
        x = std::clamp(x, 0, static_cast<int>(p.width) - 1);
        y = std::clamp(y, 0, static_cast<int>(p.height) - 1);
        return p.data[p.index(x, y)];
    }
};

int tap6(int e, int f, int g, int h, int i, int j) { return e - 5 * f + 20 * g + 20 * h - 5 * i + j; }

// Clause 8.4.2.2.1: the luma sample at quarter-sample position (4 xi + fx, 4 yi + fy).
template <class T>
int clause_luma(const Picture<T>& pic, int xi, int yi, int fx, int fy, int max) {
    const auto clip = [max](int v) { return std::clamp(v, 0, max); };
    const auto G = [&](int x, int y) { return pic.at(x, y); };
    const auto b1 = [&](int x, int y) { return tap6(G(x - 2, y), G(x - 1, y), G(x, y), G(x + 1, y), G(x + 2, y), G(x + 3, y)); };
    const auto h1 = [&](int x, int y) { return tap6(G(x, y - 2), G(x, y - 1), G(x, y), G(x, y + 1), G(x, y + 2), G(x, y + 3)); };
    const auto b = [&](int x, int y) { return clip((b1(x, y) + 16) >> 5); };
    const auto h = [&](int x, int y) { return clip((h1(x, y) + 16) >> 5); };
    const auto j = [&](int x, int y) {
        return clip((tap6(b1(x, y - 2), b1(x, y - 1), b1(x, y), b1(x, y + 1), b1(x, y + 2), b1(x, y + 3)) + 512) >> 10);
    };
    const int x = xi, y = yi;
    const int g = G(x, y), bb = b(x, y), hh = h(x, y), jj = j(x, y);
    const int m = h(x + 1, y), s = b(x, y + 1);
    const auto avg = [](int u, int v) { return (u + v + 1) >> 1; };
    switch (fy * 4 + fx) {
        case 0: return g;
        case 1: return avg(g, bb);               // a
        case 2: return bb;                       // b
        case 3: return avg(G(x + 1, y), bb);     // c
        case 4: return avg(g, hh);               // d
        case 5: return avg(bb, hh);              // e
        case 6: return avg(bb, jj);              // f
        case 7: return avg(bb, m);               // g
        case 8: return hh;                       // h
        case 9: return avg(hh, jj);              // i
        case 10: return jj;                      // j
        case 11: return avg(jj, m);              // k
        case 12: return avg(G(x, y + 1), hh);    // n
        case 13: return avg(hh, s);              // p
        case 14: return avg(jj, s);              // q
        default: return avg(m, s);               // r
    }
}

template <class T>
RefPic<T> make_ref(std::size_t w, std::size_t h, Random& rng, int max, const SampleDepth& depth) {
    RefPic<T> ref;
    ref.frame = Frame<T>(w, h);
    fill_visible(ref.frame.luma, rng, max);
    fill_visible(ref.frame.cb, rng, max);
    fill_visible(ref.frame.cr, rng, max);
    ref.frame.luma.extend_edges();
    ref.frame.cb.extend_edges();
    ref.frame.cr.extend_edges();
    ref.hpel = build_hpel(ref.frame.luma, depth);
    return ref;
}

template <class T>
class PictureKernels : public ::testing::Test {};
using SampleTypes = ::testing::Types<std::uint8_t, std::uint16_t>;
TYPED_TEST_SUITE(PictureKernels, SampleTypes);

// Every phase, with vectors that point up to 44 samples outside the picture on every side.
TYPED_TEST(PictureKernels, LumaPredictionEqualsTheStandardsInterpolation) {
    using T = TypeParam;
    const int bits = sizeof(T) == 1 ? 8 : 10, max = (1 << bits) - 1;
    const SampleDepth depth = SampleDepth::for_bit_depth(static_cast<std::uint8_t>(bits));
    Random rng(41);
    const RefPic<T> ref = make_ref<T>(48, 32, rng, max, depth);
    const Picture<T> pic{ref.frame.luma};
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t sizes[] = {16, 8, 4, 12};
        const std::size_t w = sizes[rng.uniform(0, 3)], h = sizes[rng.uniform(0, 3)];
        const int fx = trial % 4, fy = (trial / 4) % 4;
        // Whole-sample part of the block's reference position, from 44 outside to 44 outside.
        const int rx = rng.uniform(-44, 48 + 44 - static_cast<int>(w)), ry = rng.uniform(-44, 32 + 44 - static_cast<int>(h));
        const int bx = rng.uniform(0, 47), by = rng.uniform(0, 31);
        const int mvx = 4 * (rx - bx) + fx, mvy = 4 * (ry - by) + fy;
        std::vector<T> out(h * 20);
        ref.mc_luma(bx, by, w, h, static_cast<std::int16_t>(mvx), static_cast<std::int16_t>(mvy), out, 20);
        for (std::size_t r = 0; r < h; ++r) {
            for (std::size_t c = 0; c < w; ++c) {
                ASSERT_EQ(out[r * 20 + c], clause_luma(pic, rx + static_cast<int>(c), ry + static_cast<int>(r), fx, fy, max))
                    << "mv " << mvx << "," << mvy << " block " << w << "x" << h << " at " << c << "," << r;
            }
        }
    }
}

TYPED_TEST(PictureKernels, ChromaPredictionEqualsTheStandardsInterpolation) {
    using T = TypeParam;
    const int max = sizeof(T) == 1 ? 255 : 1023;
    Random rng(42);
    const RefPic<T> ref = make_ref<T>(48, 32, rng, max, SampleDepth::for_bit_depth(sizeof(T) == 1 ? 8 : 10));
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t sizes[] = {8, 4, 2, 6};
        const std::size_t w = sizes[rng.uniform(0, 3)], h = sizes[rng.uniform(0, 3)];
        const int rx = rng.uniform(-22, 24 + 22 - static_cast<int>(w)), ry = rng.uniform(-22, 16 + 22 - static_cast<int>(h));
        const int bx = rng.uniform(0, 23), by = rng.uniform(0, 15);
        const int fx = trial % 8, fy = (trial / 8) % 8;
        const int mvx = 8 * (rx - bx) + fx, mvy = 8 * (ry - by) + fy;
        std::vector<T> cb(h * 9), cr(h * 9);
        ref.mc_chroma(bx, by, w, h, static_cast<std::int16_t>(mvx), static_cast<std::int16_t>(mvy), cb, cr, 9);
        for (int plane = 0; plane < 2; ++plane) {
            const Picture<T> pic{plane == 0 ? ref.frame.cb : ref.frame.cr};
            const auto& out = plane == 0 ? cb : cr;
            for (std::size_t r = 0; r < h; ++r) {
                for (std::size_t c = 0; c < w; ++c) {
                    const int x = rx + static_cast<int>(c), y = ry + static_cast<int>(r);
                    const int want = ((8 - fx) * (8 - fy) * pic.at(x, y) + fx * (8 - fy) * pic.at(x + 1, y) +
                                      (8 - fx) * fy * pic.at(x, y + 1) + fx * fy * pic.at(x + 1, y + 1) + 32) >> 6;
                    ASSERT_EQ(out[r * 9 + c], want) << "plane " << plane << " mv " << mvx << "," << mvy;
                }
            }
        }
    }
}

TEST(QuarterSampleTable, SpotPhases) {
    Random rng(43);
    const RefPic<std::uint8_t> ref = make_ref<std::uint8_t>(32, 32, rng, 255, SampleDepth::for_bit_depth(8));
    const auto at = [&](const Plane<std::uint8_t>& p, int x, int y) { return int{p.data[p.index(x, y)]}; };
    const auto& full = ref.frame.luma;
    const auto& [H, V, C] = ref.hpel;
    std::vector<std::uint8_t> out(16 * 16);
    const auto predict = [&](int mvx, int mvy) {
        ref.mc_luma(8, 8, 16, 16, static_cast<std::int16_t>(mvx), static_cast<std::int16_t>(mvy), out, 16);
    };
    const auto check = [&](int mvx, int mvy, auto want) {
        predict(mvx, mvy);
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 16; ++c) ASSERT_EQ(out[16 * r + c], want(8 + c, 8 + r)) << mvx << "," << mvy;
        }
    };
    check(0, 0, [&](int x, int y) { return at(full, x, y); });
    check(2, 2, [&](int x, int y) { return at(C, x, y); });
    check(2, 0, [&](int x, int y) { return at(H, x, y); });
    check(0, 2, [&](int x, int y) { return at(V, x, y); });
    check(3, 3, [&](int x, int y) { return (at(V, x + 1, y) + at(H, x, y + 1) + 1) >> 1; });
    check(-1, 0, [&](int x, int y) { return (at(H, x - 1, y) + at(full, x, y) + 1) >> 1; });
    // Chroma (-1, -1): weights 1, 7, 7 and 49 from the sample above-left.
    std::vector<std::uint8_t> cb(64), cr(64);
    ref.mc_chroma(4, 4, 8, 8, -1, -1, cb, cr, 8);
    const auto& pcb = ref.frame.cb;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const int x = 3 + c, y = 3 + r;
            EXPECT_EQ(cb[8 * r + c], (at(pcb, x, y) + 7 * at(pcb, x + 1, y) + 7 * at(pcb, x, y + 1) + 49 * at(pcb, x + 1, y + 1) + 32) >> 6);
        }
    }
    // Vector (0, 0) copies the co-located chroma blocks.
    ref.mc_chroma(4, 4, 8, 8, 0, 0, cb, cr, 8);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) EXPECT_EQ(cr[8 * r + c], at(ref.frame.cr, 4 + c, 4 + r));
    }
}

// The half-sample planes by their definition: 6-tap sums over clamped padded rows and columns.
template <class T>
void expect_hpel_definition(const Plane<T>& luma, const HpelPlanes<T>& hp, int max) {
    const int rows = static_cast<int>(luma.rows()), cols = static_cast<int>(luma.stride);
    const auto P = [&](int x, int y) {
        return int{luma.data[static_cast<std::size_t>(std::clamp(y, 0, rows - 1) * cols + std::clamp(x, 0, cols - 1))]};
    };
    const auto clip = [max](int v) { return std::clamp(v, 0, max); };
    const auto hsum = [&](int x, int y) { return tap6(P(x - 2, y), P(x - 1, y), P(x, y), P(x + 1, y), P(x + 2, y), P(x + 3, y)); };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * cols + x);
            ASSERT_EQ(hp[0].data[i], clip((hsum(x, y) + 16) >> 5)) << x << "," << y;
            ASSERT_EQ(hp[1].data[i], clip((tap6(P(x, y - 2), P(x, y - 1), P(x, y), P(x, y + 1), P(x, y + 2), P(x, y + 3)) + 16) >> 5));
            ASSERT_EQ(hp[2].data[i],
                      clip((tap6(hsum(x, y - 2), hsum(x, y - 1), hsum(x, y), hsum(x, y + 1), hsum(x, y + 2), hsum(x, y + 3)) + 512) >> 10));
        }
    }
}

TEST(BuildHpel, ShortLastBandAndEdgeRows) {
    Random rng(44);
    Plane<std::uint8_t> luma(37, 21, 3);  // 27 rows: bands of 16 and 11
    for (auto& v : luma.data) v = static_cast<std::uint8_t>(rng.uniform(0, 255));
    const auto hp = build_hpel(luma, SampleDepth::for_bit_depth(8));
    for (const auto& p : hp) {
        EXPECT_EQ(p.stride, luma.stride);
        EXPECT_EQ(p.pad, luma.pad);
        EXPECT_EQ(p.data.size(), luma.data.size());
    }
    expect_hpel_definition(luma, hp, 255);
}

TEST(BuildHpel, DeepSamplesStayInRange) {
    for (int bits : {9, 10}) {
        const int max = (1 << bits) - 1;
        Plane<std::uint16_t> luma(32, 16, 8);
        for (std::size_t i = 0; i < luma.data.size(); ++i) luma.data[i] = static_cast<std::uint16_t>(((i / 3) % 2) ? max : 0);
        const auto hp = build_hpel(luma, SampleDepth::for_bit_depth(static_cast<std::uint8_t>(bits)));
        for (const auto& p : hp) EXPECT_EQ(*std::max_element(p.data.begin(), p.data.end()), max) << bits;
        expect_hpel_definition(luma, hp, max);
    }
}

TEST(BuildHpel, ASetRecycledWithItsSourceEqualsAFreshBuildWhereverTheSourceChanged) {
    // 70 rows with the padding: five bands. One changed sample at a band's edge, inside a band,
    // within the filter's reach of the next or the previous band, in the top and bottom padding.
    Random rng(46);
    Plane<std::uint8_t> old_luma(40, 54, 8);
    for (auto& v : old_luma.data) v = static_cast<std::uint8_t>(rng.uniform(0, 255));
    const SampleDepth d = SampleDepth::for_bit_depth(8);
    for (const std::size_t row : {0u, 1u, 7u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 31u, 34u, 47u, 50u, 63u, 64u, 69u}) {
        Plane<std::uint8_t> luma = old_luma;
        ASSERT_LT(row, luma.rows());
        luma.data[row * luma.stride + 11] ^= 0x5A;
        const auto fresh = build_hpel(luma, d);
        const auto recycled = build_hpel(luma, d, build_hpel(old_luma, d), &old_luma);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(recycled[i].data, fresh[i].data) << "row " << row << " plane " << i;
    }
    // A source of another stride is not compared: a set made from another picture is rebuilt
    // whole.
    Plane<std::uint8_t> changed = old_luma;
    for (auto& v : changed.data) v = static_cast<std::uint8_t>(255 - v);
    Plane<std::uint8_t> other(48, 46, 8);
    const auto rebuilt = build_hpel(old_luma, d, build_hpel(changed, d), &other);
    const auto fresh = build_hpel(old_luma, d);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rebuilt[i].data, fresh[i].data);
}

TEST(BuildHpel, RowRangesBuiltApartInAnyOrderEqualTheWholeBuild) {
    // 96 visible rows padded by 16: 128 plane rows in ranges of 48, 32 and 48 built last to
    // first, fresh and over a recycled set of another picture with one changed row.
    Random rng(47);
    Plane<std::uint8_t> luma(40, 96, 16), old_luma(40, 96, 16);
    for (auto& v : luma.data) v = static_cast<std::uint8_t>(rng.uniform(0, 255));
    old_luma = luma;
    old_luma.data[70 * old_luma.stride + 5] ^= 0x33;
    const SampleDepth d = SampleDepth::for_bit_depth(8);
    const auto whole = build_hpel(luma, d);
    const std::array<std::pair<std::size_t, std::size_t>, 3> ranges{{{80, 128}, {48, 80}, {0, 48}}};
    for (const bool recycled : {false, true}) {
        SCOPED_TRACE(recycled ? "recycled" : "fresh");
        auto [planes, fits] = hpel_planes(luma, recycled ? std::optional(build_hpel(old_luma, d)) : std::nullopt);
        EXPECT_EQ(fits, recycled);
        for (const auto& [r0, r1] : ranges) hpel_rows(luma, d, planes, r0, r1, recycled ? &old_luma : nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(planes[i].data, whole[i].data) << "plane " << i;
    }
}

TEST(ExtendRows, BandsExtendedApartEqualTheWholePlane) {
    Random rng(48);
    Plane<std::uint8_t> whole(24, 40, 8);
    fill_visible(whole, rng, 255);
    Plane<std::uint8_t> bands = whole;
    whole.extend_edges();
    for (const auto& [y0, y1] : {std::pair<std::size_t, std::size_t>{16, 40}, {0, 5}, {5, 16}}) bands.extend_rows(y0, y1);
    EXPECT_EQ(bands.data, whole.data);
    // A middle band leaves the top and bottom padding alone.
    Plane<std::uint8_t> middle(24, 40, 8);
    fill_visible(middle, rng, 255);
    middle.extend_rows(8, 24);
    for (std::size_t i = 0; i < 8 * middle.stride; ++i) ASSERT_EQ(middle.data[i], 0) << i;
    EXPECT_EQ(middle.data[middle.index(-8, 8)], middle.data[middle.index(0, 8)]);
    EXPECT_EQ(middle.data[middle.index(-8, 7)], 0);
}

TEST(BuildHpel, RecycledSetsAreReusedOnlyWhenTheyFit) {
    Random rng(45);
    Frame<std::uint8_t> f(32, 16);
    fill_visible(f.luma, rng, 255);
    f.luma.extend_edges();
    const SampleDepth d = SampleDepth::for_bit_depth(8);
    const auto fresh = build_hpel(f.luma, d);
    HpelPlanes<std::uint8_t> same;
    for (auto& p : same) p = Plane<std::uint8_t>(32, 16, 64);
    for (auto& p : same) std::fill(p.data.begin(), p.data.end(), std::uint8_t{9});
    const std::uint8_t* kept = same[1].data.data();
    const auto reused = build_hpel(f.luma, d, std::move(same));
    EXPECT_EQ(reused[1].data.data(), kept);
    HpelPlanes<std::uint8_t> other;
    for (auto& p : other) p = Plane<std::uint8_t>(16, 16, 64);
    const auto replaced = build_hpel(f.luma, d, std::move(other));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reused[i].data, fresh[i].data);
        EXPECT_EQ(replaced[i].data, fresh[i].data);
        EXPECT_EQ(replaced[i].width, 32u);
        EXPECT_EQ(replaced[i].stride, f.luma.stride);
    }
}

TEST(BuildHpel, RunsNestedInsidePoolTasksAndWithoutAPool) {
    Random rng(46);
    std::vector<Frame<std::uint8_t>> frames;
    for (int i = 0; i < 5; ++i) {
        frames.emplace_back(64, 48);
        fill_visible(frames.back().luma, rng, 255);
        frames.back().luma.extend_edges();
    }
    const SampleDepth d = SampleDepth::for_bit_depth(8);
    std::vector<HpelPlanes<std::uint8_t>> sequential;
    for (const auto& f : frames) sequential.push_back(build_hpel(f.luma, d));
    EXPECT_EQ(DataPool::current(), nullptr);
    DataPool pool(3);
    std::vector<HpelPlanes<std::uint8_t>> nested(frames.size());
    pool.parallel_for(frames.size(), [&](std::size_t i) {
        EXPECT_EQ(DataPool::current(), &pool);
        nested[i] = build_hpel(frames[i].luma, d);
    });
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (int p = 0; p < 3; ++p) EXPECT_EQ(nested[i][p].data, sequential[i][p].data) << i << " " << p;
    }
}

TEST(DataPoolTest, EveryIndexOnceAlsoWhenNested) {
    for (unsigned workers : {0u, 1u, 4u}) {
        DataPool pool(workers);
        std::vector<std::atomic<int>> hits(40 * 30);
        pool.parallel_for(40, [&](std::size_t i) {
            pool.parallel_for(30, [&](std::size_t j) { hits[i * 30 + j].fetch_add(1); });
        });
        for (const auto& h : hits) ASSERT_EQ(h.load(), 1) << workers;
        pool.parallel_for(0, [](std::size_t) { FAIL(); });
    }
}

TEST(PlaneTest, EdgeExtensionRepeatsTheNearestSample) {
    Random rng(47);
    Frame<std::uint8_t> f(32, 16);
    fill_visible(f.luma, rng, 255);
    Plane<std::uint8_t>& p = f.luma;
    p.extend_edges();
    const auto at = [&](int x, int y) { return p.data[p.index(x, y)]; };
    EXPECT_EQ(at(-64, -64), at(0, 0));
    EXPECT_EQ(at(32 + 63, 16 + 63), at(31, 15));
    for (int y = -64; y < 16 + 64; ++y) {
        for (int x = -64; x < 32 + 64; ++x) ASSERT_EQ(at(x, y), at(std::clamp(x, 0, 31), std::clamp(y, 0, 15))) << x << "," << y;
    }
    EXPECT_EQ(f.cb.pad, 32u);
    EXPECT_EQ(f.cb.stride, 16u + 64u);
    EXPECT_EQ(f.cb.data.size(), (16u + 64u) * (8u + 64u));
}

TEST(PlaneTest, CopyOutWritesLittleEndianVisibleSamples) {
    Plane<std::uint16_t> p16(4, 2, 2);
    p16.data[p16.index(0, 0)] = 0x0201;
    p16.data[p16.index(1, 0)] = 0x03FF;
    std::vector<std::uint8_t> out = {0xAA};
    p16.copy_out(2, 1, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAA, 0x01, 0x02, 0xFF, 0x03}));
    Plane<std::uint8_t> p8(3, 2, 1);
    for (std::size_t i = 0; i < p8.data.size(); ++i) p8.data[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> bytes;
    p8.copy_out(3, 2, bytes);
    // Rows 1 and 2 of the padded plane, columns 1..3, stride 5.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{6, 7, 8, 11, 12, 13}));
}

TEST(PictureDeathTest, ReadsOutsideThePlaneOrOutputStop) {
    Random rng(48);
    const RefPic<std::uint8_t> ref = make_ref<std::uint8_t>(16, 16, rng, 255, SampleDepth::for_bit_depth(8));
    std::vector<std::uint8_t> out(256), small(255);
    // 64 samples of padding: a block 65 samples left of the picture reads outside.
    EXPECT_DEATH(ref.mc_luma(0, 0, 16, 16, -4 * 65, 0, out, 16), "mc_luma: reference block outside");
    // Bottom edge: the half-sample row below the last padded row does not exist.
    EXPECT_DEATH(ref.mc_luma(0, 0, 16, 16, 0, 4 * (16 + 64 - 16) + 3, out, 16), "mc_luma: reference block outside");
    EXPECT_DEATH(ref.mc_luma(0, 0, 16, 16, 0, 0, small, 16), "mc_luma: block outside the output");
    EXPECT_DEATH(ref.mc_chroma(0, 0, 8, 8, 8 * (8 + 32 - 8), 0, out, out, 8), "mc_chroma: reference block outside");
    std::vector<std::uint8_t> bytes;
    EXPECT_DEATH(ref.frame.luma.copy_out(16, 16 + 65, bytes), "copy_out: rows outside");
    // The largest vector inside the margin still works.
    ref.mc_luma(0, 0, 16, 16, -4 * 63 - 3, -4 * 63 - 3, out, 16);
}

}  // namespace
}  // namespace plenk::video::encode
