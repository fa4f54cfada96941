// The preview's clock over sessions of bundles made by ffmpeg, on a headless
// GPU context, driven with a fake input clock.

#include "orvo_ui/playback/playback.hpp"

#include "clip/clip_fixture.hpp"

#include <gtest/gtest.h>

namespace orvo::ui::playback {
namespace {

using clip::testing::Bundle;
using core::testing::sec;

class Clock : public ::testing::Test {
protected:
    void TearDown() override {
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    clip::Clip& open(const core::Manifest& m) {
        clip::testing::ten_fps_bundle(b, int(m.duration.to_seconds()), m);
        EXPECT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
        return *session;
    }
    // Starts playing at input time `at`.
    void play(clip::Clip& c, double at) {
        p.advance(c, nullptr, at);
        ASSERT_TRUE(p.transport(c, true, 0, nullptr).has_value());
        ASSERT_TRUE(p.playing);
    }
    Bundle b;
    std::optional<clip::Clip> session;
    Playback p;
};

TEST_F(Clock, PlayAtTheEndRestartsAtZero) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    c.seek_output(c.project.manifest.edited_duration());
    play(c, 10.0);
    EXPECT_EQ(c.playhead, Tick{0});
    p.advance(c, nullptr, 10.5);
    EXPECT_EQ(c.playhead, sec(0.5));
}

TEST_F(Clock, ReachingTheEndLandsExactlyOnTheEditedDuration) {
    core::Manifest m = core::testing::plain_manifest(3);
    m.removed = {core::Trim{sec(1), sec(1.5)}};
    clip::Clip& c = open(m);
    const Tick end = c.project.manifest.edited_duration();
    ASSERT_EQ(end, sec(2.5));
    play(c, 1.0);
    p.advance(c, nullptr, 2.0);
    EXPECT_TRUE(p.playing);
    EXPECT_EQ(c.playhead, sec(1));
    p.advance(c, nullptr, 9.0);
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(c.playhead, end);
    EXPECT_EQ(c.source_playhead, c.project.manifest.source_time(end));
}

TEST_F(Clock, ARequestedRangeStopsOneTickBeforeItsEnd) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    c.play_range = std::pair{sec(0.5), sec(1.25)};
    p.advance(c, nullptr, 4.0);
    ASSERT_TRUE(p.transport(c, false, 0, nullptr).has_value());
    EXPECT_TRUE(p.playing);
    EXPECT_FALSE(c.play_range.has_value());
    EXPECT_EQ(c.playhead, sec(0.5));
    EXPECT_EQ(p.stop_point, sec(1.25));
    p.advance(c, nullptr, 4.5);
    EXPECT_EQ(c.playhead, sec(1.0));
    p.advance(c, nullptr, 6.0);
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(c.playhead, sec(1.25) - Tick{1});
    EXPECT_FALSE(p.stop_point.has_value());
}

TEST_F(Clock, ALongFrameOvershootingTheLoopLandsAtThePhase) {
    clip::Clip& c = open(core::testing::plain_manifest(4));
    c.seek_output(sec(1));
    play(c, 0.0);
    c.loop_range = std::pair{sec(1), sec(2)};
    // 1 s + 3.25 s: three loop lengths and a quarter past the loop's start.
    p.advance(c, nullptr, 3.25);
    EXPECT_TRUE(p.playing);
    EXPECT_EQ(c.playhead, sec(1.25));
    ASSERT_TRUE(c.loop_range.has_value());
    // The loop holds the playhead while the frames go on.
    ASSERT_TRUE(p.transport(c, false, 0, nullptr).has_value());
    EXPECT_TRUE(c.loop_range.has_value());
    p.advance(c, nullptr, 3.5);
    EXPECT_EQ(c.playhead, sec(1.5));
}

TEST_F(Clock, ALoopOfNoLengthEndsInsteadOfDividing) {
    clip::Clip& c = open(core::testing::plain_manifest(4));
    c.seek_output(sec(1));
    play(c, 0.0);
    c.loop_range = std::pair{sec(1), sec(1)};
    p.advance(c, nullptr, 0.5);
    EXPECT_FALSE(c.loop_range.has_value());
    EXPECT_TRUE(p.playing);
    EXPECT_EQ(c.playhead, sec(1));
    p.advance(c, nullptr, 1.0);
    EXPECT_EQ(c.playhead, sec(1.5));
}

TEST_F(Clock, AFrameStepPausesAndASeekOutOfTheLoopEndsIt) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    play(c, 0.0);
    p.advance(c, nullptr, 1.0);
    const Tick before = c.playhead;
    c.loop_range = std::pair{sec(0.5), sec(1.5)};
    ASSERT_TRUE(p.transport(c, false, 1, nullptr).has_value());
    EXPECT_FALSE(p.playing);
    EXPECT_GT(c.playhead, before);
    EXPECT_FALSE(c.loop_range.has_value());
    // Paused, the clock leaves the playhead where it is.
    const Tick paused = c.playhead;
    p.advance(c, nullptr, 5.0);
    EXPECT_EQ(c.playhead, paused);
}

TEST_F(Clock, ASilentProjectPlaysWithoutAMonitor) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    ASSERT_FALSE(c.project.has_audio());
    play(c, 0.0);
    EXPECT_FALSE(p.monitor.has_value());
    p.advance(c, nullptr, 0.25);
    ASSERT_TRUE(p.transport(c, false, 0, nullptr).has_value());
    EXPECT_TRUE(p.playing);
    EXPECT_FALSE(p.monitor.has_value());
    EXPECT_EQ(c.playhead, sec(0.25));
}

}  // namespace
}  // namespace orvo::ui::playback

namespace orvo::ui::playback {
namespace {

using platform::SimulatedAudioOutput;
using platform::SimulatedAudioOutputHost;

// A project with a track: the monitor plays on a simulated output device.
TEST_F(Clock, SimulatedOutputMonitorFollowsPlayLoopWrapsAndPauses) {
    b.wav("voice.wav", 3);
    core::Manifest m = core::testing::plain_manifest(3);
    m.audio = {core::testing::audio_track("voice.wav", 3)};
    clip::Clip& c = open(m);
    SimulatedAudioOutputHost host(SimulatedAudioOutput{{2, 48000, platform::SampleFormat::f32}, 256});
    p.output = &host;
    play(c, 0.0);
    ASSERT_TRUE(p.monitor.has_value());
    // The loop's wrap drops the monitor; the next transport starts one again at the new place.
    c.loop_range = std::pair{sec(0.5), sec(1)};
    p.advance(c, nullptr, 1.2);
    EXPECT_EQ(c.playhead, sec(0.7));
    EXPECT_FALSE(p.monitor.has_value());
    ASSERT_TRUE(p.transport(c, false, 0, nullptr).has_value());
    ASSERT_TRUE(p.monitor.has_value());
    // Pausing drops it.
    ASSERT_TRUE(p.transport(c, true, 0, nullptr).has_value());
    EXPECT_FALSE(p.playing);
    EXPECT_FALSE(p.monitor.has_value());
}

}  // namespace
}  // namespace orvo::ui::playback
