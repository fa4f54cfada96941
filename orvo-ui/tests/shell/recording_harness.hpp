#pragma once
// The editor set up to record on Xvfb with openbox: every grant, recordings in a home
// folder of the test's own, and the capture set-up sheet opened with a source chosen.

#include "editor_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace orvo::ui::shell::testing {

inline constexpr const char* kEnglish = R"({"orvoplenk.language":"en"})";

struct RecordingHarness {
    Harness h;
    TempDir home;
    std::optional<test_support::ScopedEnv> home_env;

    void start(std::function<void(EditorServices&)> tweak = {}) {
        home_env.emplace("HOME", home.path().string());
        h.store(kEnglish);
        h.start({1000, 720}, [&](EditorServices& s) {
            s.access = std::make_shared<StandInGrantedAccess>();
            if (tweak) tweak(s);
        }, true);
        h.editor->tour.step = 0;
    }
    Editor& e() { return *h.editor; }
    // Frames (with real time passing for the worker threads) until `done` holds.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return h.frames_within(done, limit);
    }
    // Frames until the window closes (true) or a minute has passed.
    bool frames_until_closed() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (!h.frame()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::optional<tk::Vec2> widget(const std::string& label) {
        // The sheet sizes itself to its content and centres itself over the next frames.
        h.frames(3);
        for (const tk::AccessInfo& a : h.rt->context().access_records())
            if (a.label == label) return tk::Vec2{(a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2};
        return std::nullopt;
    }
    std::string net_wm_state() const {
        auto out = h.server->client("xprop", {"-id", std::to_string(h.rt->x11_window()), "_NET_WM_STATE"});
        return out ? *out : std::string();
    }
    // The sheet open with its catalog loaded and a source chosen.
    void open_sheet(Command command = Command::RecordScreen) {
        ASSERT_TRUE(frames_until([&] { return e().permissions && e().permissions->access.has_value(); }));
        ASSERT_TRUE(e().run(command).has_value());
        ASSERT_TRUE(e().setup.has_value());
        ASSERT_TRUE(frames_until([&] { return e().setup && e().setup->catalog && e().setup->selected; }))
            << (e().setup ? e().setup->editor.error : "no sheet") << " loading " << (e().setup && e().setup->loading())
            << " catalog " << (e().setup && e().setup->catalog) << " status " << e().status;
    }
};

// A request for the whole main display without audio or camera.
inline capture_setup::RecordingRequest plain_request(capture::CaptureTarget target = {capture::CaptureTarget::MainDisplay{}}) {
    capture_setup::RecordingRequest request;
    request.label = "Display";
    request.target = std::move(target);
    request.devices.system_audio = request.devices.microphone = request.devices.camera = false;
    request.devices.typing_zoom = false;
    return request;
}

}  // namespace orvo::ui::shell::testing
