#include "orvo_encode/guide.hpp"

#include "guide_fixture.hpp"

#include <gtest/gtest.h>

namespace orvo::encode::guide {
namespace {

using namespace guide::testing;
using orvo::test_support::run;

// What ffmpeg reads from a WebVTT file, written out as SubRip.
std::string as_srt(const fs::path& vtt) {
    const auto r = run({"ffmpeg", "-nostdin", "-v", "error", "-i", vtt.string(), "-f", "srt", "-"}, orvo::test_support::Stderr::capture);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// 4.0005 s of recording, of which 3.0-3.5 s is cut away.
core::Manifest chapter_manifest() {
    core::Manifest m = core::testing::plain_manifest(4);
    m.duration = Tick::from_units(40005, 10000);
    m.removed = {core::Trim{sec(3.0), sec(3.5)}};
    m.steps = {step(1.0, "Tom & Jerry"), step(1.0004, "x < y > z"), step(2.5, " "), step(3.2, "Cut away")};
    return m;
}

TEST(Chapters, FfmpegReadsTheChapters) {
    orvo::test_support::TempDir dir;
    struct Case {
        bool english;
        const char* name;
        std::string srt;
    };
    const Case cases[] = {
        {true, "chapters.vtt",
         "1\n00:00:01,000 --> 00:00:02,500\nTom & Jerry \u00b7 x < y > z\n\n"
         "2\n00:00:02,500 --> 00:00:03,501\nStep 3\n\n"},
        {false, "CHAPTERS.VTT",
         "1\n00:00:01,000 --> 00:00:02,500\nTom & Jerry \u00b7 x < y > z\n\n"
         "2\n00:00:02,500 --> 00:00:03,501\nКрок 3\n\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_chapters(chapter_manifest(), dir / c.name, c.english)) << c.name;
        EXPECT_EQ(as_srt(dir / c.name), c.srt) << c.name;
        EXPECT_TRUE(dir.read(c.name).starts_with("WEBVTT\n\n"));
    }
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(Chapters, OutputsThatAreRefused) {
    orvo::test_support::TempDir dir;
    fs::create_directory(dir / "folder.vtt");
    dir.write("real.vtt", "keep me");
    fs::create_symlink(dir / "real.vtt", dir / "link.vtt");
    core::Manifest all_cut = chapter_manifest();
    all_cut.steps = {step(3.2, "Cut away")};
    struct Case {
        std::string output;
        core::Manifest manifest;
        std::string text;
    };
    const Case cases[] = {
        {"chapters.txt", chapter_manifest(), "expected a .vtt output file"},
        {"chapters.srt", chapter_manifest(), "expected a .vtt output file"},
        {"folder.vtt", chapter_manifest(), "output must be a regular file"},
        {"link.vtt", chapter_manifest(), "output must be a regular file"},
        {"none.vtt", all_cut, "no guide steps in the current edit"},
        {"missing/chapters.vtt", chapter_manifest(),
         "opening folder " + (dir / "missing").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        const auto r = write_chapters(c.manifest, dir / c.output, true);
        ASSERT_FALSE(r) << c.output;
        EXPECT_EQ(r.error().chain(), c.text) << c.output;
    }
    EXPECT_EQ(dir.read("real.vtt"), "keep me");
    EXPECT_TRUE(fs::is_symlink(dir / "link.vtt"));
    EXPECT_FALSE(fs::exists(dir / "chapters.txt"));
    EXPECT_FALSE(fs::exists(dir / "none.vtt"));
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(Chapters, AnExistingFileIsReplaced) {
    orvo::test_support::TempDir dir;
    dir.write("chapters.vtt", "an older file");
    ASSERT_TRUE(write_chapters(chapter_manifest(), dir / "chapters.vtt", true));
    EXPECT_EQ(dir.read("chapters.vtt"), chapter_manifest().guide_chapters("Step").value());
}

}  // namespace
}  // namespace orvo::encode::guide
