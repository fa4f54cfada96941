// The mini panel: its row widths and layouts in the installed design, and its
// window as a child viewport of the toolkit on Xvfb with openbox: the first
// placement, the row kept still across layout changes, the window moved
// beside a recorded area, the grip following the real pointer across two RandR
// monitors, the tooltip window and the editor's own windows.

#include "design_screen.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "orvo_ui/mini_panel/mini_panel.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

namespace ts = orvo::test_support;
namespace wl = orvo::platform::window_layer;
namespace mp = orvo::ui::mini_panel;
namespace tk = orvo::ui::tk;
using namespace std::chrono_literals;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Geometry> window_named(const ts::X11Server& server, const std::string& name) {
    auto out = server.client("xwininfo", {"-name", name});
    if (!out) return std::nullopt;
    std::smatch m;
    auto number = [&](const char* pattern) {
        return std::regex_search(*out, m, std::regex(pattern)) ? std::stoi(m[1].str()) : -1;
    };
    return Geometry{number("Absolute upper-left X: +(-?[0-9]+)"), number("Absolute upper-left Y: +(-?[0-9]+)"),
                    number("Width: ([0-9]+)"), number("Height: ([0-9]+)")};
}

TEST(MiniPanelLayout, TheFourCases) {
    struct Case {
        bool self_view;
        mp::MiniCameraPosition position;
        bool banner;
        tk::Vec2 row;
        mp::PanelLayout expected;
    };
    using R = tk::Rect;
    const std::vector<Case> cases{
        {true, mp::MiniCameraPosition::above, false, {150, 38},
         {R{{0, 0}, {150, 150}}, std::nullopt, {150, 194}, R{{0, 156}, {150, 194}}}},
        {true, mp::MiniCameraPosition::below, false, {68, 38},
         {R{{0, 44}, {96, 140}}, std::nullopt, {96, 140}, R{{0, 0}, {96, 38}}}},
        {true, mp::MiniCameraPosition::left, false, {200, 38},
         {R{{0, 0}, {96, 96}}, std::nullopt, {302, 96}, R{{102, 29}, {302, 67}}}},
        {true, mp::MiniCameraPosition::right, false, {200, 38},
         {R{{206, 0}, {302, 96}}, std::nullopt, {302, 96}, R{{0, 29}, {200, 67}}}},
        {false, mp::MiniCameraPosition::above, true, {100, 38},
         {std::nullopt, R{{0, 0}, {310, 91}}, {310, 135}, R{{105, 97}, {205, 135}}}},
        {true, mp::MiniCameraPosition::above, true, {68, 38},
         {R{{0, 97}, {310, 407}}, R{{0, 0}, {310, 91}}, {310, 451}, R{{0, 413}, {310, 451}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.position) << " " << c.row.x << " banner " << c.banner);
        EXPECT_EQ(mp::PanelLayout::make(c.self_view, c.position, c.banner, c.row), c.expected);
    }
}

// Screen points, y up: the places beside a recorded area nearest to where the panel was.
TEST(MiniPanelOutsideOf, NearestRoomBesideTheAreaOrOnAnotherScreen) {
    const auto screen = [](double x, double width) {
        wl::Screen s;
        s.frame = s.visible = wl::Rect{x, 0, width, 1080};
        return s;
    };
    const std::vector<wl::Screen> one{screen(0, 1920)}, two{screen(0, 1920), screen(1920, 1280)};
    struct Case {
        const char* what;
        std::vector<wl::Screen> screens;
        wl::Rect area;
        wl::Point desired;
        std::optional<wl::Point> expected;
    };
    const std::vector<Case> cases = {
        {"bottom-left quarter: above it, 12 points clear", one, {0, 0, 960, 540}, {12, 12}, wl::Point{12, 552}},
        {"left half: right of it", one, {0, 0, 960, 1080}, {12, 12}, wl::Point{972, 12}},
        {"top band: below it", one, {0, 700, 1920, 380}, {500, 900}, wl::Point{500, 688 - 40}},
        {"right part, the panel at the right edge: left of it", one, {1000, 0, 920, 1080}, {1700, 500}, wl::Point{988 - 300, 500}},
        {"centre square: below it, the nearest side", one, {660, 240, 600, 600}, {700, 300}, wl::Point{700, 228 - 40}},
        {"all of the only screen: nowhere", one, {0, 0, 1920, 1080}, {12, 12}, std::nullopt},
        {"12 points short of every edge: nowhere", one, {20, 20, 1880, 1040}, {12, 12}, std::nullopt},
        {"all of the first of two screens: onto the second, 12 points clear", two, {0, 0, 1920, 1080}, {12, 12}, wl::Point{1932, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto at = mp::outside_of(c.area, 300, 40, c.screens, c.desired);
        EXPECT_EQ(at, c.expected) << (at ? std::to_string(at->x) + "," + std::to_string(at->y) : "none");
    }
}

class MiniPanelX11 : public testing::Test {
protected:
    void start(std::uint32_t width) {
        auto s = ts::X11Server::start({.window_manager = true, .width = width, .height = 1080});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        auto l = wl::Layer::open();
        ASSERT_TRUE(l.has_value()) << l.error().text;
        layer = std::move(*l);
        screen = std::make_unique<orvo::ui::testing::Screen>(tk::Vec2{400, 300});
    }
    void TearDown() override {
        panel.tooltip_window.reset();
        screen.reset();
        layer.reset();
    }

    // One frame with the panel window shown at the layout's size and placed.
    void frame(const mp::PanelLayout& layout, const std::optional<wl::Rect>& recorded = std::nullopt) {
        screen->raw_frame([&](tk::Context& ctx) {
            tk::ViewportOptions o;
            o.title = mp::kMiniTitle;
            o.inner_size = layout.size;
            o.decorations = false;
            o.resizable = false;
            o.floating = true;
            o.active = false;
            ctx.show_viewport_immediate(kMini, o, [&](tk::Context&) { panel.place(*layer, layout, 1, recorded); });
        });
    }
    // Frames until the condition holds (or about ten seconds).
    bool frames_until(const mp::PanelLayout& layout, const std::function<bool()>& done,
                      const std::optional<wl::Rect>& recorded = std::nullopt) {
        for (int i = 0; i < 500; ++i) {
            frame(layout, recorded);
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::optional<Geometry> mini() { return window_named(*server, mp::kMiniTitle); }

    static constexpr tk::ViewportId kMini = 0x6d696e69;
    std::optional<ts::X11Server> server;
    std::unique_ptr<wl::Layer> layer;
    std::unique_ptr<orvo::ui::testing::Screen> screen;
    mp::MiniPanel panel;
};

TEST_F(MiniPanelX11, RowWidthsOfTheFourStates) {
    start(1920);
    std::vector<float> widths;
    float mono = 0, body = 0;
    screen->frame([&](tk::Ui& ui) {
        mono = ui.text_size("00:42", ui.style().font(tk::kMono)).x;
        body = ui.text_size("Opening the recording", ui.style().font(tk::kBody)).x;
        for (const mp::Controls& c : {mp::Controls{mp::Controls::Idle{false}}, mp::Controls{mp::Controls::Idle{true}},
                                      mp::Controls{mp::Controls::Countdown{"00:42"}},
                                      mp::Controls{mp::Controls::Recording{"00:42"}},
                                      mp::Controls{mp::Controls::Busy{"Opening the recording"}}}) {
            widths.push_back(c.width(ui));
        }
    });
    ASSERT_GT(mono, 0);
    EXPECT_EQ(widths, (std::vector<float>{68, 96, std::ceil(mono + 92), std::ceil(mono + 160), std::ceil(body + 56)}));
}

TEST_F(MiniPanelX11, FirstPlacementIs12PointsInFromTheBottomLeftAndTheRowStaysPutAcrossLayouts) {
    start(1920);
    const auto small = mp::PanelLayout::make(false, mp::MiniCameraPosition::above, false, {96, 38});
    ASSERT_TRUE(frames_until(small, [&] {
        auto g = mini();
        return panel.applied && g && g->x == 12 && g->y == 1080 - 12 - 38;
    })) << "never placed";
    const auto g = mini();
    EXPECT_EQ((std::array{g->width, g->height}), (std::array{96, 38}));
    ASSERT_TRUE(panel.window.has_value());
    const std::string id = std::to_string(*panel.window);
    const auto state = server->client("xprop", {"-id", id, "_NET_WM_STATE"});
    ASSERT_TRUE(state.has_value());
    EXPECT_NE(state->find("_NET_WM_STATE_ABOVE"), std::string::npos) << *state;
    EXPECT_NE(state->find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << *state;
    // Sticky is asked for as "all desktops"; openbox keeps that request rather than the state.
    EXPECT_EQ(server->client("xprop", {"-id", id, "_NET_WM_DESKTOP"}), "_NET_WM_DESKTOP(CARDINAL) = 4294967295\n");

    // The user moves the window; the next frames take its new place.
    ASSERT_TRUE(server->client("xdotool", {"windowmove", id, "700", "500"}));
    ASSERT_TRUE(frames_until(small, [&] { return panel.controls_origin == wl::Point{700, 1080 - 500 - 38}; }));

    // With the camera above, the row's bottom-left corner stays on the same screen point.
    const auto tall = mp::PanelLayout::make(true, mp::MiniCameraPosition::above, false, {96, 38});
    ASSERT_TRUE(frames_until(tall, [&] {
        auto t = mini();
        return t && t->height == 140;
    }));
    const auto t = mini();
    EXPECT_EQ(t->x + int(tall.controls.min.x), 700);
    EXPECT_EQ(t->y + int(tall.controls.max.y), 500 + 38);
    EXPECT_EQ(panel.controls_origin, (wl::Point{700, 1080 - 500 - 38}));
}

// A recording whose area holds the panel: the panel goes beside it and stays there after;
// over an area that leaves no room it stays where it is.
TEST_F(MiniPanelX11, APanelOverTheRecordedAreaMovesBesideItAndStaysWhereThereIsNoRoom) {
    start(1920);
    const auto layout = mp::PanelLayout::make(false, mp::MiniCameraPosition::above, false, {96, 38});
    ASSERT_TRUE(frames_until(layout, [&] {
        auto g = mini();
        return panel.applied && g && g->x == 12 && g->y == 1030;
    }));
    // The bottom-left quarter of the screen (root 0,540 960x540): above it, 12 points clear.
    const wl::Rect quarter{0, 0, 960, 540};
    EXPECT_TRUE(frames_until(layout, [&] {
        auto g = mini();
        return g && g->x == 12 && g->y == 540 - 12 - 38;
    }, quarter)) << (mini() ? std::to_string(mini()->x) + "," + std::to_string(mini()->y) : "");
    EXPECT_EQ(panel.kept_out, quarter);
    // The recording over, the panel stays where it went.
    for (int i = 0; i < 20; ++i) frame(layout);
    EXPECT_EQ(mini()->y, 540 - 12 - 38);
    EXPECT_EQ(panel.kept_out, std::nullopt);
    // The whole screen recorded: no room beside it, so the panel does not move.
    const wl::Rect all{0, 0, 1920, 1080};
    for (int i = 0; i < 20; ++i) frame(layout, all);
    EXPECT_EQ(mini()->x, 12);
    EXPECT_EQ(mini()->y, 540 - 12 - 38);
}

TEST_F(MiniPanelX11, TheGripDraggedAcrossTwoMonitorsLandsOnTheOneUnderThePointerClampedToIt) {
    start(3840);
    ASSERT_TRUE(server->set_monitor("OrvoLeft", true, 0, 0, 1920, 1080, "screen"));
    ASSERT_TRUE(server->set_monitor("OrvoRight", false, 1920, 0, 1920, 1080, "none"));
    const auto layout = mp::PanelLayout::make(false, mp::MiniCameraPosition::above, false, {96, 38});
    ASSERT_TRUE(frames_until(layout, [&] {
        auto g = mini();
        return panel.applied && g && g->x == 12 && g->y == 1030;
    }));
    // Pressed on the grip, 10 points in from the window's left edge.
    ASSERT_TRUE(server->client("xdotool", {"mousemove", "22", "1049"}));
    panel.follow_grip(*layer, true, false, true);
    ASSERT_TRUE(panel.grab.has_value());
    EXPECT_EQ(*panel.grab, (wl::Point{10, 1080 - 1049 - 12}));

    ASSERT_TRUE(server->client("xdotool", {"mousemove", "2500", "400"}));
    panel.follow_grip(*layer, true, true, true);
    ASSERT_TRUE(frames_until(layout, [&] {
        auto g = mini();
        return g && g->x == 2490;
    }));
    // Far into the right monitor's corner: clamped into it, not beyond the screen.
    ASSERT_TRUE(server->client("xdotool", {"mousemove", "3839", "1079"}));
    panel.follow_grip(*layer, true, true, true);
    ASSERT_TRUE(frames_until(layout, [&] {
        auto g = mini();
        return g && g->x == 3840 - 96 && g->y == 1080 - 38;
    }));
    // Back onto the left monitor near its right edge: clamped into the left one.
    ASSERT_TRUE(server->client("xdotool", {"mousemove", "1915", "300"}));
    panel.follow_grip(*layer, true, true, true);
    ASSERT_TRUE(frames_until(layout, [&] {
        auto g = mini();
        return g && g->x == 1920 - 96;
    }));
    panel.follow_grip(*layer, false, false, false);
    EXPECT_FALSE(panel.grab.has_value());
}

TEST_F(MiniPanelX11, TheTooltipFollowsTheHoveredControlNotAPressAndLeavesWithIt) {
    start(1920);
    orvo::Language::activate(orvo::Language::English);
    const auto own = layer->own_windows();
    ASSERT_EQ(own.size(), 1u);
    panel.window = own.front().id;
    mp::HoverHint hint;
    bool clicked = false;
    auto draw = [&](tk::Ui& ui) {
        hint = {};
        clicked = mp::transport_action(ui, hint, true, true) || clicked;
    };
    screen->frame(draw);
    const auto* button = screen->find("Record screen");
    ASSERT_NE(button, nullptr);
    EXPECT_GE(button->max.x - button->min.x, 28);

    screen->move_to(orvo::ui::testing::middle(*button));
    screen->frame(draw);
    screen->frame(draw);
    EXPECT_EQ(hint.text, "Record screen");
    panel.update_tooltip(*layer, hint);
    EXPECT_EQ(panel.tooltip, "Record screen");
    ASSERT_TRUE(panel.tooltip_window);
    EXPECT_TRUE(window_named(*server, mp::kTooltipTitle).has_value());

    // Away from it, then back over it with the button held (pressed elsewhere): no hint.
    screen->move_to({300, 250});
    screen->frame(draw);
    panel.update_tooltip(*layer, hint);
    EXPECT_FALSE(panel.tooltip.has_value());
    EXPECT_FALSE(window_named(*server, mp::kTooltipTitle).has_value());
    screen->press({300, 250});
    screen->frame(draw);
    screen->move_to(orvo::ui::testing::middle(*button));
    screen->frame(draw);
    screen->frame(draw);
    EXPECT_FALSE(hint.text.has_value());
    screen->release(orvo::ui::testing::middle(*button));
    screen->frame(draw);
    EXPECT_FALSE(clicked);
    screen->click(orvo::ui::testing::middle(*button), draw);
    EXPECT_TRUE(clicked);
}

TEST_F(MiniPanelX11, TheRowsGripAndRecordAndStopButtonsInTheirColours) {
    start(1920);
    orvo::Language::activate(orvo::Language::English);
    ts::ContactSheet sheet("mini_panel");
    for (bool record : {true, false}) {
        mp::HoverHint hint;
        auto draw = [&](tk::Ui& ui) {
            hint = {};
            tk::Ui row = ui.child_at(ui.next_position(), 200, tk::Layout::LeftToRight);
            panel.grip(*layer, row, hint);
            mp::transport_action(row, hint, record, true);
        };
        screen->frame(draw);
        const auto* grip = screen->find("Drag mini panel");
        const auto* button = screen->find(record ? "Record screen" : "Stop recording");
        ASSERT_NE(grip, nullptr);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(grip->max.x - grip->min.x, 20);
        EXPECT_EQ(grip->max.y - grip->min.y, 28);
        screen->move_to(orvo::ui::testing::middle(*grip));
        screen->frame(draw);
        screen->frame(draw);
        EXPECT_EQ(hint.text, "Drag mini panel");
        EXPECT_EQ(screen->ctx().cursor(), tk::CursorIcon::Grab);
        const auto colors = screen->vertex_colors({button->min, button->max});
        if (record) {
            const bool dark = screen->ctx().style().visuals.dark_mode;
            const tk::Color32 symbol = dark ? tk::Color32{255, 129, 141, 255} : tk::Color32{185, 49, 66, 255};
            EXPECT_NE(std::find(colors.begin(), colors.end(), symbol), colors.end());
        }
        sheet.add(record ? "grip and record button, grip hovered" : "grip and stop button, grip hovered", screen->image());
    }
}

TEST_F(MiniPanelX11, OwnWindowIsTheEditorsMainWindowNotADisplay) {
    start(1920);
    const auto own = layer->own_windows();
    ASSERT_EQ(own.size(), 1u);
    using T = orvo::capture::CaptureTarget;
    EXPECT_TRUE(mp::is_own_window(*layer, T{T::Window{own.front().id}}));
    EXPECT_FALSE(mp::is_own_window(*layer, T{T::Window{own.front().id + 12345}}));
    EXPECT_FALSE(mp::is_own_window(*layer, T{T::Display{own.front().id}}));
    EXPECT_FALSE(mp::is_own_window(*layer, T{T::MainDisplay{}}));
    bool off_main = true;
    std::thread([&] { off_main = mp::is_own_window(*layer, T{T::Window{own.front().id}}); }).join();
    EXPECT_FALSE(off_main);
}

}  // namespace
