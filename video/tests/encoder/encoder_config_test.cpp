// Encoder creation: every settings check in its order, the effective values, the slice count
// and the level; the error texts.

#include "plenk_video/h264/encoder.hpp"

#include "../pinned_cpus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <sched.h>

namespace plenk::video::encode {
namespace {

struct ConfigCase {
    const char* name;
    std::uint32_t width, height, fps_num, fps_den;
    std::function<void(EncoderConfig&)> change;
    std::string error;  // debug form of the refusal, empty when the encoder is built
    std::function<void(const Encoder&)> check;
};

Pass second_pass(std::vector<FrameStat> stats, double fps) {
    Pass p;
    p.kind = Pass::Kind::Second;
    p.stats = std::move(stats);
    p.fps = fps;
    return p;
}

TEST(EncoderConfigTest, ChecksRunInOrderAndEffectiveValuesFollow) {
    const auto none = [](EncoderConfig&) {};
    const std::vector<ConfigCase> cases = {
        {"defaults 1080p30", 1920, 1080, 30, 1, none, "",
         [](const Encoder& e) {
             EXPECT_EQ(e.config().keyint, 250u);
             EXPECT_EQ(e.config().bframes, 2);
             EXPECT_EQ(e.max_ref_pics(), 2u);
             EXPECT_EQ(e.config().profile, Profile::High);
             EXPECT_EQ(std::get<Crf>(e.config().rate_control).value, 23.0f);
             EXPECT_EQ(e.level_idc(), 40);
             const auto avcc = e.avcc();
             ASSERT_GE(avcc.size(), 4u);
             EXPECT_EQ(avcc[1], 100);  // High
             EXPECT_EQ(avcc[3], 40);
         }},
        {"odd width", 1921, 1080, 30, 1, none, "InvalidDimensions(1921, 1080)", {}},
        {"too wide", 16386, 1080, 30, 1, none, "InvalidDimensions(16386, 1080)", {}},
        {"zero height", 640, 0, 30, 1, none, "InvalidDimensions(640, 0)", {}},
        {"largest size beyond every level", 16384, 16384, 30, 1, none,
         "InvalidConfig(\"configuration exceeds H.264 level 6.2 limits\")", {}},
        {"zero denominator", 1920, 1080, 30, 0, none, "InvalidFrameRate(30, 0)", {}},
        {"size before rate", 1921, 1080, 30, 0, none, "InvalidDimensions(1921, 1080)", {}},
        {"bframes 4", 640, 480, 30, 1, [](EncoderConfig& c) { c.bframes = 4; }, "InvalidConfig(\"bframes must be 0..=3\")",
         {}},
        {"baseline drops bframes", 640, 480, 30, 1,
         [](EncoderConfig& c) {
             c.bframes = 3;
             c.profile = Profile::Baseline;
         },
         "",
         [](const Encoder& e) {
             EXPECT_EQ(e.config().bframes, 0);
             EXPECT_EQ(e.max_ref_pics(), 1u);
             EXPECT_EQ(e.avcc()[1], 66);
         }},
        {"10 bits at High", 640, 480, 30, 1, [](EncoderConfig& c) { c.bit_depth = 10; },
         "InvalidConfig(\"bit depth 10 needs the High 10 profile\")", {}},
        {"11 bits", 640, 480, 30, 1,
         [](EncoderConfig& c) {
             c.bit_depth = 11;
             c.profile = Profile::High10;
         },
         "InvalidConfig(\"bit depth 11 is not supported (8 to 10)\")", {}},
        {"bframes before depth", 640, 480, 30, 1,
         [](EncoderConfig& c) {
             c.bit_depth = 11;
             c.bframes = 9;
         },
         "InvalidConfig(\"bframes must be 0..=3\")", {}},
        {"9 bits at High 10", 640, 480, 30, 1,
         [](EncoderConfig& c) {
             c.bit_depth = 9;
             c.profile = Profile::High10;
         },
         "", [](const Encoder& e) { EXPECT_EQ(e.avcc()[1], 110); }},
        {"intra only", 640, 480, 30, 1, [](EncoderConfig& c) { c.intra_only = true; }, "",
         [](const Encoder& e) {
             EXPECT_EQ(e.config().keyint, 1u);
             EXPECT_EQ(e.config().bframes, 0);
             EXPECT_EQ(e.max_ref_pics(), 0u);
         }},
        {"keyint 0 counts as 1", 640, 480, 30, 1, [](EncoderConfig& c) { c.keyint = 0; }, "",
         [](const Encoder& e) { EXPECT_EQ(e.config().keyint, 1u); }},
        {"vbr maximum below target", 640, 480, 30, 1, [](EncoderConfig& c) { c.rate_control = Vbr{5000, 4000}; },
         "InvalidConfig(\"VBR maximum bitrate must be at least the non-zero target bitrate\")", {}},
        {"vbr buffer too large", 640, 480, 30, 1, [](EncoderConfig& c) { c.rate_control = Vbr{5000, 2147483648u}; },
         "InvalidConfig(\"VBR buffer rate exceeds the supported integer range\")", {}},
        {"vbr buffer large in a first pass", 640, 480, 30, 1,
         [](EncoderConfig& c) {
             c.rate_control = Vbr{5000, 2147483648u};
             c.pass.kind = Pass::Kind::First;
         },
         "InvalidConfig(\"configuration exceeds H.264 level 6.2 limits\")", {}},
        {"zero bitrate", 640, 480, 30, 1, [](EncoderConfig& c) { c.rate_control = Cbr{0}; },
         "InvalidConfig(\"bitrate must be non-zero\")", {}},
        {"zero vbr bitrate", 640, 480, 30, 1, [](EncoderConfig& c) { c.rate_control = Vbr{0, 0}; },
         "InvalidConfig(\"bitrate must be non-zero\")", {}},
        {"crf nan", 640, 480, 30, 1, [](EncoderConfig& c) { c.rate_control = Crf{std::nanf("")}; },
         "InvalidConfig(\"CRF must be finite\")", {}},
        {"crf infinite", 640, 480, 30, 1,
         [](EncoderConfig& c) { c.rate_control = Crf{std::numeric_limits<float>::infinity()}; },
         "InvalidConfig(\"CRF must be finite\")", {}},
        {"cqp capped", 640, 480, 30, 1, [](EncoderConfig& c) { c.rate_control = Cqp{70}; }, "",
         [](const Encoder& e) { EXPECT_EQ(std::get<Cqp>(e.config().rate_control).qp, 51); }},
        {"second pass without records", 640, 480, 30, 1,
         [](EncoderConfig& c) { c.pass = second_pass({}, 30.0); },
         "InvalidConfig(\"second pass needs non-empty first-pass statistics with a positive fps and valid frame "
         "qscales\")",
         {}},
        {"second pass with a bad qscale", 640, 480, 30, 1,
         [](EncoderConfig& c) { c.pass = second_pass({FrameStat{0.0, 1000, 1.0, 2}}, 30.0); },
         "InvalidConfig(\"second pass needs non-empty first-pass statistics with a positive fps and valid frame "
         "qscales\")",
         {}},
        {"second pass checked in constant QP too", 640, 480, 30, 1,
         [](EncoderConfig& c) {
             c.rate_control = Cqp{20};
             c.pass = second_pass({FrameStat{1.0, 1000, 1.0, 2}}, 25.0);
         },
         "InvalidConfig(\"second-pass frame rate must match the first pass\")", {}},
        {"second pass with matching rate", 640, 480, 30000, 1001,
         [](EncoderConfig& c) {
             c.rate_control = Cbr{2000};
             c.pass = second_pass({FrameStat{1.0, 1000, 1.0, 2}, FrameStat{2.0, 500, 1.0, 0}}, 30000.0 / 1001.0);
         },
         "", {}},
        {"explicit slices capped by the rows", 1280, 720, 30, 1, [](EncoderConfig& c) { c.slices = 100; }, "",
         [](const Encoder& e) { EXPECT_EQ(e.slice_count(), 45u); }},
        {"slices from 8 threads", 1920, 1080, 30, 1, [](EncoderConfig& c) { c.threads = 8; }, "",
         [](const Encoder& e) { EXPECT_EQ(e.slice_count(), 8u); }},
        {"slices from 32 threads", 1920, 1080, 30, 1, [](EncoderConfig& c) { c.threads = 32; }, "",
         [](const Encoder& e) { EXPECT_EQ(e.slice_count(), 17u); }},
        {"picked 3.1", 1280, 720, 30, 1, none, "", [](const Encoder& e) { EXPECT_EQ(e.level_idc(), 31); }},
        {"configured 4.0 raises 3.1", 1280, 720, 30, 1, [](EncoderConfig& c) { c.level = 40; }, "",
         [](const Encoder& e) { EXPECT_EQ(e.level_idc(), 40); }},
        {"configured 45 is no level", 1280, 720, 30, 1, [](EncoderConfig& c) { c.level = 45; }, "",
         [](const Encoder& e) { EXPECT_EQ(e.level_idc(), 31); }},
        {"configured 3.0 keeps 4.0", 1920, 1080, 30, 1, [](EncoderConfig& c) { c.level = 30; }, "",
         [](const Encoder& e) { EXPECT_EQ(e.level_idc(), 40); }},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderConfig config = EncoderConfig::make(c.width, c.height, c.fps_num, c.fps_den);
        config.threads = config.threads == 0 ? 2 : config.threads;
        c.change(config);
        const auto encoder = Encoder::make(std::move(config));
        if (!c.error.empty()) {
            ASSERT_FALSE(encoder.has_value());
            EXPECT_EQ(encoder.error().debug(), c.error);
        } else {
            ASSERT_TRUE(encoder.has_value()) << encoder.error().message();
            if (c.check) c.check(*encoder);
        }
    }
}

TEST(EncoderConfigTest, ThreadsFollowTheCpusTheCreatingThreadMayRunOn) {
    // This thread pinned to two of its CPUs: an encoder left to choose codes 1080p in two
    // slices; with the mask restored it takes as many as the CPUs then allowed (at most 17).
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "this thread may run on one CPU only";
    const auto pinned =
        video::testing::made_on_cpus(all, 2, [] { return Encoder::make(EncoderConfig::make(1920, 1080, 30, 1)); });
    ASSERT_TRUE(pinned.has_value()) << pinned.error().message();
    EXPECT_EQ(pinned->slice_count(), 2u);
    const auto free = Encoder::make(EncoderConfig::make(1920, 1080, 30, 1));
    ASSERT_TRUE(free.has_value()) << free.error().message();
    EXPECT_EQ(free->slice_count(), std::min<std::size_t>(17, static_cast<std::size_t>(CPU_COUNT(&all))));
}

TEST(EncoderConfigTest, ErrorTexts) {
    EXPECT_EQ(Error::invalid_dimensions(1921, 1080).message(),
              "invalid dimensions 1921x1080 (must be even, non-zero, and at most 16384x16384)");
    EXPECT_EQ(Error::invalid_frame_rate(30, 0).message(), "invalid frame rate 30/0");
    EXPECT_EQ(Error::invalid_config("bframes must be 0..=3").message(), "invalid configuration: bframes must be 0..=3");
    EXPECT_EQ(Error::bad_frame().message(), "input frame planes too small for the configured size");
    EXPECT_EQ(Error::bad_timestamp().message(),
              "presentation times must increase by a constant interval when B-frames are enabled");
    EXPECT_EQ(Error::deep_input().message(), "a 16-bit input frame needs an encoder configured with bit_depth above 8");
    EXPECT_EQ(Error::bad_timestamp().debug(), "BadTimestamp");
}

TEST(EncoderConfigTest, CrfLevelBitrate) {
    EXPECT_EQ(crf_level_kbps(120, 68, 23.0f, 0.0f, 30.0), 13190u);
    // Clamped to [min, 51]; a non-finite factor counts as 23.
    EXPECT_EQ(crf_level_kbps(120, 68, -30.0f, 0.0f, 30.0), crf_level_kbps(120, 68, 0.0f, 0.0f, 30.0));
    EXPECT_EQ(crf_level_kbps(120, 68, 90.0f, 0.0f, 30.0), crf_level_kbps(120, 68, 51.0f, 0.0f, 30.0));
    EXPECT_EQ(crf_level_kbps(120, 68, std::nanf(""), 0.0f, 30.0), 13190u);
    EXPECT_EQ(crf_level_kbps(1024, 1024, -12.0f, -12.0f, 1e9), 4294967295u);
}

}  // namespace
}  // namespace plenk::video::encode
