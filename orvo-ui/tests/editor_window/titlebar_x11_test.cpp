// The header strip as the title bar of a real window under openbox, driven through xdotool:
// a double click zooms to the work area and back, a drag moves the window, a drag that begins
// on a header button does not, and a dialog's backdrop over the header still drags.

#include "orvo_ui/editor_window/editor_window.hpp"

#include "window_frames.hpp"

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <imgui.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvo::ui::editor_window {
namespace {

using namespace std::chrono_literals;

constexpr float kHeader = 40;
constexpr float kButtonWidth = 100;

// A window with a 40-point header: a button at its left, the rest the title-bar strip;
// a dialog over everything while `dialog` holds.
class TitlebarApp final : public tk::App {
public:
    EditorWindow window;
    bool dialog = false;
    int button_clicks = 0;

    void ui(tk::Context& ctx) override {
        window.sync_layout(ctx.viewport(), ctx.time());
        tk::Panel header;
        header.id = "header";
        header.side = tk::PanelSide::Top;
        header.exact_size = kHeader;
        tk::show_panel(ctx, header, [&](tk::Ui& ui) {
            const tk::Rect area{{0, 0}, {ctx.viewport().inner_size.x, kHeader}};
            tk::Button b;
            tk::Atom menu;
            menu.text = "Menu";
            b.content = {menu};
            b.exact_width = kButtonWidth;
            if (tk::button(ui, b).clicked) ++button_clicks;
            interact_with_titlebar(ui, area, kButtonWidth + 10, area.max.x - 10, &window);
        });
        tk::Panel body;
        body.id = "body";
        tk::show_panel(ctx, body, [](tk::Ui&) {});
        if (dialog) {
            tk::Modal modal;
            modal.id = "dialog";
            const auto r = tk::show_modal(ctx, modal, [](tk::Ui& ui) {
                ui.set_width(200);
                tk::label(ui, "A dialog");
            });
            if (r.should_close) dialog = false;
        }
    }
};

class TitlebarX11 : public ::testing::Test {
protected:
    std::optional<test_support::X11Server> server;
    test_support::TempDir data;
    std::unique_ptr<tk::Runtime> rt;
    TitlebarApp* app = nullptr;

    void SetUp() override {
        auto s = test_support::X11Server::start({.window_manager = true, .bare_bindings = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        tk::WindowOptions o;
        o.app_name = "OrvoTitlebar";
        o.inner_size = {700, 400};
        o.storage = data.path();
        auto created = tk::Runtime::create(o, [&](tk::CreationContext&) -> std::expected<std::unique_ptr<tk::App>, std::string> {
            auto a = std::make_unique<TitlebarApp>();
            app = a.get();
            return a;
        });
        ASSERT_TRUE(created.has_value()) << created.error();
        rt = std::move(*created);
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", id()}));
        settle();
    }

    std::string id() const { return std::to_string(rt->x11_window()); }
    bool xdotool(const std::vector<std::string>& args) { return server->client("xdotool", args).has_value(); }
    // Frames until the loop has nothing more to do for a moment.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            rt->context().request_repaint_after(0.05);
            while (rt->wait(0.15)) rt->frame();
        }
    }
    // Runs frames until the condition holds or five seconds pass.
    template <class F>
    bool run_until(F done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - start > 5s) return false;
            rt->context().request_repaint_after(0.05);
            if (rt->wait(0.05)) rt->frame();
        }
        return true;
    }
    std::vector<long> outer_frame() const { return testing::outer_frame(*server, id()); }
    std::vector<long> work_area() const { return testing::work_area(*server); }
    // Whether the window moved with a drag of (120, 80) in four steps: the window manager takes
    // it over once the first step passed the drag threshold, so by the last three steps or all.
    static bool followed(const std::vector<long>& start, const std::vector<long>& now) {
        if (start.size() != 4 || now.size() != 4) return false;
        const long dx = now[0] - start[0], dy = now[1] - start[1];
        return dx >= 88 && dx <= 122 && dy >= 58 && dy <= 82 && now[2] == start[2] && now[3] == start[3];
    }
    // Presses on a point of the window, moves by (dx, dy) in steps and lets go.
    void drag(int x, int y, int dx, int dy) {
        ASSERT_TRUE(xdotool({"mousemove", "--window", id(), std::to_string(x), std::to_string(y)}));
        settle();
        ASSERT_TRUE(xdotool({"mousedown", "1"}));
        settle();
        for (int i = 1; i <= 4; ++i) {
            ASSERT_TRUE(xdotool({"mousemove_relative", "--", std::to_string(dx / 4), std::to_string(dy / 4)}));
            std::this_thread::sleep_for(40ms);
            rt->context().request_repaint();
            while (rt->wait(0.02)) rt->frame();
        }
        ASSERT_TRUE(xdotool({"mouseup", "1"}));
        settle();
    }
};

TEST_F(TitlebarX11, ADoubleClickOnTheStripZoomsToTheWorkAreaAndASecondOneRestores) {
    const auto before = outer_frame();
    ASSERT_EQ(before.size(), 4u);
    const auto work = work_area();
    ASSERT_EQ(work.size(), 4u);
    ASSERT_NE(before, work);
    ASSERT_TRUE(xdotool({"mousemove", "--window", id(), "400", "20"}));
    settle();
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "60", "1"}));
    ASSERT_TRUE(run_until([&] { return outer_frame() == work; })) << "outer frame after the double click";
    ASSERT_TRUE(app->window.restore_frame().has_value());
    settle();
    ASSERT_TRUE(xdotool({"mousemove", "--window", id(), "400", "20"}));
    settle();
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "60", "1"}));
    ASSERT_TRUE(run_until([&] { return outer_frame() == before; })) << "outer frame after the second double click";
    EXPECT_EQ(app->button_clicks, 0);
}

TEST_F(TitlebarX11, DraggingTheStripMovesTheWindowAndDraggingAHeaderButtonDoesNot) {
    const auto start = outer_frame();
    ASSERT_EQ(start.size(), 4u);
    drag(50, 9, 0, 0);  // a click on the button
    EXPECT_EQ(app->button_clicks, 1);
    drag(50, 9, 120, 80);
    EXPECT_EQ(outer_frame(), start);

    drag(400, 20, 120, 80);
    ASSERT_TRUE(run_until([&] { return followed(start, outer_frame()); })) << "the window did not follow the drag";
    // A drag below the header moves nothing.
    const auto moved = outer_frame();
    drag(400, 200, -100, -50);
    EXPECT_EQ(outer_frame(), moved);
}

TEST_F(TitlebarX11, ADialogBackdropOverTheHeaderStillDragsTheWindow) {
    app->dialog = true;
    settle();
    const auto start = outer_frame();
    ASSERT_EQ(start.size(), 4u);
    drag(400, 20, 120, 80);
    EXPECT_FALSE(app->dialog);  // the press on the backdrop closed it
    ASSERT_TRUE(run_until([&] { return followed(start, outer_frame()); })) << "the window did not follow the drag";
    // From the backdrop over the body, no drag.
    app->dialog = true;
    settle();
    const auto moved = outer_frame();
    drag(400, 300, 60, 40);
    EXPECT_EQ(outer_frame(), moved);
}

}  // namespace
}  // namespace orvo::ui::editor_window
