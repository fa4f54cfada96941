// The sample maker: its folder loads as a project whose zoom was planned from
// its telemetry, and its screen movie decodes cleanly in ffmpeg.

#include "orvo_core/telemetry.hpp"
#include "orvo_core/timeline/project.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using orvo::core::EventKind;
using orvo::test_support::TempDir;
using orvo::test_support::run;
using orvo::test_support::RunResult;
using orvo::test_support::Stderr;

class MadeSample : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        made_ = run({ORVO_MAKE_SAMPLE, path()}, Stderr::join);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path() { return (*dir_ / "sample.orvoplenk").string(); }
    static inline TempDir* dir_ = nullptr;
    static inline RunResult made_;
};

TEST_F(MadeSample, LoadsWithPlannedZoomSavedAndTelemetryOfEveryKind) {
    ASSERT_TRUE(made_.ok()) << made_.out;
    EXPECT_NE(made_.out.find("zoom keyframes"), std::string::npos) << made_.out;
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
    ASSERT_TRUE(made_.ok()) << made_.out;
    const std::string movie = path() + "/screen.mp4";
    const auto probe = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", movie},
                           Stderr::join);
    ASSERT_TRUE(probe.ok()) << probe.out;
    EXPECT_EQ(probe.out, "codec_name=h264\nwidth=960\nheight=540\nnb_read_frames=240\n");
    const auto decode = run({"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-f", "null", "-"}, Stderr::join);
    EXPECT_TRUE(decode.ok());
    EXPECT_EQ(decode.out, "");
}

TEST(MakeSample, RefusesAnExistingFolderAndLeavesItAlone) {
    TempDir dir;
    dir.write("keep.txt", "mine");
    const auto refused = run({ORVO_MAKE_SAMPLE, dir.path().string()}, Stderr::join);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("already exists"), std::string::npos) << refused.out;
    EXPECT_EQ(dir.read("keep.txt"), "mine");
    EXPECT_FALSE(std::filesystem::exists(dir / "project.json"));
}

// --help prints the usage; an output that looks like an option is refused and
// no folder of that name appears.
TEST(MakeSample, AnswersHelpAndRefusesAnOptionLookingOutput) {
    TempDir dir;
    struct Case {
        std::string arg;
        int status;
        bool usage_on_stdout;
        std::string err_start;
    };
    const Case cases[] = {
        {"--help", 0, true, ""},
        {"-h", 0, true, ""},
        {"--out", 2, false, "orvo-make-sample: unknown option --out (write ./--out for a folder of that name)\n"},
        {"-x", 2, false, "orvo-make-sample: unknown option -x (write ./-x for a folder of that name)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const auto r = run({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" \"$3\"", "sh", dir.path().string(),
                            ORVO_MAKE_SAMPLE, c.arg},
                           Stderr::capture);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.starts_with("usage: orvo-make-sample OUT_FOLDER\n"), c.usage_on_stdout) << r.out;
        EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

}  // namespace
