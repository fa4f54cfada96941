// Every subcommand's failures as the built program prints them: "Error: " and
// the message, then under "Caused by:" each cause on its own indented line,
// for project, JSON, movie and GPU errors; I/O errors name their path.

#include "program_runner.hpp"
#include "project_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "words.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvo::cli {
namespace {

namespace fs = std::filesystem;
using namespace orvo::capture::testing;
using orvo::test_support::Stderr;
using testing::joined;

std::string chain(const std::string& message, const std::vector<std::string>& causes) {
    std::string out = "Error: " + message + "\n";
    if (causes.empty()) return out;
    out += "\nCaused by:\n";
    for (const std::string& cause : causes) out += "    " + cause + "\n";
    return out;
}

const std::string kMissing = std::error_code(ENOENT, std::generic_category()).message();
const std::string kJson = "EOF while parsing an object at line 2 column 1";
// libglvnd finds no EGL vendor: the headless GPU cannot start.
const std::string kNoGpu = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json";
const std::string kNoGpuCause = "no EGL display for headless rendering: EGL_MESA_platform_surfaceless is not offered";

class Failures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir;
        make_project(*dir_ / "good.orvoplenk", "320x240", kSecond);
        make_project(*dir_ / "other.orvoplenk", "320x240", kSecond);
        make_project(*dir_ / "json.orvoplenk", "320x240", kSecond);
        dir_->write("json.orvoplenk/project.json", "{\n");
        make_project(*dir_ / "movie.orvoplenk", "320x240", kSecond);
        dir_->write("movie.orvoplenk/screen.mp4", "");
        dir_->write("broken.mp4", "not a movie");
        const auto sound = test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=d=1",
                                              "-c:a", "aac", at("sound.mp4")},
                                             Stderr::join);
        ASSERT_TRUE(sound.ok()) << sound.out;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string at(const std::string& name) { return (*dir_ / name).string(); }

    struct Case {
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> env = {};
    };
    static void expect(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            std::vector<std::string> words{ORVOPLENK_PROGRAM};
            words.insert(words.end(), c.args.begin(), c.args.end());
            const auto r = test_support::run(words, Stderr::capture, c.env);
            SCOPED_TRACE(joined(c.args));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }
    static inline test_support::TempDir* dir_ = nullptr;
};

// A project that does not open is named, once, with the system's or the reader's words as the
// one cause. Stitching still reports the engine's own chain.
TEST_F(Failures, ProjectErrorsNameTheProjectAndCarryTheSystemsOrTheReadersWords) {
    const std::string absent = at("absent.orvoplenk");
    const std::string json_project = at("json.orvoplenk");
    const std::string missing = chain("Cannot open project " + absent, {"reading project directory: " + kMissing});
    const std::string broken = chain("Cannot open project " + json_project, {"invalid project.json: " + kJson});
    const std::string io = chain("reading project directory: " + kMissing, {kMissing});
    const std::string json = chain("invalid project.json: " + kJson, {kJson});
    expect({
        {{"render", absent, "--out", at("o.mp4")}, missing},
        {{"guide", absent, "--out", at("g.html")}, missing},
        {{"review", absent, "--out", at("r.orvoview")}, missing},
        {{"captions", absent, "--out", at("c.srt")}, missing},
        {{"stitch", absent, at("good.orvoplenk"), "--out", at("s.orvoplenk")}, io},
        {{"render", json_project, "--out", at("o.mp4")}, broken},
        {{"guide", json_project, "--out", at("g.vtt")}, broken},
        {{"review", json_project, "--out", at("r.orvoview")}, broken},
        {{"captions", json_project, "--out", at("c.srt")}, broken},
        {{"stitch", at("good.orvoplenk"), json_project, "--out", at("s.orvoplenk")}, json},
    });
}

TEST_F(Failures, MovieErrorsArePassedOnAndAConversionFailureSaysWhyTheMovieWasConverted) {
    const std::string movie = chain("no moov box found", {});
    expect({
        {{"render", at("movie.orvoplenk"), "--out", at("o.mp4")}, movie},
        {{"guide", at("movie.orvoplenk"), "--out", at("g.html")}, movie},
        {{"review", at("movie.orvoplenk"), "--out", at("r.orvoview")}, movie},
        {{"stitch", at("good.orvoplenk"), at("movie.orvoplenk"), "--out", at("s.orvoplenk")}, movie},
        {{"import", at("broken.mp4"), "--out", at("i.orvoplenk")},
         chain("ffmpeg could not convert this movie to H.264", {"no moov box found"})},
        // No converter gives a movie of sound alone a picture.
        {{"import", at("sound.mp4"), "--out", at("i.orvoplenk")}, chain("MP4 has no video track", {})},
    });
}

// The renderer's error reaches the user unchanged from every front end that renders.
TEST_F(Failures, WithoutAGpuRenderReviewAndStitchSayTheCompositorCouldNotStartAndWhy) {
    const std::string gpu = chain("initializing GPU compositor", {kNoGpuCause});
    expect({
        {{"render", at("good.orvoplenk"), "--out", at("o.mp4")}, gpu, {kNoGpu}},
        {{"review", at("good.orvoplenk"), "--out", at("r.orvoview")}, gpu, {kNoGpu}},
        {{"stitch", at("good.orvoplenk"), at("other.orvoplenk"), "--out", at("s.orvoplenk")}, gpu, {kNoGpu}},
    });
}

TEST_F(Failures, InputAndOutputErrorsNameThePathTheyHappenedOn) {
    const std::string missing = at("missing");
    expect({
        {{"render", at("good.orvoplenk"), "--out", missing + "/o.mp4"}, chain("opening folder " + missing, {kMissing})},
        {{"guide", at("good.orvoplenk"), "--out", missing + "/g.html"}, chain("opening folder " + missing, {kMissing})},
        {{"guide", at("good.orvoplenk"), "--out", missing + "/g.vtt"}, chain("opening folder " + missing, {kMissing})},
        {{"captions", at("good.orvoplenk"), "--out", missing + "/c.srt"}, chain("opening folder " + missing, {kMissing})},
    });
    for (const fs::path& left : fs::directory_iterator(dir_->path()))
        EXPECT_FALSE(left.filename().string().starts_with(".orvo-export-")) << left;
}

}  // namespace
}  // namespace orvo::cli
