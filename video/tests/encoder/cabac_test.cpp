// The CABAC coder against a decoder written from the standard's decoding process, the context
// initialisation, the cost table and the estimator.

#include "encoder/cabac.hpp"

#include "cabac_reference.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace plenk::video::encode {
namespace {

using testing::RefContext;
using testing::RefDecoder;

enum class Op : std::uint8_t { decision, bypass, terminate0 };

struct Bin {
    Op op;
    unsigned ctx;
    unsigned value;
};

// Contexts that both the encoder's table and the standard's table initialise alike.
std::vector<unsigned> shared_contexts(SliceType t) {
    std::vector<unsigned> out;
    for (unsigned c = 0; c < CABAC_CONTEXTS; ++c) {
        if (c == CTX_TERMINATE || (c >= 277 && c <= 398) || (c >= 436 && c <= 459)) continue;
        if (t == SliceType::I && c >= 11 && c <= 59) continue;
        out.push_back(c);
    }
    return out;
}

// Random bins: mostly regular decisions, runs that follow or fight the context's most probable
// symbol, bypass bins and terminate bins of 0.
std::vector<Bin> random_bins(testing::Random& rnd, const std::vector<unsigned>& ctxs, std::size_t n) {
    std::vector<Bin> bins;
    bins.reserve(n);
    while (bins.size() < n) {
        const int kind = rnd.uniform(0, 99);
        if (kind < 70) {
            const unsigned ctx = ctxs[static_cast<std::size_t>(rnd.uniform(0, static_cast<int>(ctxs.size()) - 1))];
            const int run = rnd.uniform(1, 24);
            const int skew = rnd.uniform(0, 2);  // 0 random, 1 mostly ones, 2 mostly zeros
            for (int i = 0; i < run; ++i) {
                const unsigned v = skew == 0 ? rnd.uniform(0, 1) : (rnd.chance(90) ? (skew == 1 ? 1 : 0) : (skew == 1 ? 0 : 1));
                bins.push_back({Op::decision, ctx, v});
            }
        } else if (kind < 97) {
            const int run = rnd.uniform(1, 40);
            const bool ones = rnd.chance(30);  // long runs of ones make 0xFF bytes and carries
            for (int i = 0; i < run; ++i) bins.push_back({Op::bypass, 0, ones ? 1u : static_cast<unsigned>(rnd.uniform(0, 1))});
        } else {
            bins.push_back({Op::terminate0, CTX_TERMINATE, 0});
        }
    }
    return bins;
}

template <class Sink>
void feed(Sink& s, const std::vector<Bin>& bins) {
    for (const Bin& b : bins) {
        switch (b.op) {
        case Op::decision: s.decision(b.ctx, b.value); break;
        case Op::bypass: s.bypass(b.value); break;
        case Op::terminate0: s.terminate(0); break;
        }
    }
}

TEST(CabacEncoder, RandomBinsDecodeWithTheStandardProcess) {
    const CabacInitTables tables = CabacInitTables::build();
    testing::Random rnd(1234);
    std::size_t ff_bytes = 0;
    for (int round = 0; round < 60; ++round) {
        const SliceType type = round % 3 == 0 ? SliceType::I : SliceType::P;
        const int qp = rnd.uniform(-4, 55);  // clipped to 0..51 on both sides
        const unsigned set = type == SliceType::I ? 3 : 0;
        const auto ctxs = shared_contexts(type);
        const auto bins = random_bins(rnd, ctxs, static_cast<std::size_t>(rnd.uniform(1, 6000)));
        std::vector<std::uint8_t> header(static_cast<std::size_t>(rnd.uniform(0, 5)), 0xA5);

        CabacEncoder enc(header, init_contexts(tables.for_slice(type), qp));
        feed(enc, bins);
        const CabacContexts after = enc.contexts();
        const std::vector<std::uint8_t> out = std::move(enc).finish();
        ASSERT_GE(out.size(), header.size());
        ASSERT_TRUE(std::equal(header.begin(), header.end(), out.begin()));
        ff_bytes += static_cast<std::size_t>(std::count(out.begin() + static_cast<long>(header.size()), out.end(), 0xFF));

        std::array<RefContext, CABAC_CONTEXTS> ref{};
        for (const unsigned c : ctxs) ref[c] = testing::standard_context(set, c, qp);
        RefDecoder dec(out, header.size());
        for (std::size_t i = 0; i < bins.size(); ++i) {
            const Bin& b = bins[i];
            unsigned got = 0;
            switch (b.op) {
            case Op::decision: got = dec.decision(ref[b.ctx]); break;
            case Op::bypass: got = dec.bypass(); break;
            case Op::terminate0: got = dec.terminate(); break;
            }
            ASSERT_EQ(got, b.value) << "round " << round << " bin " << i;
        }
        ASSERT_EQ(dec.terminate(), 1u) << "end_of_slice_flag";
        EXPECT_TRUE(testing::ends_with_stop_bit(out, dec)) << "round " << round;
        for (const unsigned c : ctxs) ASSERT_EQ(after[c], ref[c].state * 2 + ref[c].mps) << "ctx " << c;
    }
    EXPECT_GT(ff_bytes, 0u) << "no 0xFF output byte was exercised";
}

// A slice of nothing but end_of_slice_flag, and one of only bypass ones (a run of 0xFF bytes
// held back until the end).
TEST(CabacEncoder, ShortSlicesEndWithTheStopBit) {
    const CabacInitTables tables = CabacInitTables::build();
    for (const std::size_t ones : {0u, 1u, 7u, 8u, 9u, 64u, 1000u}) {
        SCOPED_TRACE(ones);
        CabacEncoder enc({}, init_contexts(tables.pb, 26));
        for (std::size_t i = 0; i < ones; ++i) enc.bypass(1);
        const auto out = std::move(enc).finish();
        RefDecoder dec(out, 0);
        for (std::size_t i = 0; i < ones; ++i) ASSERT_EQ(dec.bypass(), 1u);
        EXPECT_EQ(dec.terminate(), 1u);
        EXPECT_TRUE(testing::ends_with_stop_bit(out, dec));
    }
}

TEST(CabacContexts, InitialisationRules) {
    const CabacInitTables t = CabacInitTables::build();
    for (const int qp : {0, 26, 51}) {
        const auto c = init_contexts(t.i, qp);
        for (unsigned ctx = 11; ctx <= 59; ++ctx) EXPECT_EQ(c[ctx], 124) << ctx;  // (0, 0)
        EXPECT_EQ(c[CTX_TERMINATE], 124);
        EXPECT_EQ(c[300], 124);
        EXPECT_EQ(c[459], 124);
        const auto p = init_contexts(t.pb, qp);
        for (const unsigned ctx : shared_contexts(SliceType::P)) {
            const RefContext r = testing::standard_context(0, ctx, qp);
            ASSERT_EQ(p[ctx], r.state * 2 + r.mps) << ctx;
        }
        for (const unsigned ctx : shared_contexts(SliceType::I)) {
            const RefContext r = testing::standard_context(3, ctx, qp);
            ASSERT_EQ(c[ctx], r.state * 2 + r.mps) << ctx;
        }
    }
    // A 10-bit slice at QP' 5 (QpBdOffset 12) initialises as SliceQPY 0.
    EXPECT_EQ(init_contexts(t.pb, 5 - 12), init_contexts(t.pb, 0));
    EXPECT_EQ(init_contexts(t.pb, 60), init_contexts(t.pb, 51));
}

TEST(CabacContexts, StateTransitionsAtTheEnds) {
    for (const std::uint8_t s : {124, 125, 126, 127}) {
        std::uint8_t st = s;
        update_context(st, s & 1);  // MPS
        EXPECT_EQ(st, s);
    }
    std::uint8_t zero0 = 0, zero1 = 1;
    update_context(zero0, 1);  // LPS at state 0 flips valMPS and stays at 0
    update_context(zero1, 0);
    EXPECT_EQ(zero0, 1);
    EXPECT_EQ(zero1, 0);
    std::uint8_t mid = 20 * 2 + 1;
    update_context(mid, 0);
    EXPECT_EQ(mid, TRANS_IDX_LPS[20] * 2 + 1);
}

TEST(CabacContexts, TransitionTableIsTheStateTransition) {
    for (unsigned state = 0; state < 128; ++state) {
        for (unsigned bin = 0; bin < 2; ++bin) {
            std::uint8_t want = static_cast<std::uint8_t>(state);
            update_context(want, bin);
            EXPECT_EQ(static_cast<unsigned>(next_state(static_cast<CabacState>(state), bin)), want)
                << "state " << state << " bin " << bin;
        }
    }
}

// Bins coded through a Block, in bypass groups and as bulk Exp-Golomb suffixes make the bytes
// and end states of the same bins coded one call at a time.
TEST(CabacEncoder, BlocksAndBypassGroupsCodeTheSameBytes) {
    const CabacInitTables tables = CabacInitTables::build();
    const auto ctxs = shared_contexts(SliceType::P);
    testing::Random rnd(4321);
    for (int round = 0; round < 40; ++round) {
        const auto start = init_contexts(tables.pb, rnd.uniform(0, 51));
        CabacEncoder one({}, start), grouped({}, start);
        for (int step = 0; step < 400; ++step) {
            const int kind = rnd.uniform(0, 3);
            if (kind == 0) {
                auto bins = random_bins(rnd, ctxs, static_cast<std::size_t>(rnd.uniform(1, 30)));
                std::erase_if(bins, [](const Bin& b) { return b.op == Op::terminate0; });
                feed(one, bins);
                auto block = grouped.block();
                for (const Bin& b : bins) {
                    if (b.op == Op::decision) block.decision(b.ctx, b.value);
                    if (b.op == Op::bypass) block.bypass(b.value);
                }
                continue;  // the block writes back as it ends, before any terminate bin below
            }
            if (kind == 1) {
                const unsigned count = static_cast<unsigned>(rnd.uniform(0, 8));
                const std::uint32_t bins = rnd.chance(30) ? (1u << count) - 1 : static_cast<std::uint32_t>(rnd.uniform(0, 255)) & ((1u << count) - 1);
                for (unsigned i = count; i-- > 0;) one.bypass((bins >> i) & 1);
                grouped.bypass_bins(bins, count);
            } else if (kind == 2) {
                // Small values, values of many prefix bins, and the 32-bit limit of k.
                const std::uint32_t value = rnd.chance(80) ? static_cast<std::uint32_t>(rnd.uniform(0, 70000))
                                                           : 0xFFFFFFFFu - static_cast<std::uint32_t>(rnd.uniform(0, 3));
                const std::uint32_t k = static_cast<std::uint32_t>(rnd.chance(90) ? rnd.uniform(0, 3) : rnd.uniform(28, 32));
                eg_bypass(one, value, k);
                if (rnd.chance(50)) {
                    grouped.exp_golomb_bypass(value, k);
                } else {
                    grouped.block().exp_golomb_bypass(value, k);
                }
            } else {
                one.terminate(0);
                grouped.terminate(0);
            }
        }
        ASSERT_EQ(one.contexts(), grouped.contexts()) << "round " << round;
        ASSERT_EQ(std::move(one).finish(), std::move(grouped).finish()) << "round " << round;
    }
}

TEST(CostTable, Examples) {
    const CostTable t = CostTable::make();
    const std::vector<std::array<std::uint32_t, 3>> examples{{0, 264, 248}, {10, 450, 129}, {62, 1454, 7}, {63, 1942, 2}};
    for (const auto& e : examples) {
        EXPECT_EQ(t[e[0]].lps, e[1]) << "state " << e[0];
        EXPECT_EQ(t[e[0]].mps, e[2]) << "state " << e[0];
    }
    for (unsigned s = 1; s < 63; ++s) {
        EXPECT_GE(t[s].lps, t[s - 1].lps);
        EXPECT_LE(t[s].mps, t[s - 1].mps);
    }
}

// The estimator fed the encoder's bins ends in the encoder's states with the cost of each bin
// in the state it was coded in.
TEST(CabacEstimator, TracksTheEncoderStatesAndPricesEveryBin) {
    const CabacInitTables tables = CabacInitTables::build();
    const CostTable costs = CostTable::make();
    testing::Random rnd(77);
    for (int round = 0; round < 20; ++round) {
        const auto start = init_contexts(tables.pb, rnd.uniform(0, 51));
        const auto bins = random_bins(rnd, shared_contexts(SliceType::P), 3000);
        CabacEncoder enc({}, start);
        CabacEstimator est(costs, start);
        feed(enc, bins);
        feed(est, bins);
        EXPECT_EQ(est.contexts(), enc.contexts());

        std::array<RefContext, CABAC_CONTEXTS> ref{};
        for (unsigned c = 0; c < CABAC_CONTEXTS; ++c) ref[c] = {static_cast<unsigned>(start[c] >> 1), static_cast<unsigned>(start[c] & 1)};
        std::uint64_t want = 0;
        for (const Bin& b : bins) {
            if (b.op == Op::bypass) {
                want += 256;
            } else if (b.op == Op::terminate0) {
                want += 2;
            } else {
                RefContext& r = ref[b.ctx];
                want += b.value == r.mps ? costs[r.state].mps : costs[r.state].lps;
                if (b.value != r.mps) {
                    if (r.state == 0) r.mps = 1 - r.mps;
                    r.state = TRANS_IDX_LPS[r.state];
                } else {
                    r.state = TRANS_IDX_MPS[r.state];
                }
            }
        }
        EXPECT_EQ(est.bits(), want);
        // The price tracks the real size: within a few percent over thousands of bins.
        const double real = 8.0 * static_cast<double>(std::move(enc).finish().size());
        EXPECT_NEAR(static_cast<double>(est.bits()) / 256.0, real, 0.05 * real + 16);
    }
}

TEST(CabacEstimator, ExpGolombSuffixPricedByItsLength) {
    const CostTable costs = CostTable::make();
    const CabacContexts ctx{};
    for (const auto& [value, k, bits] : std::vector<std::array<std::uint32_t, 3>>{
             {0, 0, 1}, {1, 0, 3}, {2, 0, 3}, {3, 0, 5}, {0, 3, 4}, {7, 3, 4}, {8, 3, 6}, {100000, 0, 33}}) {
        CabacEstimator e(costs, ctx);
        e.exp_golomb_bypass(value, k);
        EXPECT_EQ(e.bits(), 256u * bits) << value << " k " << k;
        // The encoder codes the same number of bypass bins.
        CabacEncoder enc({}, ctx);
        eg_bypass(enc, value, k);
        const auto out = std::move(enc).finish();
        RefDecoder d(out, 0);
        std::uint32_t v = 0, kk = k, n = 0;
        while (d.bypass() == 1) {
            v += 1u << kk;
            ++kk;
            ++n;
        }
        ++n;
        std::uint32_t suffix = 0;
        for (std::uint32_t i = 0; i < kk; ++i, ++n) suffix = (suffix << 1) | d.bypass();
        EXPECT_EQ(v + suffix, value);
        EXPECT_EQ(n, bits);
    }
}

}  // namespace
}  // namespace plenk::video::encode
