// The CABAC macroblock writer: slices of random consistent macroblocks written with the coder
// decode with the standard's decoding process, and the estimator walks the same bins.

#include "encoder/cabac_mb.hpp"

#include "cabac_reference.hpp"
#include "mb_random.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace plenk::video::encode {
namespace {

using testing::RefContext;
using testing::RefDecoder;

enum class Op : std::uint8_t { decision, bypass, terminate };

struct Bin {
    Op op;
    unsigned ctx;
    unsigned value;
    bool operator==(const Bin&) const = default;
};

// A sink that records every bin; Exp-Golomb suffixes become their bypass bins (UEGk suffix).
struct Recorder {
    std::vector<Bin> bins;
    void decision(unsigned ctx, unsigned bin) { bins.push_back({Op::decision, ctx, bin}); }
    void terminate(unsigned bin) { bins.push_back({Op::terminate, CTX_TERMINATE, bin}); }
    void bypass(unsigned bin) { bins.push_back({Op::bypass, 0, bin}); }
    void exp_golomb_bypass(std::uint32_t value, std::uint32_t k) {
        for (; value >= (1u << k); value -= 1u << k, ++k) bypass(1);
        bypass(0);
        while (k-- > 0) bypass((value >> k) & 1);
    }
};

// Cost of recorded bins from the given states, updating them as the standard does.
std::uint64_t price(const std::vector<Bin>& bins, std::size_t from, CabacContexts states, const CostTable& costs) {
    std::uint64_t sum = 0;
    for (std::size_t i = from; i < bins.size(); ++i) {
        const Bin& b = bins[i];
        if (b.op == Op::bypass) {
            sum += 256;
        } else if (b.op == Op::terminate) {
            sum += 2;
        } else {
            std::uint8_t& s = states[b.ctx];
            sum += b.value == (s & 1u) ? costs[s >> 1].mps : costs[s >> 1].lps;
            update_context(s, b.value);
        }
    }
    return sum;
}

struct SliceSetup {
    SliceType type;
    bool transform_8x8_mode;
    int qp;
};

class CabacSlice {
public:
    CabacSlice(const SliceSetup& s, unsigned w, unsigned h) : setup_(s), w_(w), h_(h), infos_(w * h) {}

    // Writes a slice of random macroblocks and checks it; returns the number of coded ones.
    unsigned run(testing::Random& rnd) {
        const CabacInitTables tables = CabacInitTables::build();
        const CostTable costs = CostTable::make();
        const auto start = init_contexts(tables.for_slice(setup_.type), setup_.qp);
        CabacEncoder enc({0x12, 0x34}, start);
        Recorder all;
        testing::CodingLimits lim;
        lim.transform_8x8_mode = setup_.transform_8x8_mode;
        bool prev_qp = false;
        unsigned coded = 0;
        for (unsigned a = 0; a < w_ * h_; ++a) {
            const unsigned x = a % w_, y = a / w_;
            testing::CodedMb m = testing::random_mb(rnd, setup_.type, lim);
            infos_[a] = m.info;
            MbNeighbours n;
            n.left = x > 0 ? &infos_[a - 1] : nullptr;
            n.top = y > 0 ? &infos_[a - w_] : nullptr;
            n.current = &infos_[a];
            n.slice_type = setup_.type;
            n.prev_qp_delta = prev_qp;
            n.transform_8x8_mode = setup_.transform_8x8_mode;
            if (setup_.type != SliceType::I) {
                const bool skip = is_skip(m.code.kind);
                cabac_mb::write_skip_flag(enc, n, skip);
                cabac_mb::write_skip_flag(all, n, skip);
                if (skip) {
                    prev_qp = false;
                    end_mb(enc, all, a);
                    continue;
                }
            }
            const std::size_t first = all.bins.size();
            const CabacContexts before = enc.contexts();
            CabacEstimator est(costs, before);
            cabac_mb::write_mb(est, n, m.code);
            cabac_mb::write_mb(all, n, m.code);
            cabac_mb::write_mb(enc, n, m.code);
            EXPECT_EQ(est.contexts(), enc.contexts()) << "macroblock " << a;
            EXPECT_EQ(est.bits(), price(all.bins, first, before, costs)) << "macroblock " << a;
            prev_qp = m.code.qp_delta != 0;
            ++coded;
            end_mb(enc, all, a);
        }
        const auto out = std::move(enc).finish();

        // Decode with the standard's process, context by context as recorded.
        const unsigned set = setup_.type == SliceType::I ? 3 : 0;
        std::array<RefContext, CABAC_CONTEXTS> ref{};
        for (unsigned c = 0; c < CABAC_CONTEXTS; ++c) ref[c] = testing::standard_context(set, c, setup_.qp);
        RefDecoder dec(out, 2);
        for (std::size_t i = 0; i < all.bins.size(); ++i) {
            const Bin& b = all.bins[i];
            if (b.op == Op::decision) {
                EXPECT_NE(b.ctx, CTX_TERMINATE) << "terminate context coded as a decision";
                // Only contexts that the standard initialises for this slice type.
                const bool unused = (b.ctx >= 277 && b.ctx <= 398) || b.ctx >= 436 ||
                                    (setup_.type == SliceType::I && b.ctx >= 11 && b.ctx <= 59);
                EXPECT_FALSE(unused) << "ctx " << b.ctx;
            }
            const unsigned got = b.op == Op::decision ? dec.decision(ref[b.ctx])
                                                      : (b.op == Op::bypass ? dec.bypass() : dec.terminate());
            if (got != b.value) {
                ADD_FAILURE() << "bin " << i << " of " << all.bins.size() << " differs";
                return coded;
            }
        }
        EXPECT_EQ(dec.terminate(), 1u);
        EXPECT_TRUE(testing::ends_with_stop_bit(out, dec));
        return coded;
    }

private:
    void end_mb(CabacEncoder& enc, Recorder& all, unsigned a) {
        if (a + 1 == w_ * h_) return;  // finish codes the last end_of_slice_flag
        enc.terminate(0);
        all.terminate(0);
    }

    SliceSetup setup_;
    unsigned w_, h_;
    std::vector<MbInfo> infos_;
};

TEST(CabacMbWriter, RandomSlicesDecodeAndEstimatorFollows) {
    testing::Random rnd(2024);
    unsigned coded = 0;
    for (int round = 0; round < 12; ++round) {
        for (const SliceType t : {SliceType::I, SliceType::P, SliceType::B}) {
            const SliceSetup s{t, round % 2 == 1, rnd.uniform(0, 51)};
            SCOPED_TRACE("round " + std::to_string(round) + " slice type " + std::to_string(static_cast<int>(t)));
            CabacSlice slice(s, 6, 5);
            coded += slice.run(rnd);
        }
    }
    EXPECT_GT(coded, 200u);
}

// Bins of single elements.
std::vector<Bin> record_mvd(std::int32_t v, std::uint32_t sum) {
    Recorder r;
    cabac_mb::write_mvd(r, cabac_mb::MvdComponent::vertical, v, sum);
    return r.bins;
}

TEST(CabacMbWriter, MotionVectorDifferenceBins) {
    const auto eight = record_mvd(8, 0);
    ASSERT_EQ(eight.size(), 9u + 1u);  // nine prefix bins ending in 0, then the sign
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(eight[i].value, 1u);
    EXPECT_EQ(eight[8], (Bin{Op::decision, 47 + 6, 0}));
    EXPECT_EQ(eight[9].op, Op::bypass);
    const auto nine = record_mvd(-9, 0);
    ASSERT_EQ(nine.size(), 9u + 4u + 1u);  // nine ones, suffix 0 000, sign
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(nine[i], (Bin{Op::decision, i == 0 ? 47u : 47 + std::min(i + 2, 6u), 1}));
    for (unsigned i = 9; i < 13; ++i) EXPECT_EQ(nine[i], (Bin{Op::bypass, 0, 0}));
    EXPECT_EQ(nine[13], (Bin{Op::bypass, 0, 1}));
    EXPECT_EQ(record_mvd(0, 2)[0].ctx, 47u);
    EXPECT_EQ(record_mvd(0, 3)[0].ctx, 48u);
    EXPECT_EQ(record_mvd(0, 32)[0].ctx, 48u);
    EXPECT_EQ(record_mvd(0, 33)[0].ctx, 49u);
    EXPECT_EQ(record_mvd(0, 0).size(), 1u);
}

TEST(CabacMbWriter, CoefficientLevelBins) {
    for (const int mag : {14, 15}) {
        Recorder r;
        std::array<std::int16_t, 16> c{};
        c[0] = static_cast<std::int16_t>(mag);
        cabac_mb::write_residual(r, 2, c, 16, 0);
        // coded_block_flag, significant 1 + last 1, then the level.
        ASSERT_GE(r.bins.size(), 3u);
        std::vector<Bin> level(r.bins.begin() + 3, r.bins.end());
        const std::size_t ones = mag == 14 ? 13 : 14;
        ASSERT_EQ(level.size(), mag == 14 ? ones + 1 + 1 : ones + 1 + 1);  // ones, a 0 or suffix 0, sign
        for (std::size_t i = 0; i < ones; ++i) EXPECT_EQ(level[i].value, 1u) << i;
        EXPECT_EQ(level[0].ctx, 247u + 1);   // bin 0: no level coded yet
        EXPECT_EQ(level[1].ctx, 247u + 5);   // later bins: none greater than 1 yet
        EXPECT_EQ(level[ones].value, 0u);
        EXPECT_EQ(level[ones].op, mag == 14 ? Op::decision : Op::bypass);
        EXPECT_EQ(level.back().op, Op::bypass);
    }
    // An all-zero block is just coded_block_flag 0; category 5 writes nothing.
    Recorder z;
    cabac_mb::write_residual(z, 4, std::array<std::int16_t, 15>{}, 15, 3);
    EXPECT_EQ(z.bins, (std::vector<Bin>{{Op::decision, 101 + 3, 0}}));
    Recorder z5;
    cabac_mb::write_residual(z5, 5, std::array<std::int16_t, 64>{}, 64, 0);
    EXPECT_TRUE(z5.bins.empty());
}

TEST(CabacMbWriter, NonzeroMaskOfEveryBlockLength) {
    std::mt19937 gen(11);
    for (const unsigned count : {4u, 15u, 16u, 64u}) {
        for (int round = 0; round < 300; ++round) {
            std::array<std::int16_t, 64> c{};
            const int density = round % 4;  // none, sparse, half, all
            for (unsigned i = 0; i < count; ++i) {
                const bool set = density == 3 || (density != 0 && gen() % (density == 1 ? 8 : 2) == 0);
                if (set) c[i] = static_cast<std::int16_t>(gen() % 2 == 0 ? -1 - int(gen() % 3000) : 1 + int(gen() % 3000));
            }
            if (round % 5 == 0) c[count - 1] = -32768;  // the final position, in the overlapping group
            std::uint64_t want = 0;
            for (unsigned i = 0; i < count; ++i) want |= std::uint64_t{c[i] != 0} << i;
            ASSERT_EQ(cabac_mb::detail::nonzero_mask(std::span<const std::int16_t>(c.data(), count), count), want)
                << "count " << count << ", round " << round;
        }
    }
}

// A 4x4 block (category 2: significance contexts from 134, last from 195) whose only level sits
// at its final position: fifteen significance bins 0 and no last bin, which is implied; one
// position earlier it has both bins 1.
TEST(CabacMbWriter, LevelAtTheFinalPositionHasImpliedBins) {
    for (const unsigned at : {14u, 15u}) {
        Recorder r;
        std::array<std::int16_t, 16> c{};
        c[at] = 1;
        cabac_mb::write_residual(r, 2, c, 16, 0);
        std::vector<Bin> want{{Op::decision, 93, 1}};
        for (unsigned i = 0; i < at; ++i) want.push_back({Op::decision, 134 + i, 0});
        if (at == 14) {
            want.push_back({Op::decision, 134 + 14, 1});
            want.push_back({Op::decision, 195 + 14, 1});
        }
        want.push_back({Op::decision, 247 + 1, 0});  // coeff_abs_level_minus1 = 0
        want.push_back({Op::bypass, 0, 0});          // sign +
        EXPECT_EQ(r.bins, want) << "level at " << at;
    }
}

MbNeighbours alone(const MbInfo& cur, SliceType t) {
    MbNeighbours n;
    n.current = &cur;
    n.slice_type = t;
    return n;
}

TEST(CabacMbWriter, ElementsPresentByPattern) {
    // I_16x16 with both patterns 0 still codes mb_qp_delta and the DC block.
    testing::CodedMb m;
    m.code.kind = MbKind::I16x16;
    m.code.qp_delta = 0;
    testing::fill_info(m, true);
    Recorder r;
    cabac_mb::write_mb(r, alone(m.info, SliceType::I), m.code);
    // mb_type: 1, terminate 0, luma 0, chroma 0, two mode bins; chroma mode 0; qp delta 0; DC cbf 0.
    ASSERT_EQ(r.bins.size(), 6u + 1 + 1 + 1);
    EXPECT_EQ(r.bins[1].op, Op::terminate);
    EXPECT_EQ(r.bins[7], (Bin{Op::decision, 60, 0}));
    EXPECT_EQ(r.bins[8], (Bin{Op::decision, 85 + 3, 0}));  // absent neighbours of an intra macroblock count 1

    // An inter macroblock with pattern 0 ends after coded_block_pattern.
    testing::CodedMb p;
    p.code.kind = MbKind::PInter;
    testing::fill_info(p, true);
    Recorder rp;
    MbNeighbours np = alone(p.info, SliceType::P);
    np.transform_8x8_mode = true;
    cabac_mb::write_mb(rp, np, p.code);
    // mb_type 3 bins, mvd x and y zero (1 bin each), cbp 4 luma + 1 chroma.
    ASSERT_EQ(rp.bins.size(), 3u + 2 + 5);
    EXPECT_EQ(rp.bins.back().ctx, 77u);
}

TEST(CabacMbWriter, SecondPartitionReadsTheFirst) {
    testing::CodedMb m;
    m.code.kind = MbKind::PInter;
    m.code.part_mode = 1;  // 16x8
    m.code.mvd_l0[0] = {0, 40};
    m.code.mvd_l0[1] = {0, 0};
    testing::fill_info(m, true);
    MbInfo top;
    top.kind = MbKind::PInter;
    top.mvd_l0.fill({0, 0});
    MbNeighbours n = alone(m.info, SliceType::P);
    n.top = &top;
    Recorder r;
    cabac_mb::write_mb(r, n, m.code);
    // Partition 1's vertical bin 0: block 4 above holds 40, so the sum exceeds 32.
    std::vector<unsigned> vertical_first;
    for (const Bin& b : r.bins)
        if (b.op == Op::decision && b.ctx >= 47 && b.ctx <= 49) vertical_first.push_back(b.ctx);
    ASSERT_EQ(vertical_first.size(), 2u);
    EXPECT_EQ(vertical_first[0], 47u);
    EXPECT_EQ(vertical_first[1], 49u);
}

TEST(CabacMbWriter, DirectNeighbourContexts) {
    MbInfo direct;
    direct.kind = MbKind::BDirect;
    direct.cbp = 0x20;
    testing::CodedMb m;
    m.code.kind = MbKind::BInter;
    m.code.cbp = 0x10;
    m.code.chroma_dc[0][0] = 1;
    testing::fill_info(m, true);
    MbNeighbours n = alone(m.info, SliceType::B);
    n.left = &direct;
    Recorder r;
    cabac_mb::write_mb(r, n, m.code);
    EXPECT_EQ(r.bins[0].ctx, 27u);  // B_Direct_16x16 counts 0 for mb_type bin 0
    bool chroma_seen = false;
    for (const Bin& b : r.bins) {
        if (b.op == Op::decision && b.ctx >= 77 && b.ctx <= 80) {
            EXPECT_EQ(b.ctx, 77u + 1);  // but as a coded macroblock with chroma for the pattern
            chroma_seen = true;
        }
    }
    EXPECT_TRUE(chroma_seen);
}

TEST(CabacMbWriter, SignChangeLeavesTheEstimateAlone) {
    const CostTable costs = CostTable::make();
    const auto ctx = init_contexts(CabacInitTables::build().pb, 30);
    testing::Random rnd(5);
    for (int i = 0; i < 50; ++i) {
        testing::CodedMb m = testing::random_mb(rnd, SliceType::P, {});
        if (is_skip(m.code.kind)) continue;
        const MbNeighbours n = alone(m.info, SliceType::P);
        CabacEstimator a(costs, ctx), b(costs, ctx);
        cabac_mb::write_mb(a, n, m.code);
        for (auto& blk : m.code.luma4x4)
            for (auto& v : blk) v = static_cast<std::int16_t>(-v);
        for (auto& v : m.code.mvd_l0) v = {static_cast<std::int16_t>(-v.x), static_cast<std::int16_t>(-v.y)};
        cabac_mb::write_mb(b, n, m.code);
        EXPECT_EQ(a.bits(), b.bits());
        EXPECT_EQ(a.contexts(), b.contexts());
    }
}

}  // namespace
}  // namespace plenk::video::encode
