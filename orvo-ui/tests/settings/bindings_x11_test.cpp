// Key presses from the X server matched against the bindable actions: the
// runner on Xvfb and openbox, keys typed with xdotool.

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_ui/bindings/bindings.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace orvo::ui {
namespace {

using namespace std::chrono_literals;

// Counts the presses of a few actions that its logic asks for every frame.
class Presses final : public tk::App {
public:
    std::map<Action, int> seen;
    void logic(tk::Context& ctx) override {
        for (const Action a : {Action::undo, Action::redo, Action::toggle, Action::save})
            if (Bindings::pressed(ctx, a, false)) ++seen[a];
    }
    void ui(tk::Context&) override {}
};

TEST(BindingsOnX11, KeysTypedWithXdotoolMatchTheirActions) {
    auto server = test_support::X11Server::start({.window_manager = true, .bare_bindings = true});
    ASSERT_TRUE(server.has_value()) << server.error();
    test_support::TempDir data;
    tk::WindowOptions o;
    o.app_name = "OrvoBindings";
    o.inner_size = {320, 200};
    o.storage = data.path();
    Presses* app = nullptr;
    auto rt = tk::Runtime::create(o, [&](tk::CreationContext&) -> std::expected<std::unique_ptr<tk::App>, std::string> {
        auto a = std::make_unique<Presses>();
        app = a.get();
        return a;
    });
    ASSERT_TRUE(rt.has_value()) << rt.error();
    auto& runtime = **rt;
    auto run_until = [&](auto done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - start > 5s) return false;
            if (runtime.wait(0.05)) runtime.frame();
        }
        return true;
    };
    const std::string id = std::to_string(runtime.x11_window());
    ASSERT_TRUE(server->client("xdotool", {"windowactivate", "--sync", id}).has_value());
    ASSERT_TRUE(run_until([&] { return glfwGetWindowAttrib(runtime.window(), GLFW_FOCUSED) != 0; }));

    ASSERT_TRUE(server->client("xdotool", {"key", "ctrl+shift+z"}).has_value());
    ASSERT_TRUE(run_until([&] { return app->seen[Action::redo] == 1; }));
    ASSERT_TRUE(server->client("xdotool", {"key", "super+shift+r"}).has_value());
    ASSERT_TRUE(run_until([&] { return app->seen[Action::toggle] == 1; }));
    ASSERT_TRUE(server->client("xdotool", {"key", "ctrl+z"}).has_value());
    ASSERT_TRUE(run_until([&] { return app->seen[Action::undo] == 1; }));
    // None of them was taken for another action.
    EXPECT_EQ(app->seen[Action::redo], 1);
    EXPECT_EQ(app->seen[Action::toggle], 1);
    EXPECT_EQ(app->seen[Action::save], 0);
}

}  // namespace
}  // namespace orvo::ui
