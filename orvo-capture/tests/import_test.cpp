// Movie import: movies made by ffmpeg copied or converted by the real orvo-avconvert (over
// ffmpeg), the project read back with the project loader, ffprobe and sox.

#include "orvo_capture/import.hpp"

#include "orvo_capture/helper_command.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvo::capture::import {
namespace {

namespace fs = std::filesystem;
using test_support::run;
using test_support::TempDir;

// Writes a movie of the test pattern: size "WxH", seconds, the video codec options and, when
// tone_seconds is above 0, a sine of that length as AAC.
void make_movie(const fs::path& path, const std::string& size, double seconds, const std::string& video,
                double tone_seconds = 0, const std::string& audio = "aac") {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=" + size + ":rate=30:duration=" + std::to_string(seconds)};
    if (tone_seconds > 0) {
        for (const char* a : {"-f", "lavfi", "-i"}) argv.emplace_back(a);
        argv.push_back("sine=frequency=440:sample_rate=48000:duration=" + std::to_string(tone_seconds));
    }
    for (const auto& w : test_support::words(video)) argv.push_back(w);
    if (tone_seconds > 0) {
        argv.emplace_back("-c:a");
        argv.push_back(audio);
    }
    argv.push_back("file:" + path.string());
    ASSERT_TRUE(run(argv).ok()) << test_support::command_line(argv);
}

const std::string kH264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";
const std::string kVp9 = "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p";

std::string probe(const fs::path& movie, const std::string& stream, const std::string& entries) {
    auto r = run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=" + entries, "-of",
                  "csv=p=0", movie.string()});
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r.out;
}

// The names in a folder.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

core::timeline::Project load(const fs::path& project) {
    auto loaded = core::timeline::Project::load(project.c_str());
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().to_string());
    return std::move(loaded).value();
}

// A stand-in converter that only leaves a mark, so a test sees whether it was started.
struct StandInConverter {
    TempDir dir;
    StandInConverter() {
        dir.write("orvo-avconvert", "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\nexit 1\n");
        fs::permissions(dir / "orvo-avconvert", fs::perms::owner_all);
        camera::set_helper_folder_for_tests(dir.path());
    }
    ~StandInConverter() { camera::set_helper_folder_for_tests(std::nullopt); }
    bool started() const { return fs::exists(dir / "started"); }
};

TEST(MovieImport, H264MovieIsCopiedByteForByteWithoutTheStandInConverter) {
    TempDir dir;
    make_movie(dir / "movie.mp4", "1920x1080", 1, kH264, 1);
    StandInConverter converter;
    auto done = import_video(dir / "movie.mp4", dir / "P.orvoplenk");
    ASSERT_TRUE(done.has_value()) << done.error().to_string();
    EXPECT_FALSE(converter.started());
    EXPECT_TRUE(run({"cmp", dir.file("movie.mp4"), dir.file("P.orvoplenk/screen.mp4")}).ok());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"P.orvoplenk", "movie.mp4"}));

    const auto project = load(dir / "P.orvoplenk");
    const auto& m = project.manifest;
    EXPECT_EQ(m.screen, "screen.mp4");
    EXPECT_EQ(m.telemetry, "telemetry.jsonl");
    EXPECT_FALSE(m.trim.has_value());
    EXPECT_FALSE(m.camera.has_value());
    ASSERT_EQ(m.audio.size(), 1u);
    EXPECT_EQ(m.audio[0].name, "Звук відео");
    EXPECT_EQ(m.audio[0].at, Tick{0});
    EXPECT_LE(m.audio[0].length, m.duration);
    EXPECT_EQ(probe(dir / "P.orvoplenk" / m.audio[0].asset, "a:0", "sample_rate,channels"), "48000,2");
    EXPECT_TRUE(dir.read("P.orvoplenk/telemetry.jsonl").empty());
}

TEST(MovieImport, Vp9MovieIsConvertedToH264AndChecked) {
    TempDir dir;
    make_movie(dir / "movie.webm", "320x240", 1, kVp9, 1, "libopus");
    ASSERT_FALSE(inspect(dir / "movie.webm").has_value());
    auto done = import_video(dir / "movie.webm", dir / "P.orvoplenk");
    ASSERT_TRUE(done.has_value()) << done.error().to_string();
    EXPECT_EQ(probe(dir / "P.orvoplenk/screen.mp4", "v:0", "codec_name,width,height"), "h264,320,240");
    EXPECT_TRUE(inspect(dir / "P.orvoplenk/screen.mp4").has_value());
    const auto project = load(dir / "P.orvoplenk");
    EXPECT_EQ(project.manifest.audio.size(), 1u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"P.orvoplenk", "movie.webm"}));
}

TEST(MovieImport, PixelLimitIsExactlyFourK) {
    TempDir dir;
    make_movie(dir / "square.mp4", "4096x4096", 0.1, kH264);
    auto square = inspect(dir / "square.mp4");
    EXPECT_TRUE(square.has_value()) << square.error().to_string();

    make_movie(dir / "wide.mp4", "4098x4096", 0.1, kH264);
    auto wide = inspect(dir / "wide.mp4");
    ASSERT_FALSE(wide.has_value());
    EXPECT_EQ(wide.error().to_string(), "Movie exceeds the editor resolution limit");
    // The converter keeps the size, so its output is refused the same way, and nothing stays.
    auto done = import_video(dir / "wide.mp4", dir / "P.orvoplenk");
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().to_string(), "Movie exceeds the editor resolution limit");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"square.mp4", "wide.mp4"}));
}

TEST(MovieImport, SilentMovieHasNoAudioTrackAndLongSoundIsCutToThePicture) {
    TempDir dir;
    make_movie(dir / "silent.mp4", "320x240", 1, kH264);
    ASSERT_TRUE(import_video(dir / "silent.mp4", dir / "S.orvoplenk").has_value());
    EXPECT_TRUE(load(dir / "S.orvoplenk").manifest.audio.empty());
    for (const auto& name : names_in(dir / "S.orvoplenk")) EXPECT_FALSE(name.ends_with(".wav")) << name;

    make_movie(dir / "long.mp4", "320x240", 1, kH264, 3);
    ASSERT_TRUE(import_video(dir / "long.mp4", dir / "L.orvoplenk").has_value());
    const auto m = load(dir / "L.orvoplenk").manifest;
    ASSERT_EQ(m.audio.size(), 1u);
    EXPECT_EQ(m.audio[0].length, m.duration);
    EXPECT_GT(m.audio[0].source_length, m.duration + Tick{Tick::TICKS_PER_SECOND});
}

TEST(MovieImport, RefusalsLeaveNothingBehind) {
    TempDir dir;
    make_movie(dir / "movie.mp4", "320x240", 0.5, kH264);
    fs::create_directory(dir / "Taken.orvoplenk");
    dir.write("Taken.orvoplenk/keep", "x");
    struct Case {
        fs::path movie, destination;
        std::string message;
    };
    const std::vector<Case> cases{
        {dir / "missing.mp4", dir / "P.orvoplenk", "Choose a local video file"},
        {dir.path(), dir / "P.orvoplenk", "Choose a local video file"},
        {dir / "movie.mp4", dir / "P.mp4", "Project filename must end in .orvoplenk"},
        {dir / "movie.mp4", dir / "P.ORVOPLENK", "Project filename must end in .orvoplenk"},
        {dir / "movie.mp4", dir / "Taken.orvoplenk", "A project with this name already exists"},
        {dir / "movie.mp4", dir / "no-such-folder" / "P.orvoplenk", "Missing project directory"},
    };
    for (const auto& c : cases) {
        auto done = import_video(c.movie, c.destination);
        ASSERT_FALSE(done.has_value()) << c.destination;
        EXPECT_EQ(done.error().to_string(), c.message) << c.destination;
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Taken.orvoplenk", "movie.mp4"}));
        EXPECT_EQ(names_in(dir / "Taken.orvoplenk"), (std::vector<std::string>{"keep"}));
    }
}

// ffmpeg is looked for in PATH's folders alone; where none holds it, the words say that it is
// missing and what to install, in the interface's language, with why the movie needed it.
TEST(MovieImport, WithoutFfmpegTheImportSaysWhatToInstallAndNoWorkFolderStays) {
    TempDir dir, empty_bin;
    make_movie(dir / "movie.webm", "160x120", 0.5, kVp9);
    test_support::ScopedEnv path("PATH", empty_bin.path().string());
    const std::string movie = (dir / "movie.webm").string();
    const struct {
        Language language;
        std::string message, install;
    } cases[] = {
        {Language::English, "Converting " + movie + " to H.264 needs ffmpeg, which is not installed",
         "No folder of PATH holds an ffmpeg program. Install the Debian package ffmpeg (sudo apt install ffmpeg)"},
        {Language::Ukrainian, "Щоб перетворити " + movie + " на H.264, потрібен ffmpeg, а його не встановлено",
         "У жодній теці зі змінної PATH немає програми ffmpeg. Установіть пакет Debian ffmpeg (sudo apt install "
         "ffmpeg)"},
    };
    for (const auto& c : cases) {
        const ThreadLanguage language(c.language);
        auto done = import_video(dir / "movie.webm", dir / "P.orvoplenk");
        ASSERT_FALSE(done.has_value());
        const core::AppError app = app_error(done.error());
        EXPECT_EQ(app.message, c.message);
        ASSERT_EQ(app.causes.size(), 2u) << app.text();
        EXPECT_EQ(app.causes[0], c.install);
        EXPECT_EQ(app.causes[1], inspect(dir / "movie.webm").error().chain());
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"movie.webm"}));
    }
}

TEST(MovieImport, MovieNamesThatLookLikeOptionsOrProtocolsConvertTheirOwnFile) {
    TempDir dir;
    // Every movie has its own size, so the converted picture tells which file was read.
    make_movie(dir / "a.webm", "160x120", 0.5, kVp9);
    make_movie(dir / "-i.webm", "176x144", 0.5, kVp9);
    make_movie(dir / "concat:a.webm", "192x108", 0.5, kVp9);
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    auto dash = import_video("-i.webm", "dash.orvoplenk");
    auto concat = import_video("concat:a.webm", "concat.orvoplenk");
    fs::current_path(here);
    ASSERT_TRUE(dash.has_value()) << dash.error().to_string();
    ASSERT_TRUE(concat.has_value()) << concat.error().to_string();
    EXPECT_EQ(probe(dir / "dash.orvoplenk/screen.mp4", "v:0", "width,height"), "176,144");
    EXPECT_EQ(probe(dir / "concat.orvoplenk/screen.mp4", "v:0", "width,height"), "192,108");
}

// The converter takes its one command line only; anything else ends with status 1 and no movie.
TEST(AvconvertProgram, RefusesEveryOtherCommandLine) {
    TempDir dir;
    make_movie(dir / "movie.webm", "160x120", 0.5, kVp9);
    const std::string in = dir.file("movie.webm"), out = dir.file("out.mp4");
    const std::vector<std::vector<std::string>> refused{
        {},
        {"--source", in, "--output", out},
        {"--source", in, "--preset", "PresetLowQuality", "--output", out},
        {"--output", out, "--preset", "PresetHighestQuality", "--source", in},
        {"--source", in, "--preset", "PresetHighestQuality", "--output", out, "extra"},
        {"--source", "", "--preset", "PresetHighestQuality", "--output", out},
    };
    for (const auto& args : refused) {
        std::vector<std::string> argv{ORVO_AVCONVERT};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = run(argv, test_support::Stderr::capture);
        EXPECT_EQ(r.status, 1) << test_support::command_line(argv);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_FALSE(fs::exists(out));
    }
    const auto r = run({ORVO_AVCONVERT, "--source", in, "--preset", "PresetHighestQuality", "--output", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(probe(out, "v:0", "codec_name,pix_fmt"), "h264,yuv420p");
}

}  // namespace
}  // namespace orvo::capture::import
