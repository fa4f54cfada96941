// Stitching: small projects built by the test, rendered headless (llvmpipe on test machines),
// joined by the real orvo-camera, the result read back as a manifest, with sox and ffprobe.

#include "orvo_capture/stitch.hpp"

#include "project_fixture.hpp"
#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvo::capture::stitch {
namespace {

using namespace capture::testing;
using test_support::TempDir;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A 320x240 project of 2.5 s (or the given length) with a 2.5 s tone track when `tone`,
// changed by edit.
void make_input(const fs::path& folder, bool tone, const std::function<void(core::Manifest&)>& edit = {},
                Tick length = milliseconds(2500)) {
    fs::create_directories(folder);
    if (tone) make_tone(folder / "tone.wav", milliseconds(2500));
    make_project(folder, "320x240", length, {}, [&](core::Manifest& m) {
        if (tone) {
            core::AudioTrack t;
            t.asset = "tone.wav";
            t.name = "tone";
            t.length = t.source_length = milliseconds(2500);
            m.audio.push_back(t);
        }
        if (edit) edit(m);
    });
}

core::Caption caption(Tick from, Tick to, std::string text) {
    core::Caption c;
    c.range = core::Trim{from, to};
    c.text = std::move(text);
    return c;
}

TEST(Stitch, TwoProjectsBecomeTwoScenesWithOneMixAndTheirCaptionsAndSteps) {
    TempDir dir;
    // A keeps 2.5 s and a fraction of one joining unit: its part ends at 2.5 s, where a step
    // in that fraction does not fit any more.
    const Tick past = Tick{2000};
    make_input(
        dir / "A.orvoplenk", true, [past](core::Manifest& m) {
        m.trim = core::Trim{Tick{0}, milliseconds(2500) + past};
        m.captions = {caption(milliseconds(500), milliseconds(1000), "first"),
                      caption(milliseconds(2000), milliseconds(2600), "runs past")};
        m.caption_position = core::CaptionPosition{core::CaptionPosition::Top{}};
        m.caption_style = core::CaptionStyle::classic;
        m.steps = {core::GuideStep{milliseconds(1000), "kept", ""}, core::GuideStep{milliseconds(2499), "late", ""},
                   core::GuideStep{milliseconds(2500) + Tick{1000}, "at the end", ""}};
        }, milliseconds(2600));
    // Captions past the end are cut there: the second input starts with "runs past" gone.
    make_input(dir / "B.orvoplenk", true, [](core::Manifest& m) {
        m.captions = {caption(milliseconds(100), milliseconds(400), "hidden")};
        m.hide_captions = true;
        m.caption_position = core::CaptionPosition{core::CaptionPosition::Bottom{}};
        m.steps = {core::GuideStep{milliseconds(500), "second", "note"}};
    });
    const std::vector<fs::path> inputs{dir / "A.orvoplenk", dir / "B.orvoplenk"};
    const std::string a_before = read_text(dir / "A.orvoplenk/project.json");

    auto done = stitch(inputs, dir / "J.orvoplenk");
    ASSERT_TRUE(done.has_value()) << done.error().chain();
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"A.orvoplenk", "B.orvoplenk", "J.orvoplenk"}));
    EXPECT_EQ(read_text(dir / "A.orvoplenk/project.json"), a_before);

    const auto project = load_project(dir / "J.orvoplenk");
    const core::Manifest& m = project.manifest;
    const Tick half = milliseconds(2500), whole = milliseconds(5000);
    ASSERT_EQ(m.scenes.size(), 2u);
    EXPECT_EQ(m.scenes[0].bounds, (core::Trim{Tick{0}, half}));
    EXPECT_EQ(m.scenes[0].range, (core::Trim{Tick{0}, half}));
    EXPECT_EQ(m.scenes[1].range, (core::Trim{half, m.duration}));
    EXPECT_EQ(m.scenes[1].bounds.end, m.duration);
    for (const auto& s : m.scenes) {
        EXPECT_EQ(s.transition, core::Transition::cut);
        EXPECT_EQ(s.transition_ms, 400);
    }
    auto measured = movie_duration(dir / "J.orvoplenk/screen.mp4");
    ASSERT_TRUE(measured.has_value());
    EXPECT_EQ(m.duration, *measured);
    EXPECT_LE((m.duration - whole).value < 0 ? (whole - m.duration) : (m.duration - whole), milliseconds(34));
    EXPECT_FALSE(m.trim.has_value());
    EXPECT_TRUE(m.splits.empty());
    EXPECT_TRUE(m.removed.empty());
    EXPECT_EQ(m.style.screen_percent, 100);
    EXPECT_EQ(m.style.corner_radius_px, 0);

    ASSERT_EQ(m.audio.size(), 1u);
    EXPECT_EQ(m.audio[0].asset, "mix.wav");
    EXPECT_EQ(m.audio[0].name, "Звук відео");
    EXPECT_EQ(m.audio[0].source_length, whole);
    EXPECT_EQ(m.audio[0].length, m.duration.min(whole));
    const auto frames = test_support::run({"sox", "--i", "-s", (dir / "J.orvoplenk/mix.wav").string()});
    ASSERT_TRUE(frames.ok());
    EXPECT_EQ(std::stoll(frames.out), 240'000);

    ASSERT_EQ(m.captions.size(), 2u);
    EXPECT_EQ(m.captions[0].text, "first");
    EXPECT_EQ(m.captions[0].range, (core::Trim{milliseconds(500), milliseconds(1000)}));
    EXPECT_EQ(m.captions[1].text, "runs past");
    EXPECT_EQ(m.captions[1].range, (core::Trim{milliseconds(2000), half}));
    EXPECT_FALSE(m.hide_captions);
    EXPECT_EQ(m.caption_position, (core::CaptionPosition{core::CaptionPosition::Top{}}));

    ASSERT_EQ(m.steps.size(), 3u);
    EXPECT_EQ(m.steps[0].at, milliseconds(1000));
    EXPECT_EQ(m.steps[1].title, "late");
    EXPECT_EQ(m.steps[2].at, milliseconds(3000));
    EXPECT_EQ(m.steps[2].note, "note");

    const auto probe = test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "stream=codec_name,width,height", "-of", "csv=p=0",
                                          (dir / "J.orvoplenk/screen.mp4").string()});
    EXPECT_EQ(probe.out, "h264,320,240\n");
}

TEST(Stitch, SilentInputsGiveNoAudioTrackAndNoMix) {
    TempDir dir;
    make_input(dir / "A.orvoplenk", false);
    make_input(dir / "B.orvoplenk", true, [](core::Manifest& m) { m.audio[0].muted = true; });
    const std::vector<fs::path> inputs{dir / "A.orvoplenk", dir / "B.orvoplenk"};
    auto done = stitch(inputs, dir / "J.orvoplenk");
    ASSERT_TRUE(done.has_value()) << done.error().chain();
    EXPECT_TRUE(load_project(dir / "J.orvoplenk").manifest.audio.empty());
    EXPECT_FALSE(fs::exists(dir / "J.orvoplenk/mix.wav"));
}

TEST(Stitch, RefusalsTouchNothing) {
    TempDir dir;
    make_input(dir / "A.orvoplenk", false);
    make_input(dir / "Empty.orvoplenk", false, [](core::Manifest& m) { m.trim = core::Trim{Tick{0}, Tick{1000}}; });
    fs::create_directory(dir / "Taken.orvoplenk");
    const fs::path a = dir / "A.orvoplenk";
    struct Case {
        std::vector<fs::path> projects;
        fs::path destination;
        std::string message;
    };
    // The counts are refused before any path is looked at: these do not exist.
    const std::vector<Case> cases{
        {{dir / "missing.orvoplenk"}, dir / "nowhere" / "J.orvoplenk", "Choose between two and 64 projects"},
        {std::vector<fs::path>(65, dir / "missing.orvoplenk"), dir / "nowhere" / "J.orvoplenk",
         "Choose between two and 64 projects"},
        {{a, a}, dir / "J.ORVOPLENK", "Choose a new .orvoplenk project"},
        {{a, a}, dir / "J.mp4", "Choose a new .orvoplenk project"},
        {{a, a}, dir / "Taken.orvoplenk", "Choose a new .orvoplenk project"},
        {{a, a}, dir / "nowhere" / "J.orvoplenk", "Missing destination folder"},
        // An input's own failure names that input.
        {{a, dir / "Empty.orvoplenk"}, dir / "J.orvoplenk", "Input clip is empty: " + (dir / "Empty.orvoplenk").string()},
        {{a, dir / "missing.orvoplenk", a}, dir / "J.orvoplenk",
         "Не вдалося відкрити проєкт " + (dir / "missing.orvoplenk").string()},
    };
    for (const auto& c : cases) {
        auto done = stitch(c.projects, c.destination);
        ASSERT_FALSE(done.has_value()) << c.destination;
        EXPECT_EQ(done.error().to_string(), c.message) << c.destination;
        EXPECT_EQ(names_in(dir.path()),
                  (std::vector<std::string>{"A.orvoplenk", "Empty.orvoplenk", "Taken.orvoplenk"}));
    }
}

}  // namespace
}  // namespace orvo::capture::stitch
