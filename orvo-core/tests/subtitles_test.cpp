#include "orvo_core/subtitles.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace orvo::core {
namespace {

Tick sec(double s) { return Tick::from_seconds(s); }
Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

Caption caption(Tick a, Tick b, std::string text, std::vector<Tick> words = {}) {
    Caption c;
    c.range = Trim{a, b};
    c.text = std::move(text);
    c.word_starts = std::move(words);
    return c;
}

Scene scene(Tick a, Tick b) {
    Scene s;
    s.bounds = s.range = Trim{a, b};
    return s;
}

TEST(Subtitles, WholeRecordingKeepsSourceTimes) {
    std::vector<Caption> caps = {caption(sec(1), sec(2.5), "Hello"), caption(sec(3), sec(4), "two\nlines")};
    EditView edit{sec(10), std::nullopt, {}, {}, {}};
    EXPECT_EQ(subtitles_srt(edit, caps),
              "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\ntwo\nlines\n\n");
    EXPECT_EQ(subtitles_srt(edit, {}), "");
}

TEST(Subtitles, CutsSplitsAndTrim) {
    // Word timing: "one two three four" with onsets; the cut removes [2 s, 3 s).
    std::vector<Caption> caps = {
        caption(sec(1), sec(4), "one two three four", {Tick{0}, sec(0.5), sec(1.5), sec(2.5)}),
        caption(sec(5), sec(6), "no words across"),
        caption(sec(6.7), sec(7.2), "inside the cut"),
    };
    std::vector<Trim> removed = {Trim{sec(2), sec(3)}, Trim{sec(6.5), sec(7.5)}};
    std::vector<Tick> splits = {sec(5.5)};  // a split with nothing removed keeps the caption whole
    EditView edit{sec(10), std::nullopt, splits, removed, {}};
    EXPECT_EQ(subtitles_srt(edit, caps),
              "1\n00:00:01,000 --> 00:00:02,000\none two\n\n"
              "2\n00:00:02,000 --> 00:00:03,000\nthree four\n\n"
              "3\n00:00:04,000 --> 00:00:05,000\nno words across\n\n");

    // Without word timing both pieces carry the whole text.
    std::vector<Caption> plain = {caption(sec(1), sec(4), "whole")};
    EXPECT_EQ(subtitles_srt(edit, plain),
              "1\n00:00:01,000 --> 00:00:02,000\nwhole\n\n2\n00:00:02,000 --> 00:00:03,000\nwhole\n\n");

    // Scenes that continue each other in source time form one run.
    std::vector<Scene> scenes = {scene(sec(0), sec(3)), scene(sec(3), sec(6))};
    EditView runs{sec(10), std::nullopt, {}, {}, scenes};
    EXPECT_EQ(subtitles_srt(runs, plain), "1\n00:00:01,000 --> 00:00:04,000\nwhole\n\n");

    EditView trimmed{sec(20), Trim{sec(10), sec(20)}, {}, {}, {}};
    std::vector<Caption> late = {caption(sec(12), sec(13), "late")};
    EXPECT_EQ(subtitles_srt(trimmed, late), "1\n00:00:02,000 --> 00:00:03,000\nlate\n\n");
}

TEST(Subtitles, DroppedPieceTakesNoNumber) {
    // [1.9996 s, 2 s) rounds to [2000 ms, 2000 ms): dropped, and "next" is number 1.
    std::vector<Caption> caps = {caption(sec(1.9996), sec(2.5), "gone"), caption(sec(4), sec(5), "next")};
    std::vector<Trim> removed = {Trim{sec(1.9996) + Tick{1}, sec(3)}};
    EditView edit{sec(10), std::nullopt, {}, removed, {}};
    EXPECT_EQ(subtitles_srt(edit, caps), "1\n00:00:03,000 --> 00:00:04,000\nnext\n\n");
}

TEST(Subtitles, BlankLinesNeverCutAnEntry) {
    std::vector<Caption> caps = {caption(sec(1), sec(2), "\n  \nfirst\n\n\t\nsecond\n \n")};
    EditView edit{sec(10), std::nullopt, {}, {}, {}};
    EXPECT_EQ(subtitles_srt(edit, caps), "1\n00:00:01,000 --> 00:00:02,000\nfirst\nsecond\n\n");
    // The other views hand the text on unchanged.
    std::string seen;
    visit_edited_captions(edit, caps, [&](std::string_view t, std::int64_t, std::int64_t) { seen = t; });
    EXPECT_EQ(seen, caps[0].text);
}

TEST(Subtitles, LongTimesAndCaptionAt) {
    std::vector<Caption> caps = {caption(Tick::from_units(100 * 3600, 1) + ms(3'045), Tick::from_units(101 * 3600, 1), "late")};
    EditView edit{Tick::from_units(102 * 3600, 1), std::nullopt, {}, {}, {}};
    EXPECT_EQ(subtitles_srt(edit, caps), "1\n100:00:03,045 --> 101:00:00,000\nlate\n\n");

    std::vector<Caption> list = {caption(sec(1), sec(2), "a"), caption(sec(2), sec(3), "b"), caption(sec(4), sec(5), "c")};
    EXPECT_EQ(caption_at(list, sec(0.5)), std::nullopt);
    EXPECT_EQ(caption_at(list, sec(1)), 0u);
    EXPECT_EQ(caption_at(list, sec(2)), 1u);  // where one ends and the next starts
    EXPECT_EQ(caption_at(list, sec(3)), std::nullopt);
    EXPECT_EQ(caption_at(list, sec(4.5)), 2u);
    EXPECT_EQ(caption_at(list, sec(5)), std::nullopt);
}

TEST(Subtitles, CaptionSpansAreNotClipped) {
    std::vector<Caption> caps = {caption(sec(1), sec(4), "x")};
    std::vector<Trim> removed = {Trim{sec(2), sec(3)}};
    EditView edit{sec(10), std::nullopt, {}, removed, {}};
    std::vector<std::array<Tick, 5>> seen;
    visit_caption_spans(edit, caps, [&](Tick s, Tick e, Tick os, Tick oe, std::size_t i, Tick o) {
        EXPECT_EQ(i, 0u);
        seen.push_back({s, e, os, oe, o});
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::array<Tick, 5>{Tick{0}, sec(2), sec(1), sec(2), Tick{0}}));
    EXPECT_EQ(seen[1], (std::array<Tick, 5>{sec(3), sec(10), sec(2), sec(3), sec(2)}));
    std::vector<Caption> cues;
    visit_edited_cues(edit, caps, [&](const Caption& c) { cues.push_back(c); });
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[1].range, (Trim{sec(2), sec(3)}));
}

TEST(Subtitles, FfmpegReadsOurSubRip) {
    std::vector<Caption> caps = {caption(sec(0.5), sec(1.75), "Hello & <b>world</b>"),
                                 caption(sec(2), sec(4.25), "line one\nline two")};
    EditView edit{sec(10), std::nullopt, {}, {}, {}};
    const std::string srt = subtitles_srt(edit, caps);
    orvo::test_support::TempDir dir;
    dir.write("x.srt", srt);
    auto probe = orvo::test_support::run({"ffprobe", "-v", "error", "-show_entries", "packet=pts_time,duration_time",
                                           "-of", "csv", (dir / "x.srt").string()});
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "packet,0.500000,1.250000\npacket,2.000000,2.250000\n");
    auto back = orvo::test_support::run({"ffmpeg", "-v", "error", "-i", (dir / "x.srt").string(), "-f", "srt", "-"});
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(back.out, "1\n00:00:00,500 --> 00:00:01,750\nHello & <b>world</b>\n\n"
                        "2\n00:00:02,000 --> 00:00:04,250\nline one\r\nline two\n\n");
}

}  // namespace
}  // namespace orvo::core
