// The mini panel during a real recording from the editor, on Xvfb with
// openbox and the capture engine's display source, its controls pressed
// with the real pointer: the countdown, pause and resume with the movie
// missing the paused span, the stop disabled while saving, the window
// manager's close refused, the live-zoom button arming the selection and
// the zoom-escape key armed while zoomed in; the practice recording's
// hints with their Next.

#include "orvo_ui/live_zoom/zoom_panel.hpp"
#include "orvo_ui/mini_panel/mini_panel.hpp"
#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"
#include "permissions/simulated_access.hpp"

#include "orvo_test_support/run.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;
namespace mp = mini_panel;
using Phase = capture::session::Phase;
using permissions::Status;

constexpr const char* kEnglish = R"({"orvoplenk.language":"en"})";

struct MiniRecording {
    Harness h;
    TempDir home;
    std::optional<ts::ScopedEnv> home_env;
    std::shared_ptr<permissions::testing::SimulatedAccessSource> access =
        std::make_shared<permissions::testing::SimulatedAccessSource>();

    void start() {
        home_env.emplace("HOME", home.path().string());
        permissions::Access granted;
        granted.screen = granted.input = granted.accessibility = granted.microphone = granted.camera = Status::granted;
        access->set(granted);
        h.store(kEnglish);
        h.start({1000, 720}, [&](EditorServices& s) { s.access = access; }, true);
        e().tour.step = 0;
    }
    Editor& e() { return *h.editor; }
    // Frames with the window system's events and real time passing, until `done` holds.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            glfwWaitEventsTimeout(0.01);
            if (!h.frame()) return false;
            if (done()) return true;
        }
        return false;
    }
    // A recording of the whole display with no inputs but the screen.
    void record(std::chrono::seconds delay) {
        capture_setup::RecordingRequest request;
        request.label = "Display";
        request.target = capture::CaptureTarget{capture::CaptureTarget::MainDisplay{}};
        request.devices.typing_zoom = false;
        request.start_delay = delay;
        const auto started = e().start_recording(request);
        ASSERT_TRUE(started.has_value()) << started.error().text();
        ASSERT_TRUE(e().recording);
    }
    Phase::Kind phase() {
        return e().recording && e().recording->session ? e().recording->session->phase().kind : Phase::Stopping;
    }
    std::string mini_id() const {
        auto out = h.server->client("xdotool", {"search", "--name", std::string("^") + mp::kMiniTitle + "$"});
        if (!out) return "";
        return out->substr(0, out->find('\n'));
    }
    const tk::AccessInfo* find(const std::string& label) const {
        for (const auto& a : h.rt->context().access_records())
            if (a.label == label) return &a;
        return nullptr;
    }
    // The panel's top-left corner on the screen.
    std::optional<std::pair<int, int>> mini_origin() const {
        auto out = h.server->client("xwininfo", {"-name", mp::kMiniTitle});
        std::smatch x, y;
        if (!out || !std::regex_search(*out, x, std::regex("Absolute upper-left X: +(-?[0-9]+)")) ||
            !std::regex_search(*out, y, std::regex("Absolute upper-left Y: +(-?[0-9]+)")))
            return std::nullopt;
        return std::pair{std::stoi(x[1].str()), std::stoi(y[1].str())};
    }
    // Presses the panel's control with this label with the real pointer; frames
    // after the release until `after` holds (a short while by default).
    void click(const std::string& label, const std::function<bool()>& after = {}) {
        const tk::AccessInfo* a = nullptr;
        ASSERT_TRUE(frames_until([&] { return (a = find(label)) != nullptr && a->enabled; }, 10s)) << label;
        const tk::Vec2 centre{(a->min.x + a->max.x) / 2, (a->min.y + a->max.y) / 2};
        const auto origin = mini_origin();
        ASSERT_TRUE(origin);
        // The records of the panel's window are in its own points.
        const int x = origin->first + int(centre.x), y = origin->second + int(centre.y);
        ASSERT_TRUE(h.server->client("xdotool", {"mousemove", std::to_string(x), std::to_string(y)}).has_value());
        frames_until([] { return false; }, 150ms);
        // Down and up in frames of their own: one frame sees the press, a later one the release.
        ASSERT_TRUE(h.server->client("xdotool", {"mousedown", "1"}).has_value());
        frames_until([] { return false; }, 150ms);
        ASSERT_TRUE(h.server->client("xdotool", {"mouseup", "1"}).has_value());
        if (after) ASSERT_TRUE(frames_until(after, 10s)) << "after pressing " << label;
        else frames_until([] { return false; }, 150ms);
    }
};

TEST(MiniPanelRecording, TheCountdownReadsSecondsAndTheWindowManagersCloseIsRefused) {
    MiniRecording r;
    r.start();
    r.record(3s);
    std::vector<std::string> seen;
    bool cancel_shown = false;
    ASSERT_TRUE(r.frames_until([&] {
        const mp::Controls c = r.e().mini_controls();
        std::string s = std::visit([](const auto& v) {
            if constexpr (requires { v.text; }) return v.text;
            else return std::string("idle");
        }, c.state);
        if (std::holds_alternative<mp::Controls::Countdown>(c.state)) s = "countdown " + s;
        if (std::holds_alternative<mp::Controls::Recording>(c.state)) s = "elapsed " + s;
        if (seen.empty() || seen.back() != s) seen.push_back(s);
        if (s == "countdown 2 s" && r.find("Cancel countdown") != nullptr) cancel_shown = true;
        return s.starts_with("elapsed ");
    }));
    EXPECT_TRUE(cancel_shown) << "the panel's row offers to cancel the countdown";
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "countdown 3 s");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "countdown 2 s"), seen.end());
    EXPECT_EQ(seen.back(), "elapsed 00:00");
    ASSERT_FALSE(r.mini_id().empty()) << "the panel shows during a recording";

    // The window manager's close during the recording: the panel stays and the recording goes on.
    ASSERT_TRUE(r.frames_until([&] { return r.phase() == Phase::Recording; }));
    ASSERT_TRUE(r.h.server->client("wmctrl", {"-c", mp::kMiniTitle}).has_value());
    r.frames_until([] { return false; }, 1500ms);
    EXPECT_FALSE(r.mini_id().empty());
    EXPECT_EQ(r.phase(), Phase::Recording);
    EXPECT_NE(r.find("Stop recording"), nullptr);

    // The panel's stop: while saving the row is the status, no stop to press.
    // The first frame that sees the session stopping: the row is the saving status, no stop to press.
    bool saving = false, stop_offered = false;
    r.click("Stop recording", [&] {
        if (!r.e().recording) return true;
        if (!r.e().recording->session->stopping()) return false;
        const mp::Controls c = r.e().mini_controls();
        const auto* busy = std::get_if<mp::Controls::Busy>(&c.state);
        saving = busy != nullptr && (busy->text == "Saving recording…" || busy->text == "Opening recording…");
        r.h.frame();
        const tk::AccessInfo* stop = r.find("Stop recording");
        stop_offered = stop != nullptr && stop->enabled;
        return true;
    });
    EXPECT_TRUE(saving);
    EXPECT_FALSE(stop_offered) << "no stop while stopping";
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
    EXPECT_TRUE(r.e().clip.has_value()) << r.e().status;
}

// The movie's duration in seconds as ffprobe reads it.
double movie_seconds(const std::filesystem::path& movie) {
    const auto probe = ts::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                movie.string()},
                               ts::Stderr::capture);
    EXPECT_TRUE(probe.ok()) << probe.err;
    return probe.ok() ? std::stod(probe.out) : -1;
}

TEST(MiniPanelRecording, PauseHoldsTheElapsedTimeAndTheMovieLeavesThePausedSpanOut) {
    MiniRecording r;
    r.start();
    const auto begun = std::chrono::steady_clock::now();
    r.record(0s);
    ASSERT_TRUE(r.frames_until([&] { return r.phase() == Phase::Recording; }));
    r.frames_until([] { return false; }, 1200ms);

    r.click("Pause recording");
    ASSERT_TRUE(r.frames_until([&] { return r.phase() == Phase::Paused; })) << int(r.phase());
    const auto paused_at = std::chrono::steady_clock::now();
    const std::string held = r.e().recording->session->elapsed();
    r.frames_until([] { return false; }, 3s);
    EXPECT_EQ(r.e().recording->session->elapsed(), held) << "the elapsed time stands still while paused";
    ASSERT_NE(r.find("Resume recording"), nullptr);
    EXPECT_FALSE(r.find("Zoom to region")->enabled) << "no zoom while paused";

    r.click("Resume recording");
    ASSERT_TRUE(r.frames_until([&] { return r.phase() == Phase::Recording; }));
    const auto resumed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.frames_until([&] { return r.e().recording->session->elapsed() > held; }, 5s))
        << "the elapsed time goes on after the resume";
    r.frames_until([] { return false; }, 1s);
    r.click("Stop recording", [&] { return !r.e().recording || r.e().recording->session->stopping(); });
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
    ASSERT_TRUE(r.e().project_folder) << r.e().status;

    const double movie = movie_seconds(*r.e().project_folder / "screen.mp4");
    const double paused = std::chrono::duration<double>(resumed_at - paused_at).count();
    const double whole = std::chrono::duration<double>(stopped_at - begun).count();
    EXPECT_GT(movie, 1.0) << "both recorded spans are there";
    EXPECT_LT(movie, whole - paused + 0.5) << "the paused span is left out: " << movie << " of " << whole << " with "
                                           << paused << " paused";
}

TEST(MiniPanelRecording, TheZoomButtonArmsTheSelectionAndTheEscapeKeyZoomsBackOut) {
    MiniRecording r;
    r.start();
    ASSERT_NE(live_zoom::ZoomWindow::find(), nullptr) << "made at start-up";
    r.record(0s);
    ASSERT_TRUE(r.e().recording->zoom.has_value());
    ASSERT_TRUE(r.frames_until([&] { return r.phase() == Phase::Recording; }));
    // Enabled once the take knows its capture rectangle.
    r.click("Zoom to region");
    ASSERT_TRUE(r.frames_until([&] { return r.e().recording->zoom->state() == live_zoom::ZoomPanel::State::picking; }, 5s));
    auto info = r.h.server->client("xwininfo", {"-name", "Drag around an area · Esc cancels"});
    ASSERT_TRUE(info.has_value());
    EXPECT_NE(info->find("Width: 1920"), std::string::npos) << *info;
    EXPECT_NE(info->find("Height: 1080"), std::string::npos) << *info;
    // Escape cancels the pick: back to the idle button.
    ASSERT_TRUE(r.h.server->client("xdotool", {"key", "Escape"}).has_value());
    ASSERT_TRUE(r.frames_until([&] { return r.e().recording->zoom->state() == live_zoom::ZoomPanel::State::idle; }, 5s));
    ASSERT_NE(r.find("Zoom to region"), nullptr);
    EXPECT_FALSE(r.e().global_record->escape_registered());

    // A drag over the display zooms in: the button returns to the full frame and Escape is armed.
    r.click("Zoom to region", [&] { return r.e().recording->zoom->state() == live_zoom::ZoomPanel::State::picking; });
    const auto pointer = [&](std::vector<std::string> args) {
        ASSERT_TRUE(r.h.server->client("xdotool", args).has_value());
        r.frames_until([] { return false; }, 100ms);
    };
    pointer({"mousemove", "192", "108"});
    pointer({"mousedown", "1"});
    pointer({"mousemove", "600", "400"});
    pointer({"mousemove", "1152", "648"});
    pointer({"mouseup", "1"});
    ASSERT_TRUE(r.frames_until([&] { return r.e().recording->zoom->state() == live_zoom::ZoomPanel::State::zoomed; }, 5s));
    ASSERT_TRUE(r.frames_until([&] { return r.find("Return to full frame") != nullptr; }, 5s));
    ASSERT_TRUE(r.frames_until([&] { return r.e().global_record->escape_registered(); }, 5s));
    // The zoom-escape key zooms back out and is disarmed again.
    ASSERT_TRUE(r.h.server->client("xdotool", {"key", "Escape"}).has_value());
    ASSERT_TRUE(r.frames_until([&] { return r.e().recording->zoom->state() != live_zoom::ZoomPanel::State::zoomed; }, 5s));
    ASSERT_TRUE(r.frames_until([&] { return !r.e().global_record->escape_registered(); }, 5s));
    ASSERT_TRUE(r.e().run(Command::StopRecording).has_value());
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
}

TEST(MiniPanelRecording, ThePracticeRecordingShowsItsHintsAndNextStepsOn) {
    MiniRecording r;
    r.start();
    r.e().tour.step = 2;
    r.record(0s);
    ASSERT_TRUE(r.e().recording->live_guide);
    ASSERT_TRUE(r.frames_until([&] { return r.phase() == Phase::Recording && r.find("Next") != nullptr; }, 20s))
        << "the guide's Next in the panel";
    const auto height = [&]() -> int {
        auto out = r.h.server->client("xwininfo", {"-name", mp::kMiniTitle});
        std::smatch m;
        return out && std::regex_search(*out, m, std::regex("Height: +([0-9]+)")) ? std::stoi(m[1].str()) : 0;
    };
    EXPECT_GT(height(), int(mp::kRowHeight) + 20) << "the hints lie above the row";
    EXPECT_EQ(r.e().recording->live_guide->position(), "1 / 3");
    r.click("Next", [&] { return r.e().recording->live_guide->current == 1; });
    EXPECT_EQ(r.e().recording->live_guide->position(), "2 / 3");
    r.click("Next", [&] { return r.e().recording->live_guide->on_last(); });
    EXPECT_FALSE(r.frames_until([&] { return r.find("Next") != nullptr; }, 500ms)) << "no Next on the last hint";
    ASSERT_TRUE(r.e().run(Command::StopRecording).has_value());
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
}

}  // namespace
}  // namespace orvo::ui::shell::testing
