// Rate control: the QP of each mode, the learning of the bit model, the buffer model and the
// two-pass plan.

#include "encoder/ratecontrol.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plenk::video::encode {
namespace {

constexpr Pass SINGLE{};

Pass first_pass() {
    Pass p;
    p.kind = Pass::Kind::First;
    return p;
}

TEST(RateControlTest, ConstantQpAndCrfGiveTheirClassOffsets) {
    struct Case {
        RateControlMode mode;
        std::uint8_t bit_depth;
        double i, p, b;
    };
    const Case cases[] = {
        {Cqp{50}, 8, 50, 50, 51},
        {Cqp{51}, 8, 51, 51, 51},
        {Cqp{70}, 8, 51, 51, 51},
        {Crf{23.0f}, 8, 21.0, 23.0, 24.5},
        {Crf{0.0f}, 8, 0.0, 0.0, 1.5},
        {Crf{-12.0f}, 10, -12.0, -12.0, -10.5},
        {Crf{60.0f}, 8, 49.0, 51.0, 51.0},
        {Crf{-3.0f}, 8, 0.0, 0.0, 1.5},
    };
    for (const Case& c : cases) {
        RateControl rc(c.mode, SINGLE, 30.0, c.bit_depth);
        EXPECT_EQ(rc.frame_qp(SliceType::I, 0, 1000), c.i);
        EXPECT_EQ(rc.frame_qp(SliceType::P, 1, 1000), c.p);
        EXPECT_EQ(rc.frame_qp(SliceType::B, 2, 1000), c.b);
        // Neither mode learns: the same answers after updates.
        rc.update(SliceType::P, 123456, c.p, 1000);
        EXPECT_EQ(rc.frame_qp(SliceType::P, 3, 50), c.p);
    }
}

TEST(RateControlTest, BitModelLearnsWithFallingWeightsAndUnseenClassesFollowTheRatios) {
    RateControl rc(Cbr{1000}, SINGLE, 25.0, 8);
    // qp 12 is qscale 0.85: sample = 0.85 x bits / complexity.
    rc.update(SliceType::P, 1000, 12.0, 100.0);
    EXPECT_DOUBLE_EQ(rc.coef[1], 8.5);
    EXPECT_DOUBLE_EQ(rc.coef[0], 8.5 * 1.2);
    EXPECT_DOUBLE_EQ(rc.coef[2], 8.5 * 0.85);
    rc.update(SliceType::P, 2000, 12.0, 100.0);  // sample 17, weight 0.5
    EXPECT_DOUBLE_EQ(rc.coef[1], 0.5 * 8.5 + 0.5 * 17.0);
    const double second = rc.coef[1];
    rc.update(SliceType::P, 0, 12.0, 100.0);  // sample 0, weight 0.35 from now on
    EXPECT_DOUBLE_EQ(rc.coef[1], 0.65 * second);
    rc.update(SliceType::P, 0, 12.0, 100.0);
    EXPECT_DOUBLE_EQ(rc.coef[1], 0.65 * 0.65 * second);
    // The I class learned nothing yet and still follows P; B as well.
    EXPECT_DOUBLE_EQ(rc.coef[0], rc.coef[1] * 1.2);
    rc.update(SliceType::I, 1000, 12.0, 0.5);  // complexity raised to 1
    EXPECT_DOUBLE_EQ(rc.coef[0], 850.0);
    EXPECT_DOUBLE_EQ(rc.coef[2], 850.0 * 0.85 / 1.2);
    EXPECT_EQ(rc.frames_done, 5u);
    EXPECT_EQ(rc.count_pb, 4u);
    EXPECT_DOUBLE_EQ(rc.total_bits, 4000.0);
}

TEST(RateControlTest, BitrateQpStaysWithinOneAndFiftyOne) {
    struct Case {
        std::uint32_t kbps;
        double complexity;
    };
    const Case cases[] = {{4294967295u, 1.0}, {1, 1e12}, {100000, std::nan("")}, {1, 1e-9}, {5000, 40000}};
    for (const Case& c : cases) {
        RateControl rc(Vbr{c.kbps, c.kbps}, first_pass(), 30.0, 8);
        for (int i = 0; i < 40; ++i) {
            const SliceType t = i == 0 ? SliceType::I : SliceType::P;
            const double qp = rc.frame_qp(t, static_cast<std::size_t>(i), c.complexity);
            EXPECT_GE(qp, 1.0);
            EXPECT_LE(qp, 51.0);
            rc.update(t, static_cast<std::uint64_t>(i) * 99991 % 400000, qp, c.complexity);
        }
    }
}

TEST(RateControlTest, BitrateFirstPictureUsesTheWarmUpWindow) {
    // n = 0: e = 1 and w = W = fps, so rf = (term + avg W) / ((1 + W) rate); a P picture of
    // complexity c has term = avg = c^0.6 x 1.4 and qscale = c^0.4 x c^0.6 x 1.4 / rate.
    RateControl rc(Cbr{2000}, first_pass(), 25.0, 8);
    const double c = 5000.0, rate = 2000.0 * 1000.0 / 25.0;
    const double expected = std::clamp(qscale_to_qp(c * 1.4 / rate), 1.0, 51.0);
    EXPECT_NEAR(rc.frame_qp(SliceType::P, 0, c), expected, 1e-9);
}

TEST(RateControlTest, BufferModelRaisesTheQpByHalfStepsWhenTheBufferIsEmpty) {
    // The same coded history with and without a buffer model (a first pass has none).
    RateControl with(Vbr{1000, 1000}, SINGLE, 25.0, 8);
    RateControl without(Vbr{1000, 1000}, first_pass(), 25.0, 8);
    for (RateControl* rc : {&with, &without}) {
        rc->frame_qp(SliceType::I, 0, 5000);
        rc->update(SliceType::I, 50'000'000, 20.0, 5000);  // far beyond the 2 Mbit buffer
    }
    EXPECT_EQ(with.vbv_fill, 0.0);
    for (double c : {10.0, 5000.0, 1e7}) {
        double expected = without.frame_qp(SliceType::I, 1, c);
        for (int step = 0; step < 60 && expected < 51.0; ++step) expected += 0.5;
        EXPECT_EQ(with.frame_qp(SliceType::I, 1, c), expected) << c;
    }
    // A class whose coefficient is 0 is predicted at 0 bits and not raised.
    for (RateControl* rc : {&with, &without}) rc->update(SliceType::P, 0, 20.0, 5000);
    EXPECT_EQ(with.coef[1], 0.0);
    EXPECT_EQ(with.frame_qp(SliceType::P, 2, 5000), without.frame_qp(SliceType::P, 2, 5000));
}

std::vector<FrameStat> first_pass_records(std::size_t n) {
    std::vector<FrameStat> s;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t type = i % 10 == 0 ? 2 : 0;
        s.push_back(FrameStat{qp_to_qscale(26.0 + static_cast<double>(i % 3)),
                              (type == 2 ? 400000u : 60000u) + 1000u * (i % 7), 1000.0, type});
    }
    return s;
}

TEST(RateControlTest, TwoPassPlanMeetsTheTargetAndKeepsQscalesInRange) {
    const auto stats = first_pass_records(50);
    for (std::uint32_t kbps : {500u, 3000u, 20000u}) {
        const TwoPassPlan plan = RateControl::plan_two_pass(stats, 25.0, kbps);
        const double target = 50.0 * kbps * 1000.0 / 25.0;
        EXPECT_NEAR(plan.plan_total, target, target * 1e-9) << kbps;
        ASSERT_EQ(plan.plan_rest.size(), 51u);
        EXPECT_EQ(plan.plan_rest[50], 0.0);
        EXPECT_NEAR(plan.plan_rest[0], plan.plan_total, plan.plan_total * 1e-12);
        for (double q : plan.plan_qscale) {
            EXPECT_GE(q, 0.2125);
            EXPECT_LE(q, 76.93321779309638);
        }
        // I records get the smaller rate factor.
        EXPECT_LT(plan.plan_qscale[0] / std::pow(400000 * stats[0].qscale, 0.4),
                  plan.plan_qscale[1] / std::pow(61000 * stats[1].qscale, 0.4));
    }
    // A target beyond reach pins every qscale to QP 0.
    const TwoPassPlan huge = RateControl::plan_two_pass(stats, 25.0, 4000000000u);
    for (double q : huge.plan_qscale) EXPECT_EQ(q, 0.2125);
}

TEST(RateControlTest, SecondPassBeyondItsRecordsUsesTheLastEntry) {
    Pass second;
    second.kind = Pass::Kind::Second;
    second.stats = first_pass_records(12);
    second.fps = 25.0;
    RateControl a(Cbr{2000}, second, 25.0, 8);
    RateControl b(Cbr{2000}, second, 25.0, 8);
    EXPECT_EQ(a.frame_qp(SliceType::P, 11, 1000), b.frame_qp(SliceType::P, 40, 1000));
    EXPECT_NE(a.pending.front(), 0.0);
    // Each update moves one pending prediction into the planned total.
    const double front = a.pending.front();
    a.update(SliceType::P, 50000, 26.0, 1000);
    EXPECT_TRUE(a.pending.empty());
    EXPECT_DOUBLE_EQ(a.planned_done, front);
    EXPECT_GT(a.vbv_size, 0.0);
}

}  // namespace
}  // namespace plenk::video::encode
