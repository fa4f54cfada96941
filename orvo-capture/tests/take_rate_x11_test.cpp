// The frame rate of a retina60 take on Xvfb: every frame of a scene that
// changes 60 times a second becomes a sample 1/60 s after the one before.
// Sample times come from the host clock at each frame: run alone.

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

}  // namespace
