#include "orvo_encode/gif_output.hpp"
#include "orvo_encode/temp_output.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvo::encode {
namespace {

using orvo::test_support::names_in;
using orvo::test_support::TempDir;
namespace fs = std::filesystem;

std::vector<std::uint8_t> frame(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), {shade, std::uint8_t(i % 7 * 30), 90, 255});
    return out;
}

struct Push {
    std::uint32_t amount;
};

// Renders pushes into a published animation and gives identify's frame delays.
std::string export_delays(const TempDir& dir, const std::vector<Push>& pushes, std::uint32_t timescale,
                          std::uint64_t& frames) {
    const fs::path out = dir / "out.gif";
    auto temp = TempOutput::create(out);
    EXPECT_TRUE(temp);
    auto gif = GifOutput::create(temp->fd(), 8, 6);
    EXPECT_TRUE(gif);
    std::uint8_t shade = 0;
    for (const Push& p : pushes) EXPECT_TRUE(gif->push(frame(8, 6, shade += 40), p.amount, timescale));
    auto count = gif->finish();
    EXPECT_TRUE(count);
    frames = count.value_or(0);
    EXPECT_TRUE(temp->publish());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.gif"});
    return orvo::test_support::run({"identify", "-format", "%T,", out.string()}).out;
}

TEST(GifOutputTest, DelaysFollowTheRunningClock) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<Push> pushes;
        std::uint32_t timescale;
        std::string delays;
        std::uint64_t frames;
    };
    const std::vector<Case> cases = {
        {"15 fps", std::vector<Push>(6, Push{1000}), 15000, "7,6,7,7,6,7,", 6},
        {"a short last frame", {{1000}, {1000}, {1000}, {100}}, 15000, "7,6,7,1,", 4},
        {"a frame inside the same hundredth is dropped", {{1000}, {1000}, {1000}, {50}}, 15000, "7,6,7,", 3},
        {"50 fps", std::vector<Push>(3, Push{1000}), 50000, "2,2,2,", 3},
        {"a first frame shorter than a hundredth lasts one", {{10}, {1000}}, 30000, "1,2,", 2},
    };
    for (const Case& c : cases) {
        std::uint64_t frames = 0;
        EXPECT_EQ(export_delays(dir, c.pushes, c.timescale, frames), c.delays) << c.what;
        EXPECT_EQ(frames, c.frames) << c.what;
    }
    const auto probe = orvo::test_support::run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                                "stream=nb_read_frames", "-of", "csv=p=0", (dir / "out.gif").string()});
    EXPECT_EQ(probe.out, "2\n");
}

TEST(GifOutputTest, AnAnimationWithoutFramesIsRefusedAndLeavesNoFile) {
    TempDir dir;
    {
        auto temp = TempOutput::create(dir / "empty.gif");
        ASSERT_TRUE(temp);
        auto gif = GifOutput::create(temp->fd(), 16, 16);
        ASSERT_TRUE(gif);
        ASSERT_EQ(names_in(dir.path()).size(), 1u);  // the hidden temporary file
        EXPECT_TRUE(names_in(dir.path())[0].starts_with(".orvo-export-"));
        EXPECT_TRUE(names_in(dir.path())[0].ends_with(".empty.gif"));
        EXPECT_EQ(names_in(dir.path())[0].size(), std::string(".orvo-export-XXXXXX.empty.gif").size());
        auto done = gif->finish();
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().to_string(), "GIF animation has no frames");
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(GifOutputTest, FailuresLeaveTheDestinationAlone) {
    TempDir dir;
    dir.write("keep.gif", "old");
    {
        auto temp = TempOutput::create(dir / "keep.gif");
        ASSERT_TRUE(temp);
        auto gif = GifOutput::create(temp->fd(), 4, 4);
        ASSERT_TRUE(gif);
        auto wrong = gif->push(std::vector<std::uint8_t>(10), 1000, 15000);
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().to_string(), "GIF frame 0 has 10 bytes; expected 64 RGBA bytes");
        auto r = gif->push(frame(4, 4, 1), 4'000'000'000u, 15000);  // 2,666,667 hundredths in one frame
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "out of range integral type conversion attempted");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"keep.gif"});
    EXPECT_EQ(dir.read("keep.gif"), "old");

    auto missing = TempOutput::create(dir / "no such folder" / "a.gif");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), std::error_code(ENOENT, std::system_category()).message());
    EXPECT_EQ(missing.error().chain(), "opening folder " + (dir / "no such folder").string() + ": " +
                                           std::error_code(ENOENT, std::system_category()).message());
}

// A folder where no file can be made (the process's /proc folder, even for root): the error
// names the destination the user asked for, never the hidden file.
TEST(GifOutputTest, AFileThatCannotBeMadeIsNamedByItsDestination) {
    const fs::path out = "/proc/self/clip.gif";
    auto made = TempOutput::create(out);
    ASSERT_FALSE(made);
    const std::string chain = made.error().chain();
    EXPECT_TRUE(chain.starts_with("writing " + out.string() + ": ")) << chain;
    EXPECT_EQ(chain.find(".orvo-export-"), std::string::npos) << chain;
}

// A killed export leaves its hidden file; the next export to the same file
// removes it, but never the file of an export still running, nor files of
// other destinations or of other programs.
TEST(GifOutputTest, TheNextExportRemovesOnlyTheUnheldLeftoversOfItsDestination) {
    TempDir dir;
    dir.write(".orvo-export-Ab12Cd.clip.gif", "killed");
    dir.write(".orvo-export-Zz99Yy.other.gif", "another destination");
    dir.write(".orvo-export-Ab12Cd.clip.gif.x", "not ours");
    dir.write(".tmpAb12Cd", "someone else's");
    auto running = TempOutput::create(dir / "clip.gif");
    ASSERT_TRUE(running);
    const std::string held = running->path().filename().string();
    std::vector<std::string> kept{held, ".orvo-export-Ab12Cd.clip.gif.x", ".orvo-export-Zz99Yy.other.gif", ".tmpAb12Cd"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(dir.path()), kept);
    {
        auto second = TempOutput::create(dir / "clip.gif");
        ASSERT_TRUE(second);
        EXPECT_TRUE(fs::exists(running->path()));  // held by the running export
        EXPECT_NE(second->path(), running->path());
    }
    EXPECT_EQ(names_in(dir.path()).size(), 4u);
}

}  // namespace
}  // namespace orvo::encode
