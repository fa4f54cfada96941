#include "orvo_core/guide.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace orvo::core {
namespace {

Tick sec(double s) { return Tick::from_seconds(s); }
Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

GuideStep step(Tick at, std::string title = "") { return GuideStep{at, std::move(title), ""}; }

Scene scene(Tick a, Tick b) {
    Scene s;
    s.bounds = s.range = Trim{a, b};
    return s;
}

TEST(GuideOrder, FollowsThePlayingOrder) {
    std::vector<Scene> scenes = {scene(sec(5), sec(10)), scene(sec(0), sec(5))};
    std::vector<GuideStep> steps = {step(sec(1)), step(sec(5)), step(sec(7))};
    EditView edit{sec(10), std::nullopt, {}, {}, scenes};
    EXPECT_EQ(guide_order(edit, steps),
              (std::vector<GuideEntry>{{1, Tick{0}}, {2, sec(2)}, {0, sec(6)}}));
}

TEST(GuideOrder, DropsStepsOutsideTheKeptSpans) {
    std::vector<Trim> removed = {Trim{sec(2), sec(3)}};
    std::vector<GuideStep> steps = {step(sec(0.5)), step(sec(2)), step(sec(2.5)), step(sec(3)), step(sec(9.5))};
    EditView edit{sec(10), Trim{sec(0), sec(9)}, {}, removed, {}};
    // 2 s is the end of the first span and lies in the removed part; 3 s starts the next span.
    EXPECT_EQ(guide_order(edit, steps), (std::vector<GuideEntry>{{0, sec(0.5)}, {3, sec(2)}}));
    EXPECT_TRUE(guide_order(edit, std::span<const GuideStep>{}).empty());

    std::vector<GuideStep> cut_away = {step(sec(2.2)), step(sec(2.7))};
    auto chapters = guide_chapters(edit, cut_away, "Step");
    ASSERT_FALSE(chapters.has_value());
    EXPECT_EQ(chapters.error().to_string(), "invalid project: no guide steps in the current edit");
    EXPECT_FALSE(guide_chapters(edit, std::span<const GuideStep>{}, "Step").has_value());
}

TEST(GuideChapters, TextTitlesAndMerging) {
    // 90,000.4 ms of edit: the last cue ends at the millisecond rounded up.
    const Tick duration = ms(90'000) + Tick{Tick::TICKS_PER_SECOND / 2500};
    std::vector<GuideStep> steps = {step(ms(0), "Open <settings> & look"), step(ms(1000)),
                                    step(ms(1000) + Tick{5}, "Same ms"), step(ms(2000), "  "),
                                    step(ms(3'723'004) / 100, "")};
    EditView edit{duration, std::nullopt, {}, {}, {}};
    auto text = guide_chapters(edit, steps, "Step");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "WEBVTT\n\n"
              "00:00:00.000 --> 00:00:01.000\nOpen &lt;settings&gt; &amp; look\n\n"
              "00:00:01.000 --> 00:00:02.000\nStep 2 \u00b7 Same ms\n\n"
              "00:00:02.000 --> 00:00:37.230\nStep 4\n\n"
              "00:00:37.230 --> 00:01:30.001\nStep 5\n\n");
    auto uk = guide_chapters(edit, std::span<const GuideStep>(steps).subspan(3, 1), "Крок");
    ASSERT_TRUE(uk.has_value());
    EXPECT_EQ(*uk, "WEBVTT\n\n00:00:02.000 --> 00:01:30.001\nКрок 1\n\n");
}

TEST(GuideChapters, LongEditsAndFfmpegReadsThem) {
    std::vector<GuideStep> steps = {step(ms(3'723'004), "Late"), step(Tick::from_units(101 * 3600, 1), "Very late")};
    EditView edit{Tick::from_units(102 * 3600, 1), std::nullopt, {}, {}, {}};
    auto text = guide_chapters(edit, steps, "Step");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "WEBVTT\n\n01:02:03.004 --> 101:00:00.000\nLate\n\n101:00:00.000 --> 102:00:00.000\nVery late\n\n");

    // ffmpeg's WebVTT reader sees the same cues.
    std::vector<GuideStep> short_steps = {step(ms(0), "Intro & setup"), step(ms(1500), "Click <Save>"),
                                          step(ms(4250))};
    EditView short_edit{ms(6000), std::nullopt, {}, {}, {}};
    auto vtt = guide_chapters(short_edit, short_steps, "Step");
    ASSERT_TRUE(vtt.has_value());
    orvo::test_support::TempDir dir;
    dir.write("x.vtt", *vtt);
    auto probe = orvo::test_support::run({"ffprobe", "-v", "error", "-show_entries", "packet=pts_time,duration_time",
                                           "-of", "csv", (dir / "x.vtt").string()});
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "packet,0.000000,1.500000\npacket,1.500000,2.750000\npacket,4.250000,1.750000\n");
    auto back = orvo::test_support::run({"ffmpeg", "-v", "error", "-i", (dir / "x.vtt").string(), "-f", "webvtt", "-"});
    ASSERT_EQ(back.status, 0);
    // ffmpeg writes its own short clock form and unescapes the titles.
    EXPECT_EQ(back.out,
              "WEBVTT\n\n00:00.000 --> 00:01.500\nIntro & setup\n\n00:01.500 --> 00:04.250\nClick <Save>\n\n"
              "00:04.250 --> 00:06.000\nStep 3\n");
}

}  // namespace
}  // namespace orvo::core
