// The text fit of what a real recording from the editor shows, on Xvfb with
// openbox: the mini panel in each phase (preparing, countdown, recording,
// zoomed in by the live zoom, pausing, paused, saving) and the editor while
// the take opens, in each language in turn, at the default window size and at
// the smallest. No text stays cut at an edge; the texts laid out are kept for
// the text-fit check's list of the sources' texts.

#include "text_fit.hpp"

#include "orvo_ui/live_zoom/zoom_panel.hpp"
#include "orvo_ui/mini_panel/mini_panel.hpp"
#include "orvo_ui/mini_panel/window.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <set>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;
using Phase = capture::session::Phase;

TEST(TextFitRecording, TheMiniPanelInEveryPhaseAndTheOpeningTakeFitInBothLanguagesAtBothSizes) {
    RecordingFitEditor f;
    f.start();
    Harness& h = f.h;
    Editor& e = f.e();
    ts::ContactSheet sheet{"editor-text-fit-recording"};
    TempDir shots;
    std::pair<std::string, int> shot_after;
    std::set<std::string> phases;
    LiveTexts texts;
    // One frame with the window system's events; the language changes every 30th frame (a
    // text cut for 200 ms in one language counts as cut).
    bool english = false, flipping = true;
    int frames = 0;
    const auto frame = [&] {
        if (flipping && frames++ % 30 == 0) {
            english = !english;
            texts.cut_since.clear();
        }
        Language::activate(english ? Language::English : Language::Ukrainian);
        glfwWaitEventsTimeout(0.01);
        if (!h.frame()) return false;
        texts.note(h.rt->context());
        return true;
    };
    // Frames until `done`, noting each phase of the panel's controls the first time it shows.
    const auto until = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame()) return false;
            const mini_panel::Controls c = e.mini_controls();
            std::string phase = std::visit(
                [](const auto& v) {
                    if constexpr (requires { v.text; }) return v.text;
                    else return std::string("elapsed");
                },
                c.state);
            if (std::holds_alternative<mini_panel::Controls::Idle>(c.state)) phase = "idle";
            if (std::holds_alternative<mini_panel::Controls::Countdown>(c.state)) phase = "countdown";
            if (e.recording && e.recording->session) phase += fmt::format(" {}", int(e.recording->session->phase().kind));
            // The screen around the panel's own window once a phase has shown for five frames
            // (the window takes its new width some frames later).
            if (phases.insert(phase).second) shot_after = {phase, 5};
            if (shot_after.first == phase && --shot_after.second == 0) {
                auto shot = ts::RootShot::take(*h.server, (shots.path() / "screen.png").string());
                if (shot) sheet.add(fmt::format("{} {}", english ? "en" : "uk", phase), around_mini_panel(h, ts::image_of(*shot)));
            }
            if (done()) return true;
        }
        return false;
    };
    const auto phase = [&] {
        return e.recording && e.recording->session ? e.recording->session->phase().kind : Phase::Stopping;
    };
    // The live zoom during the take, as a user reaches it: the panel's zoom button pressed with
    // the real pointer, an area dragged over the display, the panel's "Return to full frame" in
    // both languages (inside the panel, not cut), then Escape back to the full frame.
    const auto wait = [&](std::chrono::milliseconds d) { until([] { return false; }, d); };
    const auto zoom_state = [&] { return e.recording->zoom->state(); };
    using ZoomState = live_zoom::ZoomPanel::State;
    const auto zoom_in_and_out = [&] {
        ASSERT_TRUE(e.recording->zoom.has_value()) << "the take has live zoom";
        // Enabled once the take knows its capture rectangle.
        const auto enabled = [&] {
            for (const tk::AccessInfo& a : h.rt->context().access_records())
                if (a.label == mini_panel::kZoomToRegion.get() && a.enabled) return true;
            return false;
        };
        ASSERT_TRUE(until(enabled, 10s)) << mini_panel::kZoomToRegion.en;
        // The button is known by its text: the language holds from the press to the release.
        flipping = false;
        ASSERT_TRUE(press_in_mini_panel(f, std::string(mini_panel::kZoomToRegion.get()), wait)) << mini_panel::kZoomToRegion.en;
        ASSERT_TRUE(until([&] { return zoom_state() == ZoomState::picking; }, 5s)) << int(zoom_state());
        flipping = true;
        for (const std::vector<std::string>& step : {std::vector<std::string>{"mousemove", "192", "108"},
                                                    {"mousedown", "1"}, {"mousemove", "600", "400"},
                                                    {"mousemove", "1152", "648"}, {"mouseup", "1"}}) {
            ASSERT_TRUE(h.server->client("xdotool", step).has_value());
            wait(100ms);
        }
        ASSERT_TRUE(until([&] { return zoom_state() == ZoomState::zoomed; }, 5s));
        // Both languages pass while zoomed (the language changes every 30th frame).
        std::set<std::string> shown, outside;
        ASSERT_TRUE(until(
            [&] {
                const std::string full(mini_panel::kFullFrame.get());
                const auto at = f.find(full);
                const auto panel = mini_panel_frame(h);
                if (at && panel) {
                    if (at->min.x < 0 || at->max.x > panel->width() + 0.5f || at->max.y > panel->height() + 0.5f)
                        outside.insert(full);
                    shown.insert(full);
                }
                return shown.size() == 2;
            },
            10s))
            << "“Return to full frame” in both languages";
        for (const std::string& t : outside) ADD_FAILURE() << "“" << t << "” runs past the panel's edge";
        if (auto shot = ts::RootShot::take(*h.server, (shots.path() / "screen.png").string()))
            sheet.add(fmt::format("{} zoomed in", english ? "en" : "uk"), around_mini_panel(h, ts::image_of(*shot)));
        ASSERT_TRUE(h.server->client("xdotool", {"key", "Escape"}).has_value());
        ASSERT_TRUE(until([&] { return zoom_state() != ZoomState::zoomed; }, 5s));
        ASSERT_TRUE(until([&] { return zoom_state() == ZoomState::idle; }, 5s));
    };
    for (const tk::Vec2 size : {tk::Vec2{1160, 750}, tk::Vec2{550, 420}}) {
        SCOPED_TRACE(fmt::format("{}x{}", size.x, size.y));
        h.resize(size.x, size.y);
        capture_setup::RecordingRequest request;
        request.label = "Display";
        request.target = capture::CaptureTarget{capture::CaptureTarget::MainDisplay{}};
        request.devices.system_audio = request.devices.microphone = request.devices.camera = false;
        request.devices.typing_zoom = false;
        request.start_delay = 2s;
        const auto started = e.start_recording(request);
        ASSERT_TRUE(started.has_value()) << started.error().text();
        ASSERT_TRUE(until([&] { return phase() == Phase::Countdown; }, 20s));
        ASSERT_TRUE(until([&] { return phase() == Phase::Recording; }, 20s));
        until([] { return false; }, 600ms);
        zoom_in_and_out();
        e.recording->session->pause_resume();
        ASSERT_TRUE(until([&] { return phase() == Phase::Paused; }, 20s)) << int(phase());
        until([] { return false; }, 400ms);
        e.recording->session->pause_resume();
        ASSERT_TRUE(until([&] { return phase() == Phase::Recording; }, 20s));
        until([] { return false; }, 400ms);
        ASSERT_TRUE(e.run(Command::StopRecording).has_value());
        ASSERT_TRUE(until([&] { return !e.recording; }, 60s));
        ASSERT_TRUE(e.clip.has_value()) << e.status;
        // The opened take with the status line that names its folder.
        until([] { return false; }, 1s);
    }
    Language::activate(Language::Ukrainian);
    write_laid_out("recording", texts.laid_out);
    std::string seen;
    for (const std::string& p : phases) seen += " [" + p + "]";
    std::printf("panel phases seen:%s\n", seen.c_str());
}

}  // namespace
}  // namespace orvo::ui::shell::testing
