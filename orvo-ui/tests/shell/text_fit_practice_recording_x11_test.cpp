// The text fit of the tour's practice recording, on Xvfb with openbox: a real
// recording started from the tour's capture step, its mini panel showing the
// live guide, every hint stepped through with the panel's Next pressed by the
// real pointer, in each language, with the editor at the default window size
// and at the smallest. No hint stays cut at the panel's edge; each hint's
// panel is pictured; the texts laid out are kept for the text-fit check's list
// of the sources' texts.

#include "text_fit.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/onboarding/live.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <set>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;
using Phase = capture::session::Phase;

TEST(TextFitPracticeRecording, EveryHintOfTheLiveGuideFitsTheMiniPanelInBothLanguagesAtBothSizes) {
    RecordingFitEditor f;
    f.start();
    Harness& h = f.h;
    Editor& e = f.e();
    ts::ContactSheet sheet{"editor-text-fit-practice-recording"};
    TempDir shots;
    LiveTexts texts;
    const auto frame = [&] {
        glfwWaitEventsTimeout(0.01);
        if (!h.frame()) return false;
        texts.note(h.rt->context());
        return true;
    };
    const auto until = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame()) return false;
            if (done()) return true;
        }
        return false;
    };
    const auto phase = [&] {
        return e.recording && e.recording->session ? e.recording->session->phase().kind : Phase::Stopping;
    };
    // Presses the panel's Next with the real pointer.
    const auto press_next = [&] {
        ASSERT_TRUE(press_in_mini_panel(f, std::string(onboarding::live::kNext.get()),
                                        [&](std::chrono::milliseconds d) { until([] { return false; }, d); }))
            << onboarding::live::kNext.en;
    };
    // The guide of a practice take with every input and effect on (this machine records the
    // screen alone: it has no sound server or camera for the take itself).
    capture::Devices every;
    every.typing_zoom = every.camera = every.microphone = every.system_audio = every.live_ink = true;
    const onboarding::live::LiveGuide full = onboarding::live::LiveGuide::make(every);
    ASSERT_EQ(full.steps.size(), 8u);
    std::set<std::string> hints_seen;
    // The banner the panel draws the guide in (its place does not depend on the row or the camera).
    const tk::Rect banner = *mini_panel::PanelLayout::make(false, mini_panel::MiniCameraPosition::below, true,
                                                           {100, mini_panel::kRowHeight})
                                 .banner;
    for (const tk::Vec2 size : {tk::Vec2{1160, 750}, tk::Vec2{550, 420}}) {
        SCOPED_TRACE(fmt::format("{}x{}", size.x, size.y));
        h.resize(size.x, size.y);
        // The tour's capture step asks for the practice recording.
        e.tour.step = 2;
        capture_setup::RecordingRequest request;
        request.label = "Display";
        request.target = capture::CaptureTarget{capture::CaptureTarget::MainDisplay{}};
        request.devices.system_audio = request.devices.microphone = request.devices.camera = false;
        request.devices.typing_zoom = false;
        const auto started = e.start_recording(request);
        ASSERT_TRUE(started.has_value()) << started.error().text();
        ASSERT_TRUE(e.recording && e.recording->live_guide);
        ASSERT_TRUE(until([&] { return phase() == Phase::Recording; }, 20s));
        e.recording->live_guide = full;
        for (const Language::Value language : {Language::Ukrainian, Language::English}) {
            Language::activate(language);
            e.recording->live_guide->current = 0;
            for (std::size_t step = 0; step < full.steps.size(); ++step) {
                const std::string hint = e.recording->live_guide->hint(h.rt->context());
                ASSERT_TRUE(until([&] { return f.find(hint).has_value(); }, 5s)) << "not laid out: “" << hint << "”";
                // The panel's window takes its new height.
                until([] { return false; }, 300ms);
                hints_seen.insert(hint);
                // The hint stays inside the banner, clear of the control row below it.
                const auto at = f.find(hint);
                ASSERT_TRUE(at.has_value()) << hint;
                EXPECT_LE(at->max.y, banner.max.y) << "the hint runs past the banner: “" << hint << "”";
                auto shot = ts::RootShot::take(*h.server, (shots.path() / "screen.png").string());
                if (shot)
                    sheet.add(fmt::format("{}x{} {} {}: {}", size.x, size.y, Language::current().code(), step + 1, hint),
                              around_mini_panel(h, ts::image_of(*shot)));
                if (step + 1 == full.steps.size()) {
                    EXPECT_FALSE(f.find(std::string(onboarding::live::kNext.get()))) << "no Next on the last hint";
                    break;
                }
                press_next();
                ASSERT_TRUE(until([&] { return e.recording->live_guide->current == step + 1; }, 5s))
                    << "Next did not step on from " << step + 1;
            }
        }
        ASSERT_TRUE(e.run(Command::StopRecording).has_value());
        ASSERT_TRUE(until([&] { return !e.recording; }, 60s));
        e.tour.step = 0;
        until([] { return false; }, 500ms);
    }
    EXPECT_EQ(hints_seen.size(), 2 * full.steps.size()) << "every hint in both languages";
    Language::activate(Language::Ukrainian);
    write_laid_out("practice-recording", texts.laid_out);
}

}  // namespace
}  // namespace orvo::ui::shell::testing
