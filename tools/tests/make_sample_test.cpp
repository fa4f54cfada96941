// The sample maker: its folder loads as a project whose zoom was planned from
// its telemetry, and its screen movie decodes cleanly in ffmpeg.

#include "orvo_core/telemetry.hpp"
#include "orvo_core/timeline/project.hpp"

#include "run_tool.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using orvo::core::EventKind;
using orvo::core::testing::TempDir;
using plenk::media::testing::quoted;
using plenk::media::testing::run_tool;

class MadeSample : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        made_ = run_tool(quoted(ORVO_MAKE_SAMPLE) + " " + quoted(path()) + " 2>&1");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path() { return (*dir_ / "sample.orvoplenk").string(); }
    static inline TempDir* dir_ = nullptr;
    static inline plenk::media::testing::ToolRun made_;
};

TEST_F(MadeSample, LoadsWithPlannedZoomSavedAndTelemetryOfEveryKind) {
    ASSERT_TRUE(made_.ok()) << made_.output;
    EXPECT_NE(made_.output.find("zoom keyframes"), std::string::npos) << made_.output;
    auto project = orvo::core::timeline::Project::load(path().c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    const auto& m = project->manifest;
    EXPECT_EQ(m.duration, orvo::Tick::from_seconds(8.0));
    ASSERT_TRUE(m.auto_zoom.has_value());

    // The saved keys are the planner's own for the saved settings.
    auto planned = project->plan_auto_zoom(*m.auto_zoom);
    ASSERT_TRUE(planned.has_value());
    EXPECT_FALSE(m.zoom.empty());
    EXPECT_EQ(m.zoom, *planned);

    std::map<EventKind, std::size_t> kinds;
    for (const auto& e : *project->events) {
        ++kinds[e.kind];
        EXPECT_GE(e.position.x, 0.0);
        EXPECT_LE(e.position.x, 1.0);
        EXPECT_GE(e.position.y, 0.0);
        EXPECT_LE(e.position.y, 1.0);
        EXPECT_LT(e.at, m.duration);
    }
    EXPECT_EQ(kinds[EventKind::move], 240u);
    EXPECT_EQ(kinds[EventKind::click], 3u);
    EXPECT_EQ(kinds[EventKind::typing], 20u);
    EXPECT_GE(kinds[EventKind::scroll], 10u);
    EXPECT_EQ(project->clicks->size(), 3u);
    EXPECT_TRUE(project->has_zoom_input);
}

TEST_F(MadeSample, ScreenMovieDecodesInFfmpegWithoutErrors) {
    ASSERT_TRUE(made_.ok()) << made_.output;
    const std::string movie = quoted(path() + "/screen.mp4");
    const auto probe = run_tool("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 " +
                                movie + " 2>&1");
    ASSERT_TRUE(probe.ok()) << probe.output;
    EXPECT_EQ(probe.output, "codec_name=h264\nwidth=960\nheight=540\nnb_read_frames=240\n");
    const auto decode = run_tool("ffmpeg -nostdin -v error -i " + movie + " -f null - 2>&1");
    EXPECT_TRUE(decode.ok());
    EXPECT_EQ(decode.output, "");
}

TEST(MakeSample, RefusesAnExistingFolderAndLeavesItAlone) {
    TempDir dir;
    dir.write("keep.txt", "mine");
    const auto run = run_tool(quoted(ORVO_MAKE_SAMPLE) + " " + quoted(dir.path().string()) + " 2>&1");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("already exists"), std::string::npos) << run.output;
    EXPECT_EQ(dir.read("keep.txt"), "mine");
    EXPECT_FALSE(std::filesystem::exists(dir / "project.json"));
}

}  // namespace
