#pragma once
// The editor in this process on Xvfb for the shell's tests: a bundle made by
// ffmpeg, the runtime with a fixed clock and a scripted file dialog, and the
// frame, click and resize steps.

#include "orvo_ui/shell/editor.hpp"
#include "orvo_ui/start.hpp"

#include "bundle_fixture.hpp"

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace orvo::ui::shell::testing {

using test_support::TempDir;

// Every permission granted, without asking the system.
class StandInGrantedAccess final : public permissions::AccessSource {
public:
    permissions::Access check() override {
        permissions::Access a;
        a.screen = a.input = a.accessibility = a.microphone = a.camera = permissions::Status::granted;
        return a;
    }
    std::expected<void, std::string> request(permissions::Permission) override { return {}; }
};

// Whether a dialog showed this text in the last frame.
inline bool said(const Editor& e, std::string_view text) {
    return std::find(e.dialog_texts.begin(), e.dialog_texts.end(), text) != e.dialog_texts.end();
}

// Whether the dialog of this id was shown in the last frame.
inline bool shown(const Editor& e, std::string_view id) {
    return std::find(e.dialogs_shown.begin(), e.dialogs_shown.end(), id) != e.dialogs_shown.end();
}

struct Harness {
    std::optional<test_support::X11Server> server;
    TempDir data;
    std::optional<test_support::ScopedEnv> xdg;
    test_support::FixedClock clock;
    std::unique_ptr<tk::Runtime> rt;
    Editor* editor = nullptr;
    platform::ScriptedFileDialogStandIn* dialog = nullptr;
    // The user closed the permission guide in an earlier run (written into
    // the user defaults at start, beside what a test put there).
    bool guide_closed_before = true;

    // Files the start-up reads, written before it.
    void store(const std::string& json) const {
        std::filesystem::create_directories(data.path() / "OrvoPlenk");
        std::ofstream(data.path() / "OrvoPlenk" / "app.json") << json;
    }
    void settings(const std::string& json) const {
        std::filesystem::create_directories(data.path() / "OrvoPlenk");
        std::ofstream(data.path() / "OrvoPlenk" / "settings.json") << json;
    }

    void start(tk::Vec2 size = {1160, 750}, std::function<void(EditorServices&)> tweak = {}, bool wm = false) {
        if (!server) {
            auto s = test_support::X11Server::start({.window_manager = wm, .bare_bindings = true});
            ASSERT_TRUE(s.has_value()) << s.error();
            server.emplace(std::move(*s));
        }
        xdg.emplace("XDG_DATA_HOME", data.path().string());
        if (guide_closed_before) {
            std::filesystem::create_directories(data.path() / "OrvoPlenk");
            auto kept = platform::UserDefaults::in_folder(data.path() / "OrvoPlenk");
            ASSERT_TRUE(kept.load().has_value());
            kept.set(std::string(permissions::kGuideDismissedKey), true);
            ASSERT_TRUE(kept.save().has_value());
        }
        tk::WindowOptions o = editor_window_options();
        o.inner_size = size;
        o.min_inner_size.reset();
        o.transparent = false;
        auto created = tk::Runtime::create(o, [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
            EditorServices services;
            auto d = std::make_unique<platform::ScriptedFileDialogStandIn>();
            dialog = d.get();
            services.dialog = std::move(d);
            if (tweak) tweak(services);
            auto e = Editor::create(cc, std::move(services));
            if (!e) return std::unexpected(e.error().text());
            editor = e->get();
            return std::unique_ptr<tk::App>(std::move(*e));
        }, clock.clock());
        ASSERT_TRUE(created.has_value()) << created.error();
        rt = std::move(*created);
    }
    bool frame() {
        rt->poll();
        clock.advance(0.02);
        return rt->frame();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(frame());
    }
    // Frames while the window system's events come in, until `done` holds or 150 frames have run.
    bool frames_until(const std::function<bool()>& done) {
        for (int i = 0; i < 150 && !done(); ++i) {
            glfwWaitEventsTimeout(0.03);
            frame();
        }
        return done();
    }
    // Frames with real time passing for the worker threads, until `done` holds or `limit` has passed.
    bool frames_within(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame()) return false;
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void click(tk::Vec2 at) {
        rt->inject(tk::PointerMoved{at});
        frame();
        rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, true, {}});
        frame();
        rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, false, {}});
        frame();
        frame();
    }
    void resize(float w, float h) {
        glfwSetWindowSize(rt->window(), int(w), int(h));
        for (int i = 0; i < 50 && rt->context().viewport().inner_size.x != w; ++i) {
            glfwWaitEventsTimeout(0.02);
            frame();
        }
        frame();
        ASSERT_EQ(rt->context().viewport().inner_size.x, w);
    }
    // The start of a contact-sheet run: the editor at this size in English with its frames
    // read back, the tour closed and the project in `folder` open.
    void start_pictured(tk::Vec2 size, const std::filesystem::path& folder, std::function<void(EditorServices&)> tweak = {}) {
        store(R"({"orvoplenk.language":"en"})");
        start(size, std::move(tweak));
        rt->set_read_back(true);
        editor->tour.step = 0;
        const auto opened = editor->open(folder);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
    }
    // The title as xprop reads WM_NAME, without its encoding's name.
    std::string wm_name() const {
        auto out = server->client("xprop", {"-id", std::to_string(rt->x11_window()), "WM_NAME"});
        if (!out) return "";
        const auto at = out->find(" = ");
        return at == std::string::npos ? *out : out->substr(at + 3);
    }
};

}  // namespace orvo::ui::shell::testing
