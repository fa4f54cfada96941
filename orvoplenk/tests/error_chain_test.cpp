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
        // A screen movie cut short: its index is whole, its samples are not.
        make_project(*dir_ / "short.orvoplenk", "320x240", kSecond);
        ffmpeg({"-i", at("short.orvoplenk/screen.mp4"), "-c", "copy", "-movflags", "+faststart", at("fast.mp4")});
        fs::rename(at("fast.mp4"), at("short.orvoplenk/screen.mp4"));
        fs::resize_file(at("short.orvoplenk/screen.mp4"), fs::file_size(at("short.orvoplenk/screen.mp4")) / 2);
        // A good screen movie beside a camera movie that is none.
        make_project(*dir_ / "camera.orvoplenk", "320x240", kSecond, {}, [](core::Manifest& m) {
            core::CameraTrack camera;
            camera.asset = "camera.mp4";
            camera.duration = kSecond;
            camera.at = Tick{0};
            m.camera = camera;
        });
        dir_->write("camera.orvoplenk/camera.mp4", "not a movie");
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
    const std::string missing = chain("Не вдалося відкрити проєкт " + absent, {"reading project directory: " + kMissing});
    const std::string broken = chain("Не вдалося відкрити проєкт " + json_project, {"invalid project.json: " + kJson});
    expect({
        {{"render", absent, "--out", at("o.mp4")}, missing},
        {{"guide", absent, "--out", at("g.html")}, missing},
        {{"review", absent, "--out", at("r.orvoview")}, missing},
        {{"captions", absent, "--out", at("c.srt")}, missing},
        {{"stitch", absent, at("good.orvoplenk"), "--out", at("s.orvoplenk")}, missing},
        {{"stitch", at("good.orvoplenk"), absent, at("other.orvoplenk"), "--out", at("s.orvoplenk")}, missing},
        {{"render", json_project, "--out", at("o.mp4")}, broken},
        {{"guide", json_project, "--out", at("g.vtt")}, broken},
        {{"review", json_project, "--out", at("r.orvoview")}, broken},
        {{"captions", json_project, "--out", at("c.srt")}, broken},
        {{"stitch", at("good.orvoplenk"), json_project, "--out", at("s.orvoplenk")}, broken},
        {{"stitch", json_project, at("good.orvoplenk"), "--out", at("s.orvoplenk")}, broken},
    });
}

// A movie that cannot be read is named, with the project it belongs to (or, imported, as the
// user gave it), above the reader's own words; a conversion failure says why the movie was
// converted.
TEST_F(Failures, MovieErrorsNameTheMovieAndItsProjectAboveTheReadersWords) {
    const auto movie = [](const std::string& name, const std::string& project, const std::string& why) {
        return chain("Не вдалося прочитати відео " + name + " проєкту " + at(project), {why});
    };
    const std::string empty = movie("screen.mp4", "movie.orvoplenk", "no moov box found");
    const std::string camera = movie("camera.mp4", "camera.orvoplenk", "no moov box found");
    const std::string imported = "Не вдалося прочитати відео " + at("broken.mp4");
    expect({
        {{"render", at("movie.orvoplenk"), "--out", at("o.mp4")}, empty},
        {{"render", at("movie.orvoplenk"), "--out", at("o.gif")}, empty},
        {{"guide", at("movie.orvoplenk"), "--out", at("g.html")}, empty},
        {{"review", at("movie.orvoplenk"), "--out", at("r.orvoview")}, empty},
        {{"stitch", at("good.orvoplenk"), at("movie.orvoplenk"), "--out", at("s.orvoplenk")}, empty},
        {{"render", at("camera.orvoplenk"), "--out", at("o.mp4")}, camera},
        {{"render", at("camera.orvoplenk"), "--out", at("o.gif")}, camera},
        {{"guide", at("camera.orvoplenk"), "--out", at("g.html")}, camera},
        {{"review", at("camera.orvoplenk"), "--out", at("r.orvoview")}, camera},
        {{"stitch", at("camera.orvoplenk"), at("good.orvoplenk"), "--out", at("s.orvoplenk")}, camera},
        {{"import", at("broken.mp4"), "--out", at("i.orvoplenk")},
         chain(imported, {"ffmpeg could not convert this movie to H.264", "no moov box found"})},
        // No converter gives a movie of sound alone a picture.
        {{"import", at("sound.mp4"), "--out", at("i.orvoplenk")},
         chain("Не вдалося прочитати відео " + at("sound.mp4"), {"MP4 has no video track"})},
    });
}

// A movie whose samples end before its index says is named the same way, whichever front end
// reads it that far.
TEST_F(Failures, AMovieCutShortIsNamedWithItsProject) {
    const std::string cut = chain("Не вдалося прочитати відео screen.mp4 проєкту " + at("short.orvoplenk"),
                                  {"truncated data while reading sample data"});
    expect({
        {{"render", at("short.orvoplenk"), "--out", at("o.mp4")}, cut},
        {{"render", at("short.orvoplenk"), "--out", at("o.gif")}, cut},
        {{"review", at("short.orvoplenk"), "--out", at("r.orvoview")}, cut},
        {{"stitch", at("good.orvoplenk"), at("short.orvoplenk"), "--out", at("s.orvoplenk")}, cut},
    });
}

// A movie that must be converted needs ffmpeg, looked for in the folders of PATH alone: where
// none holds it (this machine's own /usr/bin/ffmpeg included), the words say so and what to
// install. An H.264 movie needs no converter and is imported all the same.
TEST_F(Failures, ImportWithoutFfmpegOnPathSaysWhatToInstall) {
    ASSERT_TRUE(fs::is_regular_file("/usr/bin/ffmpeg"));
    fs::create_directories(*dir_ / "no-ffmpeg");
    const std::string path = "PATH=" + at("no-ffmpeg");
    expect({
        {{"import", at("broken.mp4"), "--out", at("i.orvoplenk")},
         chain("Щоб перетворити " + at("broken.mp4") + " на H.264, потрібен ffmpeg, а його не встановлено",
               {"У жодній теці зі змінної PATH немає програми ffmpeg. Установіть пакет Debian ffmpeg (sudo apt "
                "install ffmpeg)",
                "no moov box found"}),
         {path}},
    });
    const auto r = test_support::run({ORVOPLENK_PROGRAM, "import", at("good.orvoplenk/screen.mp4"), "--out",
                                      at("plain.orvoplenk")},
                                     Stderr::capture, {path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(at("plain.orvoplenk/screen.mp4")));
    EXPECT_FALSE(fs::exists(at("i.orvoplenk")));
}

// The program in an installed tree whose helpers were removed: the helper is named, with every
// place it was looked for, each once.
TEST_F(Failures, AMissingHelperIsNamedWithThePlacesItWasLookedFor) {
    const fs::path tree = *dir_ / "no-helpers";
    fs::create_directories(tree / "bin");
    fs::create_directories(tree / "libexec/orvoplenk");
    std::error_code ec;
    fs::create_hard_link(ORVOPLENK_PROGRAM, tree / "bin/orvoplenk", ec);
    if (ec) fs::copy_file(ORVOPLENK_PROGRAM, tree / "bin/orvoplenk");
    const auto r = test_support::run({(tree / "bin/orvoplenk").string(), "import", at("broken.mp4"), "--out",
                                      at("i.orvoplenk")},
                                     Stderr::capture);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, chain("Не знайдено допоміжної програми orvo-avconvert: її шукали тут: " +
                               (tree / "bin/orvo-avconvert").string() + ", " +
                               (tree / "libexec/orvoplenk/orvo-avconvert").string() + ". Установіть OrvoPlenk знову.",
                           {}));
    EXPECT_FALSE(fs::exists(at("i.orvoplenk")));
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
