// The text fit of what a real recording from the editor shows, on Xvfb with
// openbox: the mini panel in each phase (preparing, countdown, recording,
// pausing, paused, saving) and the editor while the take opens, in each
// language in turn, at the default window size and at the smallest. No text
// stays cut at an edge; the texts laid out are kept for the text-fit check's
// list of the sources' texts.

#include "text_fit.hpp"

#include "orvo_ui/mini_panel/mini_panel.hpp"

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
    bool english = false;
    int frames = 0;
    const auto frame = [&] {
        if (frames++ % 30 == 0) {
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
