// orvo-camera --join-video on movies made by plenk-encode whose frames carry their index as a
// barcode, read back with ffprobe and ffmpeg.

#include "barcode_movie.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using orvo::capture::testing::grey_frames;
using orvo::capture::testing::make_barcode_movie;
using orvo::capture::testing::read_barcode;
using orvo::test_support::run;
using orvo::test_support::run_shell;
using orvo::test_support::RunResult;
using orvo::test_support::Stderr;

class JoinVideo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wide_ = new orvo::test_support::TempDir();
        ASSERT_TRUE(make_barcode_movie(PLENK_ENCODE, wide_->path() / "wide.mp4", 1280, 720, 25, 50));
        ASSERT_TRUE(make_barcode_movie(PLENK_ENCODE, wide_->path() / "square.mp4", 640, 480, 60, 60));
        ASSERT_TRUE(run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac",
                         (wide_->path() / "sound.mp4").string()})
                        .ok());
    }
    static void TearDownTestSuite() {
        delete wide_;
        wide_ = nullptr;
    }

    static std::string movie(const char* name) { return (wide_->path() / name).string(); }

    RunResult join(const std::string& list) {
        const auto input = dir.path() / "list.json";
        std::ofstream(input) << list;
        return run_shell("exec \"$1\" --join-video \"$2\" < \"$3\"", {ORVO_CAMERA, output(), input.string()},
                         Stderr::capture);
    }
    std::string output() const { return (dir.path() / "joined.mp4").string(); }

    std::map<std::string, std::string> probe(const std::string& path) {
        const auto r = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_type,r_frame_rate,width,height,nb_read_frames,duration", "-of",
                            "default=noprint_wrappers=1", path});
        return orvo::test_support::key_values(r.out);
    }

    static orvo::test_support::TempDir* wide_;
    orvo::test_support::TempDir dir;
};

orvo::test_support::TempDir* JoinVideo::wide_ = nullptr;

std::string slice(const std::string& path, long long start, long long length, const std::string& extra = "") {
    return "{\"path\":\"" + path + "\",\"start\":" + std::to_string(start) + ",\"length\":" + std::to_string(length) +
           extra + "}";
}

// The source frame on screen at a time (1/60000 s) of a movie at fps: frames start at i / fps.
int frame_on_screen(long long units, int fps, int count) {
    if (units < 0) return 0;
    const long long i = units * fps / 60000;
    return static_cast<int>(std::min<long long>(i, count - 1));
}

TEST_F(JoinVideo, PiecesPlayInOrderAt30FramesPerSecondWithTheEndPaddedByOneFrame) {
    // 1.0 s of the wide movie from 0.5 s, then 0.51 s of the 4:3 one from 0.2 s: 1.51 s is off
    // the 1/30 s grid, so one frame repeating the end follows.
    const auto r = join(fmt::format("[{},{}]", slice(movie("wide.mp4"), 30000, 60000),
                                    slice(movie("square.mp4"), 12000, 30600, ",\"note\":\"extra keys are ignored\"")));
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(r.out, "");

    auto facts = probe(output());
    EXPECT_EQ(facts["codec_type"], "video");
    EXPECT_EQ(facts.count("codec_type#2"), 0u) << "no audio stream";
    EXPECT_EQ(facts["r_frame_rate"], "30/1");
    EXPECT_EQ(facts["width"], "1280");
    EXPECT_EQ(facts["height"], "720");
    // 1.51 s + 1/30 s: 47 frames, the last one 0.01 s long.
    EXPECT_EQ(facts["nb_read_frames"], "47");
    EXPECT_NEAR(std::stod(facts["duration"]), 1.51 + 1.0 / 30, 1e-4);

    const auto frames = grey_frames(output(), 1280, 720);
    ASSERT_EQ(frames.size(), 47u);
    for (int k = 0; k < 47; ++k) {
        const long long at = 2000LL * k;
        int expected, shown;
        if (at < 60000) {
            expected = frame_on_screen(30000 + at, 25, 50);
            shown = read_barcode(frames[k], 1280, 0, 1280, 360);
        } else {
            const long long source = at < 90600 ? 12000 + at - 60000 : 12000 + 30600 - 2000 + (at - 90600);
            expected = frame_on_screen(source, 60, 60);
            // 640 x 480 fitted into 1280 x 720: 960 x 720 from x = 160.
            shown = read_barcode(frames[k], 1280, 160, 960, 360);
        }
        EXPECT_EQ(shown, expected) << "output frame " << k;
    }
    // The pillarbox: black bars left and right of the 4:3 piece, picture inside.
    const std::string& boxed = frames[40];
    for (int y : {10, 360, 710}) {
        for (int x : {5, 150, 1130, 1275}) EXPECT_LT(static_cast<unsigned char>(boxed[y * 1280 + x]), 40) << x << "," << y;
        for (int x : {175, 1105}) EXPECT_GT(static_cast<unsigned char>(boxed[y * 1280 + x]), 90) << x << "," << y;
    }
}

TEST_F(JoinVideo, AnEndOnTheFrameGridAddsNothingAndANegativeStartShowsTheFirstFrame) {
    // 1.0 s from -0.4 s: the first 0.4 s show frame 0.
    const auto r = join(fmt::format("[{}]", slice(movie("wide.mp4"), -24000, 60000)));
    ASSERT_TRUE(r.ok()) << r.err;
    auto facts = probe(output());
    EXPECT_EQ(facts["nb_read_frames"], "30");
    EXPECT_NEAR(std::stod(facts["duration"]), 1.0, 1e-4);
    const auto frames = grey_frames(output(), 1280, 720);
    ASSERT_EQ(frames.size(), 30u);
    for (int k = 0; k < 30; ++k)
        EXPECT_EQ(read_barcode(frames[k], 1280, 0, 1280, 100), frame_on_screen(-24000 + 2000LL * k, 25, 50)) << k;
    EXPECT_EQ(read_barcode(frames[11], 1280, 0, 1280, 100), 0);
    EXPECT_EQ(read_barcode(frames[14], 1280, 0, 1280, 100), 1);
}

TEST_F(JoinVideo, TimesPastTheMovieShowItsLastFrameAndAShortLastPieceIsStretched) {
    // From 1.9 s for 0.2 s, past the end at 2.0 s: frame 49 from there on.
    const auto r = join(fmt::format("[{},{}]", slice(movie("wide.mp4"), 114000, 12000), slice(movie("wide.mp4"), 0, 500)));
    ASSERT_TRUE(r.ok()) << r.err;
    auto facts = probe(output());
    // 12500 units: 6.25 frames, padded to 7.25 → 8 frames.
    EXPECT_EQ(facts["nb_read_frames"], "8");
    const auto frames = grey_frames(output(), 1280, 720);
    ASSERT_EQ(frames.size(), 8u);
    const int expected[] = {47, 48, 49, 49, 49, 49, 0, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(read_barcode(frames[k], 1280, 0, 1280, 500), expected[k]) << k;
}

TEST_F(JoinVideo, FailuresEndWithTheirMessageAndExitCodeOne) {
    struct Case {
        std::string list, message;
    };
    const Case cases[] = {
        {fmt::format("[{}]", slice(movie("sound.mp4"), 0, 6000)), "Missing take video\n"},
        {fmt::format("[{{\"path\":\"{}\",\"start\":0}}]", movie("wide.mp4")), "missing field `length`"},
        {fmt::format("[{}]", slice(movie("wide.mp4"), 0, 0)), "Invalid take length\n"},
        {fmt::format("[{},{}]", slice(movie("wide.mp4"), 0, 6000), slice(movie("wide.mp4"), 0, -5)), "Invalid take length\n"},
        {"{}", "invalid type"},
        {fmt::format("[{}]", slice((dir.path() / "absent.mp4").string(), 0, 6000)), "No such file"},
    };
    for (const Case& c : cases) {
        const auto r = join(c.list);
        EXPECT_EQ(r.status, 1) << c.list;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.list << " gave " << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(JoinVideo, AnEmptyListFailsWithTheEncodersRefusalOfNoPicture) {
    const auto r = join("[]");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, -1);
    EXPECT_NE(r.err.find("invalid dimensions 0x0"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
