// Publishing a recording's takes, on take folders built here: tiny plenk-encode movies, sox
// WAVs and the manifest and telemetry a take saves. Joined movies come from the real
// orvo-camera, sound is read back with sox, and the joined project is loaded and rendered.

#include "orvo_capture/takes.hpp"

#include "barcode_movie.hpp"
#include "take_folders.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvo::capture::takes {
namespace {

namespace fs = std::filesystem;
using core::timeline::Project;
using test_support::run;
using testing::read_text;
using testing::TakeSpec;
using testing::make_take_folder;
using testing::seconds;

class Publication : public ::testing::Test {
protected:
    void SetUp() override {
        camera::set_helper_folder_for_tests(fs::path(ORVO_CAMERA).parent_path());
        fs::create_directory(folder());
    }
    void TearDown() override { camera::set_helper_folder_for_tests(std::nullopt); }

    fs::path folder() const { return dir.path() / "OrvoPlenk Takes abc123"; }
    fs::path destination() const { return dir.path() / "Recording.orvoplenk"; }

    fs::path take(int number, const TakeSpec& spec) {
        const fs::path f = folder() / ("Take-000" + std::to_string(number) + ".orvoplenk");
        make_take_folder(PLENK_ENCODE, f, spec);
        return f;
    }

    std::expected<void, Error> publish_all(const std::vector<fs::path>& takes, std::vector<std::size_t> live = {}) {
        return publish(takes, live, folder(), destination());
    }

    std::vector<core::Event> telemetry() {
        std::vector<core::Event> events;
        std::istringstream lines(read_text(destination() / "telemetry.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            auto e = core::parse_event(line);
            EXPECT_TRUE(e) << line;
            if (e) events.push_back(*e);
        }
        return events;
    }

    Project loaded() {
        auto p = Project::load(destination().c_str());
        EXPECT_TRUE(p) << (p ? "" : p.error().to_string());
        return p ? std::move(*p) : Project{};
    }

    std::string sox_info(const fs::path& wav, const char* what) {
        auto r = run({"sox", "--i", what, wav.string()});
        EXPECT_TRUE(r.ok());
        return r.out.substr(0, r.out.find('\n'));
    }

    // The largest absolute sample of a part of a WAV, from sox's stat.
    double peak(const fs::path& wav, double from, double length) {
        auto r = run({"sox", wav.string(), "-n", "trim", std::to_string(from), std::to_string(length), "stat"},
                     test_support::Stderr::capture);
        const auto at = r.err.find("Maximum amplitude:");
        EXPECT_NE(at, std::string::npos) << r.err;
        return at == std::string::npos ? -1 : std::stod(r.err.substr(at + 18));
    }

    test_support::TempDir dir;
};

core::Event move_at(Tick at, double x, double y) { return core::Event{std::nullopt, std::nullopt, core::EventKind::move, at, {x, y}}; }

TEST_F(Publication, NoTakesAreRefused) {
    auto r = publish_all({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "no completed recording takes");
}

TEST_F(Publication, OneTakeIsMovedIntoPlaceUnchanged) {
    const auto t = take(1, {});
    const std::string manifest = read_text(t / "project.json");
    ASSERT_TRUE(publish_all({t}));
    EXPECT_FALSE(fs::exists(t));
    EXPECT_EQ(read_text(destination() / "project.json"), manifest);
    EXPECT_TRUE(fs::exists(destination() / "screen.mp4"));
}

TEST_F(Publication, TwoTakesJoinMediaTelemetryAndZoomOneAfterTheOther) {
    TakeSpec first;  // no pointer, no microphone
    first.events = {core::Event{std::nullopt, std::nullopt, core::EventKind::typing, Tick{0}, {0.2, 0.2}},
                    move_at(seconds(0.5), 0.3, 0.3), move_at(seconds(1.5), 0.9, 0.9)};  // the last at the end
    first.marks = {seconds(0.25), seconds(1.5)};
    first.motion = {{seconds(1.0), seconds(1.5)}};
    TakeSpec second;
    second.microphone = "Studio microphone";
    second.events = {move_at(Tick{0}, 0.7, 0.6), move_at(seconds(1.0), 0.1, 0.1)};
    second.marks = {seconds(0.5)};
    const std::vector<fs::path> takes{take(1, first), take(2, second)};
    const std::string kept = read_text(takes[0] / "project.json");

    auto r = publish_all(takes);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_FALSE(fs::exists(folder() / "joined.orvoplenk"));
    EXPECT_EQ(read_text(takes[0] / "project.json"), kept) << "take folders are never changed";

    // The screen: 3 s at 30 fps, the frames of both takes in order.
    const auto frames = testing::grey_frames(destination() / "screen.mp4", 320, 240);
    ASSERT_EQ(frames.size(), 90u);
    for (int k = 0; k < 90; ++k) EXPECT_EQ(testing::read_barcode(frames[k], 320, 0, 320, 120), k % 45) << k;

    // The microphone: F(1.5 s) - F(0) and F(3 s) - F(1.5 s) frames, silent over the first take.
    const fs::path mic = destination() / "microphone.wav";
    EXPECT_EQ(sox_info(mic, "-s"), "144000");
    EXPECT_EQ(sox_info(mic, "-r"), "48000");
    EXPECT_EQ(sox_info(mic, "-c"), "2");
    EXPECT_EQ(peak(mic, 0.0, 1.45), 0.0);
    EXPECT_GT(peak(mic, 1.6, 1.3), 0.3);
    EXPECT_FALSE(fs::exists(destination() / "system.wav"));

    const Project p = loaded();
    const core::Manifest& m = p.manifest;
    EXPECT_EQ(m.duration, seconds(3.0));
    EXPECT_FALSE(m.trim);
    ASSERT_EQ(m.audio.size(), 1u);
    EXPECT_EQ(m.audio[0].asset, "microphone.wav");
    EXPECT_EQ(m.audio[0].name, "Studio microphone");
    EXPECT_EQ(m.audio[0].length, seconds(3.0));
    EXPECT_FALSE(m.presenter.speech) << "speech needs a camera";
    EXPECT_EQ(*m.presenter.marks, (std::vector<Tick>{seconds(0.25), seconds(2.0)}));
    EXPECT_EQ(*m.presenter.motion, (std::vector<core::Trim>{{seconds(1.0), seconds(1.5)}}));
    ASSERT_EQ(m.scenes.size(), 2u);
    EXPECT_EQ(m.scenes[1].range, (core::Trim{seconds(1.5), seconds(3.0)}));
    EXPECT_EQ(m.scenes[1].transition_ms, 400);

    // Telemetry: the openings, the events moved, the one at the first take's end dropped.
    const auto events = telemetry();
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0], (core::Event{std::nullopt, std::nullopt, core::EventKind::leave, Tick{0}, {0.5, 0.5}}));
    EXPECT_EQ(events[1].kind, core::EventKind::typing);
    EXPECT_EQ(events[1].at, Tick{0}) << "an event at the start is kept";
    EXPECT_EQ(events[2], move_at(seconds(0.5), 0.3, 0.3));
    EXPECT_EQ(events[3], (core::Event{std::nullopt, std::nullopt, core::EventKind::leave, seconds(1.5), {0.7, 0.6}}));
    EXPECT_EQ(events[4], move_at(seconds(1.5), 0.7, 0.6));
    EXPECT_EQ(events[5], move_at(seconds(1.5), 0.7, 0.6));
    EXPECT_EQ(events[6], move_at(seconds(2.5), 0.1, 0.1));

    // Zoom: every take begins with a key at its offset, the later ones with an instant cut.
    ASSERT_FALSE(m.zoom.empty());
    EXPECT_EQ(m.zoom.front().at, Tick{0});
    EXPECT_FALSE(m.zoom.front().instant);
    const auto second_start = std::find_if(m.zoom.begin(), m.zoom.end(), [](const auto& k) { return k.at >= seconds(1.5); });
    ASSERT_NE(second_start, m.zoom.end());
    EXPECT_EQ(second_start->at, seconds(1.5));
    EXPECT_TRUE(second_start->instant);

    // The joined project renders.
    const auto out = (dir.path() / "render.mp4").string();
    const auto rendered = run({ORVOPLENK, "render", destination().string(), "--out", out}, test_support::Stderr::capture);
    ASSERT_TRUE(rendered.ok()) << rendered.out << rendered.err;
    EXPECT_TRUE(run({"ffprobe", "-v", "error", out}).ok());
}

TEST_F(Publication, TrimsOffTheGridAreRoundedInwardAndOffsetsStayOnIt) {
    TakeSpec a, b;
    a.trim = core::Trim{Tick{1}, seconds(1.5) - Tick{1}};
    b.trim = core::Trim{seconds(0.1) + Tick{5}, seconds(1.2) + Tick{kGridTicks / 2}};
    a.system = b.system = true;
    ASSERT_TRUE(publish_all({take(1, a), take(2, b)}));
    const Project p = loaded();
    const Tick first = grid_floor(seconds(1.5) - Tick{1}) - grid_ceil(Tick{1});
    EXPECT_EQ(first, seconds(1.5) - Tick{2 * kGridTicks});
    const Tick second = grid_floor(seconds(1.2) + Tick{kGridTicks / 2}) - grid_ceil(seconds(0.1) + Tick{5});
    EXPECT_EQ(p.manifest.duration, first + second);
    ASSERT_EQ(p.manifest.scenes.size(), 2u);
    EXPECT_EQ(p.manifest.scenes[1].range.start, first);
    EXPECT_EQ(p.manifest.scenes[1].range.start.value % kGridTicks, 0);
    EXPECT_EQ(sox_info(destination() / "system.wav", "-s"), std::to_string(wav_frame(first + second)));
}

TEST_F(Publication, TakesFailForTheirReasons) {
    struct Case {
        const char* name;
        TakeSpec first, second;
        std::string message;
    };
    TakeSpec tiny;
    tiny.trim = core::Trim{Tick{1}, Tick{kGridTicks - 1}};  // nothing left on the grid
    TakeSpec with_camera;
    with_camera.camera_at = Tick{0};
    const Case cases[] = {
        {"empty", {}, tiny, "empty recording take"},
        {"camera", with_camera, {}, "missing camera take"},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder());
        fs::create_directory(folder());
        auto r = publish_all({take(1, c.first), take(2, c.second)});
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().to_string(), c.message) << c.name;
        EXPECT_FALSE(fs::exists(destination())) << c.name;
        EXPECT_TRUE(fs::exists(folder() / "Take-0001.orvoplenk" / "project.json")) << c.name;
    }
}

TEST_F(Publication, CameraTakesJoinIntoOneMovieAtZeroAndBringSpeech) {
    TakeSpec a, b;
    a.camera_at = Tick{0};
    b.camera_at = seconds(-0.2);  // started before the screen
    a.microphone = b.microphone = "Mic";
    ASSERT_TRUE(publish_all({take(1, a), take(2, b)}));
    const Project p = loaded();
    ASSERT_TRUE(p.manifest.camera);
    EXPECT_EQ(p.manifest.camera->at, Tick{0});
    EXPECT_EQ(p.manifest.camera->duration, seconds(3.0));
    EXPECT_FALSE(p.manifest.camera->recorded);
    EXPECT_TRUE(p.manifest.presenter.speech) << "a camera and a microphone give speech";
    const auto frames = testing::grey_frames(destination() / "camera.mp4", 160, 120);
    ASSERT_EQ(frames.size(), 90u);
    // The second take's camera runs 0.2 s (6 frames) ahead of its screen.
    EXPECT_EQ(testing::read_barcode(frames[44], 160, 0, 160, 60), 44);
    EXPECT_EQ(testing::read_barcode(frames[45], 160, 0, 160, 60), 6);
    EXPECT_EQ(testing::read_barcode(frames[80], 160, 0, 160, 60), 41);
}

TEST_F(Publication, NoCameraInTheFirstTakeMeansNoCameraJoined) {
    TakeSpec b;
    b.camera_at = Tick{0};
    ASSERT_TRUE(publish_all({take(1, {}), take(2, b)}));
    const Project p = loaded();
    EXPECT_FALSE(p.manifest.camera);
    EXPECT_FALSE(fs::exists(destination() / "camera.mp4"));
}

TEST_F(Publication, ALiveZoomTakeKeepsItsOwnZoomResampledAtItsBoundaries) {
    TakeSpec a, b;
    const core::ZoomTarget spot = core::ZoomTarget::point({0.25, 0.25});
    b.zoom = {core::ZoomKeyframe{false, Tick{0}, 1.0, core::ZoomTarget::point({0.5, 0.5})},
              core::ZoomKeyframe{false, seconds(0.5), 2.0, spot}, core::ZoomKeyframe{true, seconds(1.0), 2.0, spot}};
    b.trim = core::Trim{seconds(0.25), seconds(1.5)};
    ASSERT_TRUE(publish_all({take(1, a), take(2, b)}, {1}));
    const Project p = loaded();
    std::vector<core::ZoomKeyframe> later;
    for (const auto& k : p.manifest.zoom)
        if (k.at >= seconds(1.5)) later.push_back(k);
    ASSERT_EQ(later.size(), 4u);
    EXPECT_EQ(later[0].at, seconds(1.5));
    EXPECT_TRUE(later[0].instant);
    EXPECT_EQ(later[1].at, seconds(1.75));  // the stored key at 0.5 s
    EXPECT_DOUBLE_EQ(later[1].scale, 2.0);
    EXPECT_EQ(later[2].at, seconds(2.25));
    EXPECT_TRUE(later[2].instant);
    EXPECT_EQ(later[3].at, seconds(2.75) - Tick{1});
}

}  // namespace
}  // namespace orvo::capture::takes
