// The CABAC decoding engine: context initialisation, engine start, the mb_type descriptor
// tables, and bins written by the encoder's arithmetic coder decoding back unchanged.

#include "encoder/cabac.hpp"
#include "h264/decode/cabac.hpp"
#include "h264/decode/frame.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plenk::video::h264::decode {
namespace {

const std::vector<std::uint8_t> ZEROS(8, 0);

TEST(CabacInit, ClipsSliceQpAndMapsPreCtxState) {
    const auto at = [](std::int32_t qp) { return Cabac::create(ZEROS, 0, qp, 1).value().contexts; };
    EXPECT_EQ(at(-5), at(0));
    EXPECT_EQ(at(60), at(51));
    EXPECT_NE(at(0), at(51));
    // end_of_slice_flag's cell is (0, 0): preCtxState 1, pStateIdx 62, valMPS 0.
    EXPECT_EQ(at(26)[276], 124);
    // mb_qp_delta ctxIdx 60: (m, n) = (0, 41): preCtxState 41 gives (63 - 41) << 1.
    EXPECT_EQ(at(26)[60], (63 - 41) << 1);
    // ctxIdx 61 (0, 63): preCtxState 63 is state 0; ctxIdx 0 (20, -15) at qp 26: (520 >> 4) - 15 = 17.
    EXPECT_EQ(at(26)[61], 0);
    EXPECT_EQ(at(26)[0], (63 - 17) << 1);
}

TEST(CabacInit, NegativeProductShiftsTowardMinusInfinity) {
    // Some pair with a negative m: its state must follow floor((m * qp) / 16).
    for (std::size_t i = 0; i < 1024; ++i) {
        const CabacInitMn mn = CABAC_INIT_MN[0][i];
        if (mn.m >= 0 || (mn.m * 7) % 16 == 0) continue;
        const std::int32_t floor_div = (mn.m * 7 - 15) / 16;
        const std::int32_t pre = std::clamp(floor_div + mn.n, 1, 126);
        const std::uint8_t want = static_cast<std::uint8_t>(pre <= 63 ? (63 - pre) << 1 : ((pre - 64) << 1) | 1);
        EXPECT_EQ(Cabac::create(ZEROS, 0, 7, 0).value().contexts[i], want) << i;
        return;
    }
    FAIL() << "no pair with a negative m";
}

TEST(CabacInit, RefusesOffset510And511) {
    const std::vector<std::uint8_t> bad = {0xFF, 0x00, 0x00, 0x00}, ok = {0xFE, 0xFF, 0xFF, 0xFF};
    const auto r = Cabac::create(bad, 0, 26, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: invalid CABAC offset at init");
    EXPECT_TRUE(Cabac::create(ok, 0, 26, 3));
    // Missing bytes read as zero; the start is the byte holding bit_pos.
    EXPECT_TRUE(Cabac::create({}, 0, 26, 3));
    const std::vector<std::uint8_t> late = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(Cabac::create(late, 16, 26, 3));
    EXPECT_FALSE(Cabac::create(late, 9, 26, 3));
}

TEST(CabacMbTypes, IntraAndBTables) {
    using mbtypes::MbTypeInfo;
    EXPECT_EQ(mbtypes::intra_mb_type(0), (MbTypeInfo{0, 0, MB_I4x4, 0, 0, {0, 0}}));
    EXPECT_EQ(mbtypes::intra_mb_type(13), (MbTypeInfo{0, 0, MB_I16x16, 0, 15, {0, 0}}));
    EXPECT_EQ(mbtypes::intra_mb_type(24), (MbTypeInfo{0, 0, MB_I16x16, 3, 0x2F, {0, 0}}));
    EXPECT_EQ(mbtypes::intra_mb_type(6), (MbTypeInfo{0, 0, MB_I16x16, 1, 0x10, {0, 0}}));
    EXPECT_EQ(mbtypes::intra_mb_type(25), (MbTypeInfo{0, 0, MB_IPCM, 0, 0, {0, 0}}));
    EXPECT_FALSE(mbtypes::intra_mb_type(26));
    EXPECT_EQ(mbtypes::b_mb_type(0), (MbTypeInfo{0, 0, MB_B_DIRECT, 0, 0, {3, 3}}));
    EXPECT_EQ(mbtypes::b_mb_type(2), (MbTypeInfo{0, 0, MB_INTER, 0, 0, {2, 2}}));
    EXPECT_EQ(mbtypes::b_mb_type(4), (MbTypeInfo{0, 1, MB_INTER, 0, 0, {1, 1}}));
    EXPECT_EQ(mbtypes::b_mb_type(11), (MbTypeInfo{0, 2, MB_INTER, 0, 0, {2, 1}}));
    EXPECT_EQ(mbtypes::b_mb_type(21), (MbTypeInfo{0, 2, MB_INTER, 0, 0, {3, 3}}));
    EXPECT_EQ(mbtypes::b_mb_type(22), (MbTypeInfo{0, 3, MB_INTER, 0, 0, {0, 0}}));
    EXPECT_FALSE(mbtypes::b_mb_type(23));
}

TEST(CabacNextState, MatchesTransitionTables) {
    for (unsigned s = 0; s < 64; ++s) {
        for (unsigned mps = 0; mps < 2; ++mps) {
            const unsigned state = s * 2 + mps;
            EXPECT_EQ(NEXT_STATE[state * 2], TRANS_IDX_MPS[s] * 2 + mps);
            EXPECT_EQ(NEXT_STATE[state * 2 + 1], TRANS_IDX_LPS[s] * 2 + (s == 0 ? 1 - mps : mps));
        }
    }
    EXPECT_EQ(NEXT_STATE[127 * 2], 127);
}

TEST(CabacLpsRange, MatchesRangeTableForEveryRangeAndState) {
    for (unsigned range = 256; range <= 510; ++range) {
        for (unsigned state = 0; state < 128; ++state) {
            ASSERT_EQ(LPS_RANGE[(range & 0xC0u) * 2 + state], RANGE_TAB_LPS[state >> 1][(range >> 6) & 3])
                << "range " << range << " state " << state;
        }
    }
}

// Random decisions, bypass bins and terminate bins written by the encoder decode to the same
// bins (every other bypass bin read as a sign), over contexts both sides initialise alike.
TEST(CabacEngine, DecodesWhatTheEncoderWrote) {
    const auto tables = encode::CabacInitTables::build();
    std::mt19937 rng(12);
    for (const int qp : {0, 12, 26, 40, 51}) {
        const auto enc_ctx = encode::init_contexts(tables.pb, qp);
        const Cabac fresh = Cabac::create(ZEROS, 0, qp, 0).value();
        std::vector<unsigned> usable;
        for (unsigned i = 0; i < encode::CABAC_CONTEXTS; ++i) {
            // 276 is the terminate bin; 277-398 and 436-459 are contexts the encoder never codes.
            if ((i >= 276 && i <= 398) || i >= 436) continue;
            ASSERT_EQ(enc_ctx[i], fresh.contexts[i]) << "ctxIdx " << i << " qp " << qp;
            usable.push_back(i);
        }
        for (int round = 0; round < 20; ++round) {
            struct Bin {
                unsigned kind, ctx, value;
            };
            std::vector<Bin> bins;
            encode::CabacEncoder enc({}, enc_ctx);
            const unsigned n = 1 + rng() % 4000;
            // Skewed bins so that contexts reach their extreme states as well.
            const unsigned bias = rng() % 64;
            for (unsigned i = 0; i < n; ++i) {
                const unsigned kind = rng() % 16 == 0 ? 1 : rng() % 97 == 0 ? 2 : 0;
                const unsigned ctx = usable[rng() % std::min<std::size_t>(usable.size(), 1 + rng() % 40)];
                const unsigned value = kind == 2 ? 0 : (rng() % 64 < bias ? 1u : 0u);
                bins.push_back({kind, ctx, value});
                if (kind == 0) enc.decision(ctx, value);
                else if (kind == 1) enc.bypass(value);
                else enc.terminate(value);
            }
            const encode::CabacContexts final_ctx = enc.contexts();
            const std::vector<std::uint8_t> data = std::move(enc).finish();
            Cabac dec = Cabac::create(data, 0, qp, 0).value();
            for (std::size_t i = 0; i < bins.size(); ++i) {
                const Bin& b = bins[i];
                if (b.kind == 1 && i % 2 == 1) {
                    // Every other bypass bin read as a sign.
                    const auto mag = static_cast<std::int32_t>(1 + i % 300);
                    ASSERT_EQ(dec.bypass_sign(mag), b.value ? -mag : mag) << "sign bin " << i << " qp " << qp;
                    continue;
                }
                const unsigned got = b.kind == 0 ? dec.decision(b.ctx) : b.kind == 1 ? dec.bypass() : dec.terminate();
                ASSERT_EQ(got, b.value) << "bin " << i << " of " << bins.size() << " qp " << qp;
            }
            EXPECT_EQ(dec.terminate(), 1u);
            EXPECT_LE(dec.bit_position(), data.size() * 8);
            for (unsigned ctx : usable) ASSERT_EQ(dec.contexts[ctx], final_ctx[ctx]) << ctx;
        }
    }
}

// Runs of 0 to 16 bypass bins between decisions, written one at a time, read back as one
// number each: the same bins, and the engine in the same place afterwards.
TEST(CabacEngine, GroupedBypassBinsMatchSingleOnes) {
    const auto tables = encode::CabacInitTables::build();
    std::mt19937 rng(31);
    const int qp = 26;
    const auto enc_ctx = encode::init_contexts(tables.pb, qp);
    for (int round = 0; round < 20; ++round) {
        struct Run {
            unsigned ctx, decision, count;
            std::uint32_t bins;
        };
        std::vector<Run> runs;
        encode::CabacEncoder enc({}, enc_ctx);
        for (unsigned i = 0, n = 1 + rng() % 600; i < n; ++i) {
            Run r{static_cast<unsigned>(rng() % 40), rng() % 3 == 0 ? 1u : 0u, static_cast<unsigned>(rng() % 17), 0};
            // Mostly ones or mostly zeros in some runs, so the quotient reaches both ends.
            const unsigned mode = rng() % 3;
            for (unsigned b = 0; b < r.count; ++b) {
                const unsigned bin = mode == 0 ? rng() % 2 : mode == 1 ? (rng() % 8 != 0) : (rng() % 8 == 0);
                r.bins = (r.bins << 1) | bin;
            }
            enc.decision(r.ctx, r.decision);
            for (unsigned b = r.count; b-- > 0;) enc.bypass((r.bins >> b) & 1u);
            runs.push_back(r);
        }
        const std::vector<std::uint8_t> data = std::move(enc).finish();
        Cabac dec = Cabac::create(data, 0, qp, 0).value();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            ASSERT_EQ(dec.decision(runs[i].ctx), runs[i].decision) << "run " << i;
            ASSERT_EQ(dec.bypass_bits(runs[i].count), runs[i].bins) << "run " << i << ", " << runs[i].count << " bins";
        }
        EXPECT_EQ(dec.terminate(), 1u);
        EXPECT_LE(dec.bit_position(), data.size() * 8);
    }
}

}  // namespace
}  // namespace plenk::video::h264::decode
