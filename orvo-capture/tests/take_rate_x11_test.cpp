// The frame rate of a retina60 take on Xvfb: every frame of a scene that
// changes 60 times a second becomes a sample 1/60 s after the one before.
// Sample times come from the host clock at each frame: run alone.

#include <algorithm>

#include "take_fixture.hpp"

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace orvo::capture::take_testing;

// A small window, so that the encoder keeps up with every frame; idle ticks
// add no sample, so only a scene that changes every tick gives 60 fps.
TEST(TakeRate, Retina60RecordsEveryFrameOfASixtyFrameScene) {
    ts::Scene fast = start_scene({scene_window("100,100,320,180", "Sixty", {}, true)}, 60);
    ts::TempDir dir;
    TakeRun run;
    run.target = {CaptureTarget::Window{fast.windows().at(0)}};
    run.options.quality = core::CaptureQuality::retina60;
    run.time_left = TimeLeft{2, 0};
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(probe(dir / "take.orvoplenk" / "screen.mp4").rate, "60/1");
}

// The whole 2560 x 1440 display at retina60: its movie has the display's size and 60 frames a
// second where the screen changes every tick.
TEST(TakeRate, Retina60OfTheWhole2560By1440DisplayRecordsAtSixty) {
    ts::Scene fast = start_scene({scene_window("100,100,320,180", "Sixty", {}, true)}, 60);
    ts::TempDir dir;
    TakeRun run;
    run.target = {CaptureTarget::MainDisplay{}};
    run.options.quality = core::CaptureQuality::retina60;
    run.time_left = TimeLeft{2, 0};
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    const Probe p = probe(dir / "take.orvoplenk" / "screen.mp4");
    EXPECT_EQ(p.width, 2560);
    EXPECT_EQ(p.height, 1440);
    EXPECT_EQ(p.rate, "60/1");
}

// Idle ticks add no sample: a scene changing 30 times a second under the 60 fps stream gives
// about 30 samples a second, most of them two ticks apart. (ffprobe's r_frame_rate still reads
// 60/1: the scene's clock and the stream's slip against each other, and each slip leaves one
// gap of one or three ticks, which only a 60 fps grid describes.)
TEST(TakeRate, Retina60RecordsAThirtyFrameSceneAtItsOwnRate) {
    ts::Scene slow = start_scene({scene_window("100,100,320,180", "Thirty", {}, true)}, 30);
    ts::TempDir dir;
    TakeRun run;
    run.target = {CaptureTarget::Window{slow.windows().at(0)}};
    run.options.quality = core::CaptureQuality::retina60;
    run.time_left = TimeLeft{3, 0};
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    auto r = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of",
                      "csv=p=0", (dir / "take.orvoplenk" / "screen.mp4").string()});
    ASSERT_TRUE(r.ok());
    std::vector<double> times;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    std::sort(times.begin(), times.end());
    ASSERT_GT(times.size(), 10u);
    const double span = times.back() - times.front();
    const double rate = static_cast<double>(times.size() - 1) / span;
    EXPECT_GT(rate, 25.0);
    EXPECT_LT(rate, 35.0);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = (times[i] - times[i - 1]) * 60.0;
        EXPECT_GT(gap, 0.5) << "no frame is written twice";
        gaps.push_back(gap);
    }
    // The scene's own frames come late under load (gaps of one and three ticks in
    // pairs), so the typical gap is what shows the rate, not every gap.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double median = gaps[gaps.size() / 2];
    EXPECT_GT(median, 1.5) << "most samples two ticks after the one before";
    EXPECT_LT(median, 2.5) << "most samples two ticks after the one before";
}

}  // namespace
