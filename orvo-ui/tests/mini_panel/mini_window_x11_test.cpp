// The mini panel window's control rows under Xvfb with openbox: the
// countdown with its cancel button, the stop button disabled while saving,
// and a close request refused while the set-up sheet is open.

#include "design_screen.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "orvo_ui/mini_panel/window.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace ts = orvo::test_support;
namespace wl = orvo::platform::window_layer;
namespace mp = orvo::ui::mini_panel;
namespace tk = orvo::ui::tk;
using namespace std::chrono_literals;

class MiniWindow : public testing::Test {
protected:
    void SetUp() override {
        orvo::Language::activate(orvo::Language::English);
        auto s = ts::X11Server::start({.window_manager = true});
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
        orvo::Language::activate(orvo::Language::Ukrainian);
    }
    mp::WindowOutputs frame(mp::Controls controls, bool sheet_open, bool stopping) {
        mp::WindowOutputs out;
        screen->raw_frame([&](tk::Context& ctx) {
            mp::WindowInputs in;
            in.controls = controls;
            in.sheet_open = sheet_open;
            in.stopping = stopping;
            in.may_record = true;
            tk::Ui measure = tk::Ui::in_region(ctx, {0, 0}, 1);
            in.layout = mp::PanelLayout::make(false, mp::MiniCameraPosition::above, false, {controls.width(measure), mp::kRowHeight});
            out = mp::show_window(ctx, panel, *layer, in);
            records = ctx.access_records();
        });
        return out;
    }
    const tk::AccessInfo* find(const std::string& label) const {
        for (const auto& a : records)
            if (a.label == label) return &a;
        return nullptr;
    }
    std::optional<ts::X11Server> server;
    std::unique_ptr<wl::Layer> layer;
    std::unique_ptr<orvo::ui::testing::Screen> screen;
    mp::MiniPanel panel;
    std::vector<tk::AccessInfo> records;
};

TEST_F(MiniWindow, CountdownStoppingAndRefusedClose) {
    frame({mp::Controls::Countdown{"3 s"}}, false, false);
    frame({mp::Controls::Countdown{"3 s"}}, false, false);
    EXPECT_NE(find("Cancel countdown"), nullptr);

    frame({mp::Controls::Recording{"00:01"}}, false, true);
    const tk::AccessInfo* stop = find("Stop recording");
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->enabled);
    frame({mp::Controls::Recording{"00:01"}}, false, false);
    stop = find("Stop recording");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->enabled);

    // Idle with the sheet open: no close button, and the window manager's close is refused.
    frame({mp::Controls::Idle{false}}, true, false);
    EXPECT_EQ(find("Close mini panel"), nullptr);
    ASSERT_TRUE(server->client("wmctrl", {"-c", mp::kMiniTitle}).has_value());
    bool closed = false;
    for (int i = 0; i < 50; ++i) {
        closed = frame({mp::Controls::Idle{false}}, true, false).close || closed;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(closed);
    EXPECT_TRUE(server->client("xdotool", {"search", "--name", std::string("^") + mp::kMiniTitle + "$"}).has_value());
    // Idle without the sheet: the close button is there.
    frame({mp::Controls::Idle{true}}, false, false);
    EXPECT_NE(find("Close mini panel"), nullptr);
}

}  // namespace
