// Our animations decoded by ffmpeg and inspected by ImageMagick.
#include "gif_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <random>

namespace plenk::gif {
namespace {

using orvo::test_support::run;
using orvo::test_support::Stderr;
using orvo::test_support::TempDir;
using testing::solid;
using testing::TestFrame;
using testing::write_animation;

// Pixels drawn from n colours; the indices form random runs and noise so that
// the string table fills up and starts again several times.
std::vector<std::uint8_t> few_colours(std::uint32_t w, std::uint32_t h, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, n - 1), run(1, 12);
    std::vector<std::uint8_t> out;
    while (out.size() < std::size_t{w} * h * 4) {
        const int k = pick(rng);
        for (int r = run(rng); r > 0 && out.size() < std::size_t{w} * h * 4; --r) {
            out.insert(out.end(), {std::uint8_t(k * 37), std::uint8_t(255 - k), std::uint8_t((k * 11) ^ 0x5A), 255});
        }
    }
    return out;
}

TEST(GifDecodeTest, FfmpegDecodesExactPixels) {
    TempDir dir;
    const auto path = (dir / "a.gif").string();
    const std::uint32_t w = 203, h = 117;
    const std::vector<TestFrame> frames = {{few_colours(w, h, 256, 1), 5},
                                           {few_colours(w, h, 2, 2), 5},
                                           {few_colours(w, h, 3, 3), 5},
                                           {few_colours(w, h, 130, 4), 5},
                                           {solid(w, h, 1, 2, 3), 5}};
    ASSERT_TRUE(write_animation(path, w, h, frames));
    const auto raw = run({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"}, Stderr::discard);
    ASSERT_EQ(raw.status, 0);
    ASSERT_EQ(raw.out.size(), frames.size() * w * h * 4);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const std::string want(frames[f].rgba.begin(), frames[f].rgba.end());
        EXPECT_TRUE(raw.out.compare(f * w * h * 4, w * h * 4, want) == 0) << "frame " << f;
    }
    const auto errors = run({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, Stderr::join);
    EXPECT_EQ(errors.status, 0);
    EXPECT_EQ(errors.out, "");
}

TEST(GifDecodeTest, TinyAndThinFramesDecode) {
    TempDir dir;
    const auto path = (dir / "thin.gif").string();
    struct Case {
        std::uint32_t w, h;
        int colours;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{1, 300, 5}, Case{300, 1, 200}, Case{2, 2, 4}}) {
        const std::vector<TestFrame> frames = {{few_colours(c.w, c.h, c.colours, c.w + c.h), 3}};
        ASSERT_TRUE(write_animation(path, c.w, c.h, frames));
        const auto raw = run({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"}, Stderr::discard);
        ASSERT_EQ(raw.status, 0) << c.w << "x" << c.h;
        EXPECT_EQ(raw.out, std::string(frames[0].rgba.begin(), frames[0].rgba.end())) << c.w << "x" << c.h;
    }
}

TEST(GifDecodeTest, IdentifyReadsDelaysAndEndlessLoop) {
    TempDir dir;
    struct Case {
        bool repeat;
        std::string iterations;  // what identify shows: endless, or no loop at all
    };
    for (const Case& c : {Case{true, "  Iterations: 0\n"}, Case{false, ""}}) {
        const auto path = (dir / "a.gif").string();
        const std::uint32_t w = 64, h = 48;
        ASSERT_TRUE(write_animation(path, w, h,
                                    {{few_colours(w, h, 40, 1), 7}, {few_colours(w, h, 300, 2), 4},
                                     {few_colours(w, h, 3, 3), 250}},
                                    AnimationOptions{10, 0, c.repeat}));
        const auto info = orvo::test_support::run_shell("identify -verbose \"$1\" | grep -E '^  (Delay|Iterations):'", {path});
        ASSERT_EQ(info.status, 0);
        std::string want;
        for (const char* delay : {"7", "4", "250"}) {
            want += std::string("  Delay: ") + delay + "x100\n" + c.iterations;
        }
        EXPECT_EQ(info.out, want);
        const auto probe =
            run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames,width,height", "-of", "csv=p=0", path});
        EXPECT_EQ(probe.out, "64,48,3\n");
    }
}

}  // namespace
}  // namespace plenk::gif
