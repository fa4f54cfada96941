// The sample project: its two texts byte for byte, its compiled-in media read
// back by ffprobe and soxi, the folder loaded by the timeline engine and
// exported by `orvoplenk render`, and the folder's life.

#include "orvo_ui/sample/sample.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <variant>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvo::ui::sample {
namespace {

namespace ts = orvo::test_support;

constexpr std::string_view kManifest = R"({
  "schema_version": 1,
  "duration": 762048000000,
  "screen": "screen.mp4",
  "telemetry": "telemetry.jsonl",
  "style": {
    "background_rgb": [
      21,
      30,
      43
    ],
    "corner_radius_px": 24
  },
  "zoom": [
    {
      "at": 254016000000,
      "scale": 1.0,
      "target": {
        "point": {
          "x": 0.5,
          "y": 0.5
        }
      }
    },
    {
      "at": 508032000000,
      "scale": 2.0,
      "target": {
        "click": 254016000000
      }
    }
  ],
  "camera": {
    "asset": "camera.mp4",
    "at": 0,
    "duration": 762048000000
  },
  "audio": [
    {
      "asset": "practice.wav",
      "name": "OrvoPlenk · Arpeggio",
      "at": 0,
      "offset": 0,
      "length": 762048000000,
      "source_length": 762048000000,
      "gain": 0.8,
      "muted": false
    }
  ],
  "ink": [
    {
      "tool": "arrow",
      "color": [
        255,
        160,
        133
      ],
      "points": [
        {
          "at": 228614400000,
          "x": 0.54,
          "y": 0.58
        },
        {
          "at": 330220800000,
          "x": 0.74,
          "y": 0.39
        }
      ],
      "released_at": 355622400000,
      "end": 736646400000
    }
  ]
})";

constexpr std::string_view kTelemetry =
    "{\"at\":0,\"kind\":\"move\",\"position\":{\"x\":0.32,\"y\":0.625}}\n"
    "{\"at\":63504000000,\"kind\":\"move\",\"position\":{\"x\":0.4,\"y\":0.56}}\n"
    "{\"at\":127008000000,\"kind\":\"move\",\"position\":{\"x\":0.53,\"y\":0.48}}\n"
    "{\"at\":190512000000,\"kind\":\"move\",\"position\":{\"x\":0.68,\"y\":0.402}}\n"
    "{\"at\":241315200000,\"kind\":\"move\",\"position\":{\"x\":0.75,\"y\":0.375}}\n"
    "{\"at\":254016000000,\"kind\":\"click\",\"position\":{\"x\":0.75,\"y\":0.375}}\n";

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

Tick sec(double s) { return Tick::from_seconds(s); }

class SampleTest : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::Ukrainian); }
    ts::TempDir parent;
};

TEST_F(SampleTest, TextsAreTheSamplesOwn) {
    EXPECT_EQ(manifest_text(), kManifest);
    EXPECT_EQ(telemetry_text(), kTelemetry);
}

TEST_F(SampleTest, FolderHoldsTheFiveFilesAndLoads) {
    auto made = create(parent.path());
    ASSERT_TRUE(made.has_value()) << made.error().text();
    made->keep();
    const auto name = made->path().filename().string();
    ASSERT_TRUE(name.starts_with("Practice clip ")) << name;
    ASSERT_TRUE(name.ends_with(".orvoplenk")) << name;
    EXPECT_EQ(name.size(), std::string("Practice clip ").size() + 6 + std::string(".orvoplenk").size());
    EXPECT_EQ(entries(made->path()),
              (std::set<std::string>{"project.json", "camera.mp4", "practice.wav", "screen.mp4", "telemetry.jsonl"}));
    EXPECT_EQ(read_text(made->path() / "project.json"), kManifest);
    EXPECT_EQ(read_text(made->path() / "telemetry.jsonl"), kTelemetry);

    auto loaded = core::timeline::Project::load(made->path().c_str());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
    const core::Manifest& m = loaded->manifest;
    EXPECT_EQ(m.edited_duration(), sec(3));
    ASSERT_EQ(m.zoom.size(), 2u);
    EXPECT_EQ(m.zoom[1].at, sec(2));
    EXPECT_EQ(m.zoom[1].scale, 2.0);
    ASSERT_TRUE(std::holds_alternative<Tick>(m.zoom[1].target.value));
    EXPECT_EQ(std::get<Tick>(m.zoom[1].target.value), sec(1));
    ASSERT_TRUE(m.camera.has_value());
    EXPECT_EQ(m.camera->duration, sec(3));
    ASSERT_EQ(m.audio.size(), 1u);
    EXPECT_FLOAT_EQ(m.audio[0].gain, 0.8f);
    ASSERT_EQ(m.ink->size(), 1u);
    EXPECT_EQ((*m.ink)[0].released_at, sec(1.4));
    EXPECT_EQ((*m.ink)[0].end, sec(2.9));
    EXPECT_FALSE(loaded->clicks->empty());
}

TEST_F(SampleTest, MediaAsFfprobeAndSoxiReadThem) {
    if (!ts::have_program("ffprobe") || !ts::have_program("soxi")) GTEST_SKIP() << "no ffprobe or soxi";
    auto made = create(parent.path());
    ASSERT_TRUE(made.has_value()) << made.error().text();
    auto probe = [&](const std::string& file) {
        return ts::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,avg_frame_rate,nb_read_frames", "-of", "csv=p=0",
                        (made->path() / file).string()})
            .out;
    };
    EXPECT_EQ(probe("screen.mp4"), "h264,1920,1080,30/1,90\n");
    EXPECT_EQ(probe("camera.mp4"), "h264,160,160,15/1,45\n");
    const auto wav = (made->path() / "practice.wav").string();
    EXPECT_EQ(ts::run({"soxi", "-r", wav}).out, "16000\n");
    EXPECT_EQ(ts::run({"soxi", "-c", wav}).out, "1\n");
    EXPECT_EQ(ts::run({"soxi", "-s", wav}).out, "48000\n");
    EXPECT_EQ(ts::run({"soxi", "-b", wav}).out, "16\n");
}

TEST_F(SampleTest, RenderExportsIt) {
    auto made = create(parent.path());
    ASSERT_TRUE(made.has_value()) << made.error().text();
    const auto out = parent.path() / "sample.mp4";
    const auto rendered = ts::run({ORVO_CLI_PROGRAM, "render", "--out", out.string(), made->path().string()},
                                  ts::Stderr::capture);
    ASSERT_TRUE(rendered.ok()) << rendered.err;
    const auto streams = ts::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                  out.string()});
    EXPECT_EQ(streams.out, "h264\naac\n");
}

TEST_F(SampleTest, TwoCallsGiveTwoFoldersAndDroppingRemovesOne) {
    auto a = create(parent.path());
    auto made = create(parent.path());
    ASSERT_TRUE(a.has_value() && made.has_value());
    std::optional<Folder> b(std::move(*made));
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(entries(parent.path()).size(), 2u);
    a->keep();
    b.reset();
    EXPECT_EQ(entries(parent.path()), (std::set<std::string>{a->path().filename().string()}));
}

TEST_F(SampleTest, AParentThatCannotHoldFoldersLeavesNothing) {
    // A plain file in place of the parent (the tests run as root, for whom
    // permission bits do not refuse a write).
    parent.write("not-a-folder", "x");
    auto refused = create(parent.path() / "not-a-folder");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(entries(parent.path()), (std::set<std::string>{"not-a-folder"}));
    auto missing = create(parent.path() / "gone");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(entries(parent.path()), (std::set<std::string>{"not-a-folder"}));
}

TEST_F(SampleTest, AFailedWriteLeavesNothing) {
    // In a child limited to files of 50 kB: the manifest and the camera movie
    // fit, the sound does not.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{50'000, 50'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto made = create(parent.path());
        ::_exit(made.has_value() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was to fail";
    EXPECT_TRUE(entries(parent.path()).empty());
}

}  // namespace
}  // namespace orvo::ui::sample
