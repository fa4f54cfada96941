// Whole takes on Xvfb (2560 x 1440, openbox) with a private PulseAudio
// server: what a take refuses and leaves behind, the movie's size and rate,
// a covered window, the pointer in the movie, and the notes of a silent
// sound source. Movies are read back with ffprobe and ffmpeg.

#include "orvo_capture/take.hpp"

#include "orvo_capture/catalog.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_platform/simulated_status.hpp"
#include "orvo_test_support/pulse_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

ts::X11Server* server = nullptr;
ts::PulseServer* pulse = nullptr;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new ts::SharedX11Server({.window_manager = true, .width = 2560, .height = 1440}, server, [] {
        auto first = take_snapshot();
        ASSERT_TRUE(first.has_value()) << first.error().to_string();
    }));

class PulseEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        auto s = ts::PulseServer::start();
        ASSERT_TRUE(s.has_value()) << s.error();
        pulse = new ts::PulseServer(std::move(*s));
    }
    void TearDown() override {
        delete pulse;
        pulse = nullptr;
    }
};
const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

std::string client(const std::string& program, const std::vector<std::string>& args) {
    auto out = server->client(program, args);
    EXPECT_TRUE(out.has_value()) << out.error();
    return out.value_or("");
}

ts::Scene start_scene(const std::vector<ts::SceneWindow>& windows, unsigned fps = 30) {
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, windows, fps);
    if (!scene) throw std::runtime_error(scene.error());
    return std::move(*scene);
}

// Options without typing zoom, whose helper takes do not start yet.
Devices plain_options() {
    Devices d;
    d.typing_zoom = false;
    return d;
}

struct TakeRun {
    std::optional<TimeLeft> time_left = TimeLeft{1, 0};
    CaptureTarget target{CaptureTarget::MainDisplay{}};
    Devices options = plain_options();
    bool canceled = false;
};

ts::SceneWindow scene_window(std::string geometry, std::string title, std::string blocks = {}, bool animate = false) {
    ts::SceneWindow w;
    w.geometry = std::move(geometry);
    w.title = std::move(title);
    w.blocks = std::move(blocks);
    w.animate = animate;
    return w;
}

std::expected<Recording, Error> record(const fs::path& folder, const TakeRun& run) {
    std::atomic<bool> cancel{run.canceled};
    auto control = session::Control::create(0ns);
    return record_with_preview(folder, run.time_left, run.target, run.options, cancel, control, nullptr, std::nullopt);
}

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

struct Probe {
    int width = 0, height = 0;
    std::string rate;
};
Probe probe(const fs::path& movie) {
    auto r = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height,r_frame_rate", "-of", "default=noprint_wrappers=1", movie.string()},
                     ts::Stderr::join);
    EXPECT_TRUE(r.ok()) << r.out;
    Probe p;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("width=", 0) == 0) p.width = std::stoi(line.substr(6));
        if (line.rfind("height=", 0) == 0) p.height = std::stoi(line.substr(7));
        if (line.rfind("r_frame_rate=", 0) == 0) p.rate = line.substr(13);
    }
    return p;
}

// The movie's first decoded frame as RGB; empty when it cannot be had.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};
Picture picture(const fs::path& movie) {
    const Probe p = probe(movie);
    auto r = ts::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                      "rgb24", "-"},
                     ts::Stderr::discard);
    EXPECT_TRUE(r.ok());
    if (r.out.size() != static_cast<std::size_t>(p.width) * p.height * 3 || r.out.empty()) {
        ADD_FAILURE() << "no frame decoded from " << movie;
        return {};
    }
    return {p.width, p.height, std::move(r.out)};
}

bool near(std::array<int, 3> a, std::uint32_t rgb, int tolerance = 16) {
    const int want[3] = {static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)};
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - want[c]) > tolerance) return false;
    return true;
}

// How many pixels of the square around (x, y) are far from the colour.
int pixels_unlike(const Picture& p, int x, int y, int radius, std::uint32_t rgb) {
    int count = 0;
    for (int yy = std::max(0, y - radius); yy < std::min(p.height, y + radius); ++yy)
        for (int xx = std::max(0, x - radius); xx < std::min(p.width, x + radius); ++xx)
            if (!near(p.at(xx, yy), rgb, 40)) ++count;
    return count;
}

TEST(Take, RefusedTakesLeaveNothingBehind) {
    ts::Scene scene = start_scene({scene_window("300,300,200,150", "Hidden")});
    const std::uint32_t hidden = scene.windows().at(0);
    client("xdotool", {"windowunmap", "--sync", std::to_string(hidden)});

    ts::TempDir dir;
    fs::create_directories(dir / "taken.orvoplenk");
    Devices bad_zoom = plain_options();
    bad_zoom.auto_zoom.max_scale_percent = 50;
    Devices same_keys = plain_options();
    same_keys.gesture_keys.marker = same_keys.gesture_keys.draw;
    same_keys.live_ink = false;
    struct Case {
        std::string folder;
        TakeRun run;
        std::string message;
    };
    const Case cases[] = {
        {"take.orvo", {}, "expected a .orvoplenk output directory"},
        {"taken.orvoplenk", {}, "output project already exists: " + (dir / "taken.orvoplenk").string()},
        {"zero.orvoplenk", {.time_left = TimeLeft{0, 0}}, "duration must be positive"},
        {"zoom.orvoplenk", {.options = bad_zoom}, bad_zoom.auto_zoom.validate().error().to_string()},
        {"keys.orvoplenk", {.options = same_keys}, "conflicting drawing modifiers"},
        {"unmapped.orvoplenk", {.target = {CaptureTarget::Window{hidden}}}, "selected window is no longer visible"},
        {"canceled.orvoplenk", {.canceled = true}, "Підготовку запису скасовано"},
    };
    for (const Case& c : cases) {
        auto result = record(dir / c.folder, c.run);
        ASSERT_FALSE(result.has_value()) << c.folder;
        EXPECT_EQ(result.error().chain(), c.message) << c.folder;
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"taken.orvoplenk"}) << c.folder;
    }
}

TEST(Take, APublishedTakeHoldsItsFilesOnlyAndLoads) {
    ts::TempDir dir;
    auto result = record(dir / "take.orvoplenk", {.time_left = TimeLeft{2, 0}});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(result->duration, Tick{2 * Tick::TICKS_PER_SECOND});  // exactly the limit
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"take.orvoplenk"});
    EXPECT_EQ(entries(dir / "take.orvoplenk"), (std::set<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    const std::string telemetry = dir.read("take.orvoplenk/telemetry.jsonl");
    EXPECT_EQ(result->events, static_cast<std::size_t>(std::count(telemetry.begin(), telemetry.end(), '\n')));
}

TEST(Take, TheMovieSizeFollowsTheQuality) {
    struct Case {
        core::CaptureQuality quality;
        int width, height;
    };
    for (const Case& c : {Case{core::CaptureQuality::standard, 1920, 1080}, Case{core::CaptureQuality::retina, 2560, 1440},
                          Case{core::CaptureQuality::retina60, 2560, 1440}}) {
        ts::TempDir dir;
        TakeRun run;
        run.options.quality = c.quality;
        auto result = record(dir / "take.orvoplenk", run);
        ASSERT_TRUE(result.has_value()) << result.error().chain();
        const Probe p = probe(dir / "take.orvoplenk" / "screen.mp4");
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
        ASSERT_TRUE(project.has_value());
        EXPECT_EQ(project->manifest.render_fps->value, c.quality == core::CaptureQuality::retina60 ? 60 : 30);
    }
}

// Small windows, so that the encoder keeps up with every frame: a scene that
// changes 60 times a second gives a 60 fps movie, one that changes 30 times a
// second reads as 30 fps although the stream ticks 60 times (idle ticks add no sample).
TEST(Take, Retina60RecordsEveryFrameOfASixtyFrameScene) {
    ts::Scene fast = start_scene({scene_window("100,100,320,180", "Sixty", {}, true)}, 60);
    ts::Scene slow = start_scene({scene_window("600,100,320,180", "Thirty", {}, true)}, 30);
    const std::pair<std::uint32_t, std::string> cases[] = {{fast.windows().at(0), "60/1"}, {slow.windows().at(0), "30/1"}};
    for (const auto& [window, rate] : cases) {
        ts::TempDir dir;
        TakeRun run;
        run.target = {CaptureTarget::Window{window}};
        run.options.quality = core::CaptureQuality::retina60;
        run.time_left = TimeLeft{2, 0};
        auto result = record(dir / "take.orvoplenk", run);
        ASSERT_TRUE(result.has_value()) << result.error().chain();
        EXPECT_EQ(probe(dir / "take.orvoplenk" / "screen.mp4").rate, rate);
    }
}

TEST(Take, ACoveredWindowIsRecordedWithItsOwnContent) {
    ts::Scene scene = start_scene({scene_window("400,300,640,480", "Covered", "E03030,30C040,3050E0,E0D030")});
    const std::uint32_t window = scene.windows().at(0);
    auto cover = ts::OwnWindow::open(300, 200, 900, 700, 0xFF00FF, "Cover", true);
    ASSERT_TRUE(cover.has_value()) << cover.error();
    std::this_thread::sleep_for(300ms);

    ts::TempDir dir;
    auto result = record(dir / "take.orvoplenk", {.target = {CaptureTarget::Window{window}}});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    const Picture p = picture(dir / "take.orvoplenk" / "screen.mp4");
    ASSERT_GT(p.width, 0);
    const int qx = p.width / 4, qy = p.height / 4;
    EXPECT_TRUE(near(p.at(qx, qy), 0xE03030));
    EXPECT_TRUE(near(p.at(3 * qx, qy), 0x30C040));
    EXPECT_TRUE(near(p.at(qx, 3 * qy), 0x3050E0));
    EXPECT_TRUE(near(p.at(3 * qx, 3 * qy), 0xE0D030));
}

// The pointer over a grey window, at (1000, 600) of the screen: (750, 450) of a standard movie.
class PointerInTheMovie : public ::testing::Test {
protected:
    void SetUp() override { client("xdotool", {"mousemove", "--sync", "1000", "600"}); }
    // The system pointer's pixels near its place in the movie.
    int pointer_pixels(const fs::path& movie) {
        const Picture p = picture(movie);
        return p.width == 0 ? -1 : pixels_unlike(p, 750, 450, 24, 0x808080);
    }

    ts::Scene scene = start_scene({scene_window("600,300,1000,700", "Grey", "808080,808080,808080,808080")});
    ts::TempDir dir;
};

TEST_F(PointerInTheMovie, WithInputMonitoringThePointerIsLeftToTheTelemetry) {
    auto result = record(dir / "take.orvoplenk", {});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_TRUE(result->notes.empty());
    EXPECT_GE(result->events, 1u);
    EXPECT_EQ(pointer_pixels(dir / "take.orvoplenk" / "screen.mp4"), 0);
}

TEST_F(PointerInTheMovie, SimulatedInputMonitoringNotGrantedShowsTheSystemPointerWithItsNote) {
    ts::ScopedEnv simulated(platform::simulated::kVariable, std::string(platform::simulated::kInputMonitoringNotGranted));
    auto result = record(dir / "take.orvoplenk", {});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(result->notes, std::vector<std::string>{
        "Відео збережено із системним курсором. Для автоматичних зумів дозвольте OrvoPlenk моніторинг введення у "
        "параметрах приватності macOS."});
    EXPECT_EQ(result->events, 0u);
    EXPECT_GT(pointer_pixels(dir / "take.orvoplenk" / "screen.mp4"), 20);
}

TEST_F(PointerInTheMovie, ASimulatedFailingTapSwitchesThePointerOnWithTheSameNote) {
    ts::ScopedEnv simulated(platform::simulated::kVariable, std::string(platform::simulated::kInputTapFails));
    auto result = record(dir / "take.orvoplenk", {});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    ASSERT_EQ(result->notes.size(), 1u);
    EXPECT_EQ(result->notes[0].rfind("Відео збережено із системним курсором.", 0), 0u);
    EXPECT_GT(pointer_pixels(dir / "take.orvoplenk" / "screen.mp4"), 20);
}

TEST(TakeSound, SystemAudioBecomesATrackOfTheTake) {
    ts::TempDir dir;
    TakeRun run;
    run.options.system_audio = true;
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_TRUE(result->notes.empty());
    EXPECT_TRUE(fs::exists(dir / "take.orvoplenk" / "system.wav"));
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value());
    ASSERT_EQ(project->manifest.audio.size(), 1u);
    EXPECT_EQ(project->manifest.audio[0].asset, "system.wav");
    EXPECT_EQ(project->manifest.audio[0].name, "Системний звук");
}

TEST(TakeSound, ASuspendedSinkGivesTheNoSamplesNoteAfterThePointerNoteAndNoTrack) {
    ASSERT_TRUE(pulse->pactl({"suspend-sink", "orvo_test_sink", "1"}).has_value());
    ts::ScopedEnv simulated(platform::simulated::kVariable, std::string(platform::simulated::kInputMonitoringNotGranted));
    ts::TempDir dir;
    TakeRun run;
    run.options.system_audio = true;
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(pulse->pactl({"suspend-sink", "orvo_test_sink", "0"}).has_value());
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    ASSERT_EQ(result->notes.size(), 2u);
    EXPECT_EQ(result->notes[0].rfind("Відео збережено із системним курсором.", 0), 0u);
    EXPECT_EQ(result->notes[1], "Від вибраного аудіопристрою не надійшли семпли. Перевірте джерело й дозвіл macOS.");
    EXPECT_EQ(entries(dir / "take.orvoplenk"), (std::set<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value());
    EXPECT_TRUE(project->manifest.audio.empty());
}

}  // namespace
