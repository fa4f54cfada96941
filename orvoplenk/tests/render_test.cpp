// orvoplenk render on a project folder written out here by hand, with a screen
// movie made by ffmpeg's own encoder: the published file is checked with ffprobe
// and decoded with ffmpeg, and the result line is compared word for word.

#include "program_runner.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "words.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvo::cli {
namespace {

using orvo::test_support::Stderr;
using testing::joined;
using testing::run_program;

// One second of 30 frames at 320 x 240; a pointer that moves right and clicks once.
constexpr const char* kManifest = R"({
  "schema_version": 1,
  "duration": 254016000000,
  "screen": "screen.mp4",
  "telemetry": "telemetry.jsonl",
  "render_fps": 30,
  "style": {"background_rgb": [10, 20, 30], "corner_radius_px": 8},
  "zoom": []
}
)";
constexpr const char* kTelemetry =
    "{\"kind\":\"move\",\"at\":0,\"position\":{\"x\":0.25,\"y\":0.5}}\n"
    "{\"kind\":\"move\",\"at\":127008000000,\"position\":{\"x\":0.5,\"y\":0.5}}\n"
    "{\"button\":\"left\",\"kind\":\"click\",\"at\":127008000001,\"position\":{\"x\":0.5,\"y\":0.5}}\n"
    "{\"kind\":\"move\",\"at\":228614400000,\"position\":{\"x\":0.75,\"y\":0.5}}\n";

class RenderedProject : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(project());
        dir_.write("p.orvoplenk/project.json", kManifest);
        dir_.write("p.orvoplenk/telemetry.jsonl", kTelemetry);
        const auto made = orvo::test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                   "testsrc=size=320x240:rate=30", "-frames:v", "30", "-c:v", "libx264",
                                                   "-pix_fmt", "yuv420p", project() + "/screen.mp4"},
                                                  Stderr::join);
        ASSERT_TRUE(made.ok()) << made.out;
    }
    std::string project() const { return (dir_ / "p.orvoplenk").string(); }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    orvo::test_support::TempDir dir_;
};

TEST_F(RenderedProject, RenderPublishesAMovieThatFfmpegAcceptsAndPrintsOneResultLine) {
    struct Case {
        const char* out;
        std::vector<std::string> options;
        const char* probe;  // what ffprobe reports of the video stream
        const char* size;
    };
    const Case cases[] = {
        {"out.mp4", {}, "codec_name=h264\nwidth=320\nheight=240\nnb_read_frames=30\n", "30 frames, 320\u00d7240"},
        {"half.mp4", {"--long-edge", "160", "--fps", "10", "--qp", "30"},
         "codec_name=h264\nwidth=160\nheight=120\nnb_read_frames=10\n", "10 frames, 160\u00d7120"},
        {"out.gif", {}, "codec_name=gif\nwidth=320\nheight=240\nnb_read_frames=15\n", "15 frames, 320\u00d7240"},
    };
    for (const Case& c : cases) {
        const std::string out = path(c.out);
        std::vector<std::string> words{"render", project(), "--out", out};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const auto r = run_program(words);
        SCOPED_TRACE(joined(words));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The last value is the GPU adapter's description, whatever this machine has.
        const std::string head = "Wrote " + out + " (" + c.size + ", ";
        ASSERT_EQ(r.out.substr(0, head.size()), head) << r.out;
        EXPECT_TRUE(r.out.ends_with(")\n")) << r.out;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line only";
        EXPECT_GT(r.out.size(), head.size() + 2) << "the adapter is named";

        const auto probe = orvo::test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                                    "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                                                    "-of", "default=noprint_wrappers=1", out},
                                                   Stderr::join);
        ASSERT_TRUE(probe.ok()) << probe.out;
        EXPECT_EQ(probe.out, c.probe);
        const auto decode =
            orvo::test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"}, Stderr::join);
        EXPECT_TRUE(decode.ok());
        EXPECT_EQ(decode.out, "");
    }
}

TEST_F(RenderedProject, RefusedExportsExitWithStatusOneAndLeaveNoFile) {
    const std::string screen = project() + "/screen.mp4";
    const auto screen_size = std::filesystem::file_size(screen);
    const std::pair<std::string, std::string> cases[] = {
        {path("out.mov"), "Error: expected an .mp4 or .gif output path\n"},
        {screen, "Error: output points to the project's source video\n"},
        {path("missing/out.mp4"),
         "Error: opening folder " + path("missing") + "\n\nCaused by:\n    No such file or directory\n"},
    };
    for (const auto& [out, report] : cases) {
        const auto r = run_program({"render", project(), "--out", out});
        SCOPED_TRACE(out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, report);
    }
    EXPECT_FALSE(std::filesystem::exists(path("out.mov")));
    EXPECT_EQ(std::filesystem::file_size(screen), screen_size);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"p.orvoplenk"}) << "no hidden temporary file is left behind";
}

// libEGL covered over in a mount namespace of the run's own, as on a machine without the library:
// each command that composes frames names it and exits 1, and writes nothing.
TEST_F(RenderedProject, WithoutLibEglRenderGuideAndReviewSayWhyAndExitOne) {
    const std::string library = "/usr/lib/x86_64-linux-gnu/libEGL.so.1";
    ASSERT_TRUE(std::filesystem::exists(library));
    const std::vector<std::vector<std::string>> commands = {
        {"render", project(), "--out", path("movie.mp4")},
        {"render", project(), "--out", path("movie.gif")},
        {"guide", project(), "--out", path("guide.html")},
        {"review", project(), "--out", path("page.orvoview")},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(joined(command));
        std::vector<std::string> argv = {"unshare", "--map-root-user", "--mount", "/bin/sh", "-c",
                                         "mount --bind /dev/null \"$0\" || exit 97; exec \"$@\"", library,
                                         ORVOPLENK_PROGRAM};
        argv.insert(argv.end(), command.begin(), command.end());
        const auto r = orvo::test_support::run(argv, Stderr::capture);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("the EGL or OpenGL library could not be loaded: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("libEGL.so.1"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(command[3])) << command[3];
    }
}

}  // namespace
}  // namespace orvo::cli
