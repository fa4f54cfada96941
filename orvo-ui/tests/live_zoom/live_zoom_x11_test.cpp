// Live zoom with the real zoom window on Xvfb, driven by xdotool, and a
// double of the capture engine's live zoom that records the calls made to it:
// picking and its cancellation, the drag rules and the fractions written,
// parking when the capture area moves or the recording pauses, and the
// preview's place beside the mini panel.

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "orvo_ui/live_zoom/zoom_panel.hpp"
#include "orvo_ui/mini_panel/mini_panel.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

namespace {

namespace ts = orvo::test_support;
namespace wl = orvo::platform::window_layer;
namespace lz = orvo::ui::live_zoom;
using namespace std::chrono_literals;
using State = lz::ZoomPanel::State;

// Records every call; answers with what the test set.
struct RecordingDouble final : lz::Engine {
    std::optional<lz::Rect> area = lz::Rect{0, 0, 1920, 1080};
    bool accept = true;
    std::optional<lz::Thumbnail> next;  // what thumbnail gives next (then unchanged)
    mutable std::vector<std::string> calls;
    std::vector<std::array<double, 4>> selected;

    std::optional<lz::Rect> bounds() const override { return area; }
    bool select(double x, double y, double w, double h) override {
        calls.push_back("select");
        selected.push_back({x, y, w, h});
        return accept;
    }
    void release() override { calls.push_back("release"); }
    void set_picking(bool on) override { calls.push_back(on ? "picking on" : "picking off"); }
    std::optional<lz::Thumbnail> thumbnail(const std::optional<lz::ThumbnailKey>& shown) const override {
        calls.push_back("thumbnail");
        if (!next) return std::nullopt;
        if (shown && *shown == next->key) return lz::Thumbnail{next->key, std::nullopt};
        return next;
    }
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

std::optional<Geometry> window_named(const ts::X11Server& server, const std::string& name) {
    auto out = server.client("xwininfo", {"-name", name});
    if (!out || out->find("IsViewable") == std::string::npos) return std::nullopt;
    std::smatch m;
    auto number = [&](const char* pattern) {
        return std::regex_search(*out, m, std::regex(pattern)) ? std::stoi(m[1].str()) : -1;
    };
    return Geometry{number("Absolute upper-left X: +(-?[0-9]+)"), number("Absolute upper-left Y: +(-?[0-9]+)"),
                    number("Width: ([0-9]+)"), number("Height: ([0-9]+)")};
}

// The zoom window as the root window shows it, for a person to look at.
ts::ContactSheet& sheet() {
    static ts::ContactSheet s("live_zoom");
    return s;
}

// A thumbnail of that size in one colour.
lz::Thumbnail thumbnail(std::uint32_t w, std::uint32_t h, double x) {
    orvo::platform::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0)};
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = 40;
        img.rgba[i + 1] = 120;
        img.rgba[i + 2] = 220;
        img.rgba[i + 3] = 255;
    }
    return {{x, 0.5, 2.0, 1000}, std::move(img)};
}

class LiveZoomX11 : public testing::Test {
protected:
    void SetUp() override {
        auto s = ts::X11Server::start({});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        orvo::Language::activate(orvo::Language::English);
        auto l = wl::Layer::open();
        ASSERT_TRUE(l.has_value()) << l.error().text;
        layer = std::move(*l);
        ASSERT_TRUE(lz::ZoomWindow::start(*layer).has_value());
        make_panel();
    }
    void make_panel() {
        auto made = lz::ZoomPanel::make(
            *layer,
            [this](std::uint32_t window, std::optional<std::uint32_t> mini) -> std::unique_ptr<lz::Engine> {
                zoom_window = window;
                mini_window = mini;
                auto d = std::make_unique<RecordingDouble>();
                engine = d.get();
                return d;
            },
            [this] { return now; });
        ASSERT_TRUE(made.has_value());
        panel.emplace(std::move(*made));
    }
    void TearDown() override {
        panel.reset();
        lz::ZoomWindow::stop();
        layer.reset();
    }
    // Updates (the clock moving on 100 ms each) until the state is reached.
    bool update_until(State wanted, bool active = true) {
        for (int i = 0; i < 100; ++i) {
            now += 100ms;
            panel->update(active);
            if (panel->state() == wanted) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void xdotool(std::vector<std::string> args) {
        auto r = server->client("xdotool", args);
        ASSERT_TRUE(r.has_value()) << r.error();
    }
    // A drag with the primary button between two root points, then the updates that read it.
    void drag(int x0, int y0, int x1, int y1) {
        xdotool({"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1", "mousemove",
                 std::to_string((x0 + x1) / 2), std::to_string((y0 + y1) / 2), "mousemove", std::to_string(x1),
                 std::to_string(y1), "mouseup", "1"});
        std::this_thread::sleep_for(150ms);
    }
    void pick_region() {
        panel->toggle();
        ASSERT_EQ(panel->state(), State::picking);
        drag(192, 108, 1152, 648);
        ASSERT_TRUE(update_until(State::zoomed));
    }

    std::optional<ts::X11Server> server;
    std::unique_ptr<wl::Layer> layer;
    std::optional<lz::ZoomPanel> panel;
    RecordingDouble* engine = nullptr;
    std::uint32_t zoom_window = 0;
    std::optional<std::uint32_t> mini_window;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(LiveZoomX11, EscapeWhilePickingParksThePanelAndWritesNothing) {
    EXPECT_EQ(mini_window, std::nullopt);
    ASSERT_TRUE(window_named(*server, lz::kZoomTitle).has_value()) << "parked in the window list";
    EXPECT_EQ(window_named(*server, lz::kZoomTitle)->width, 2);
    panel->toggle();
    ASSERT_EQ(panel->state(), State::picking);
    const auto picking = window_named(*server, "Drag around an area · Esc cancels");
    ASSERT_TRUE(picking.has_value());
    EXPECT_EQ(*picking, (Geometry{0, 0, 1920, 1080}));
    ASSERT_TRUE(lz::ZoomWindow::find()->has_keyboard()) << "picking takes the keyboard";
    const auto folder = ts::test_output_folder("live_zoom");
    std::filesystem::create_directories(folder);
    // A frame or two later: the window has painted what the server exposed.
    std::this_thread::sleep_for(100ms);
    panel->update(true);
    auto shot = ts::RootShot::take(*server, (folder / "picking.png").string());
    ASSERT_TRUE(shot.has_value());
    sheet().add("picking (no compositor: the dimming is opaque)", ts::image_of(*shot, 2));
    // The hint pill, dark grey, in the middle of the top edge (opaque without a compositor).
    EXPECT_NEAR(shot->at(900, 30)[0], 29, 4);
    EXPECT_EQ(shot->at(900, 90)[0], 0);

    xdotool({"key", "Escape"});
    ASSERT_TRUE(update_until(State::idle));
    EXPECT_EQ(lz::ZoomPanel::selection(), std::nullopt);
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"picking off", "picking on", "picking off"}));
    EXPECT_EQ(window_named(*server, lz::kZoomTitle)->width, 2);
}

TEST_F(LiveZoomX11, WithACompositorPickingDimsTheAreaAndLeavesTheSelectionClearInItsOutline) {
    // The window is made again once a compositing manager runs, so that it blends.
    panel.reset();
    lz::ZoomWindow::stop();
    auto compositor = ts::Compositor::start(*server);
    ASSERT_TRUE(compositor.has_value()) << compositor.error();
    auto white = ts::OwnWindow::open(0, 0, 1920, 1080, 0xFFFFFF, "white", true);
    ASSERT_TRUE(white.has_value()) << white.error();
    ASSERT_TRUE(lz::ZoomWindow::start(*layer).has_value());
    make_panel();
    ASSERT_TRUE(lz::ZoomWindow::find()->window().translucent());
    panel->toggle();
    xdotool({"mousemove", "400", "300", "mousedown", "1", "mousemove", "600", "400", "mousemove", "800", "500"});
    for (int i = 0; i < 10; ++i) {
        panel->update(true);
        std::this_thread::sleep_for(30ms);
    }
    const auto folder = ts::test_output_folder("live_zoom");
    std::filesystem::create_directories(folder);
    auto shot = ts::RootShot::take(*server, (folder / "picking_composited.png").string());
    ASSERT_TRUE(shot.has_value()) << shot.error();
    sheet().add("picking with xcompmgr, a selection being dragged", ts::image_of(*shot, 2));
    xdotool({"mouseup", "1"});
    for (int channel : shot->at(200, 700)) EXPECT_NEAR(channel, 204, 3);  // dimmed: white under black at 0.2
    for (int channel : shot->at(600, 400)) EXPECT_NEAR(channel, 255, 2);  // the selection stays clear
    const auto edge = shot->at(400, 450);                                 // its outline
    EXPECT_NEAR(edge[0], 255, 3);
    EXPECT_NEAR(edge[1], 161, 3);
    EXPECT_NEAR(edge[2], 140, 3);
}

TEST_F(LiveZoomX11, ASmallDragWritesNothingAndA10By10OneIsAccepted) {
    engine->next = thumbnail(620, 370, 0.3);
    panel->toggle();
    drag(100, 100, 104, 200);
    for (int i = 0; i < 5; ++i) panel->update(true);
    EXPECT_EQ(panel->state(), State::picking);
    EXPECT_EQ(lz::ZoomPanel::selection(), std::nullopt);
    EXPECT_TRUE(window_named(*server, "Drag around an area · Esc cancels").has_value());

    drag(300, 300, 310, 310);
    ASSERT_TRUE(update_until(State::zoomed));
    ASSERT_EQ(engine->selected.size(), 1u);
    EXPECT_DOUBLE_EQ(engine->selected[0][2], 10.0 / 1920);
    EXPECT_DOUBLE_EQ(engine->selected[0][3], 10.0 / 1080);
}

TEST_F(LiveZoomX11, TheSelectionIsWrittenInFractionsOfTheCaptureArea) {
    engine->next = thumbnail(620, 370, 0.3);
    panel->toggle();
    drag(192, 108, 1152, 648);
    for (int i = 0; i < 20 && lz::ZoomWindow::find()->visible(); ++i) {
        lz::ZoomWindow::find()->pump();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(lz::ZoomPanel::selection(), (std::array<double, 4>{0.1, 0.1, 0.5, 0.5}));
    ASSERT_TRUE(update_until(State::zoomed));
    EXPECT_EQ(engine->selected, (std::vector<std::array<double, 4>>{{0.1, 0.1, 0.5, 0.5}}));
    // Without a current shot the zoom has ended: released and parked.
    engine->next.reset();
    ASSERT_TRUE(update_until(State::idle));
    EXPECT_EQ(engine->calls.back(), "picking off");
    EXPECT_EQ(engine->calls[engine->calls.size() - 2], "release");
}

TEST_F(LiveZoomX11, AMovedCaptureAreaARefusedSelectionOrAPauseParksIt) {
    panel->toggle();
    engine->area = lz::Rect{10, 0, 1920, 1080};
    panel->update(true);
    EXPECT_EQ(panel->state(), State::idle);

    engine->area = lz::Rect{0, 0, 1920, 1080};
    engine->accept = false;
    panel->toggle();
    drag(300, 300, 400, 400);
    ASSERT_TRUE(update_until(State::idle));
    EXPECT_EQ(lz::ZoomPanel::selection(), std::nullopt) << "parking removes the record";

    engine->accept = true;
    engine->next = thumbnail(620, 370, 0.3);
    pick_region();
    ASSERT_TRUE(update_until(State::idle, false));
}

TEST_F(LiveZoomX11, ThePreviewSitsAboveTheMiniPanelBelowItNearTheTopAndShiftsLeftNearTheRightEdge) {
    ts::SceneWindow below;
    below.geometry = "0,700,400,300";
    below.title = "below the preview";
    below.kind = "override";
    below.blocks = "ffffff,ffffff,ffffff,ffffff";
    below.click_box_ms = 50;
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {below});
    ASSERT_TRUE(scene.has_value()) << scene.error();

    struct Case {
        int mini_x, mini_y;
        Geometry preview;
    };
    const std::vector<Case> cases{
        {12, 1030, {12, 1030 - 5 - 191, 316, 191}},   // above
        {400, 10, {400, 10 + 38 + 5, 316, 191}},       // below, near the top
        {1850, 1030, {1920 - 316, 1030 - 5 - 191, 316, 191}},  // moved left near the right edge
    };
    engine->next = thumbnail(620, 370, 0.3);
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mini_x << "," << c.mini_y);
        auto mini = ts::OwnWindow::open(c.mini_x, c.mini_y, 96, 38, 0x404040, orvo::ui::mini_panel::kMiniTitle, true);
        ASSERT_TRUE(mini.has_value()) << mini.error();
        std::this_thread::sleep_for(100ms);
        pick_region();
        ASSERT_TRUE(update_until(State::zoomed));
        std::optional<Geometry> preview;
        for (int i = 0; i < 50 && preview != c.preview; ++i) {
            now += 100ms;
            panel->update(true);
            std::this_thread::sleep_for(20ms);
            preview = window_named(*server, "Zoom to region");
        }
        EXPECT_EQ(preview, c.preview);
        if (first) {
            first = false;
            const auto folder = ts::test_output_folder("live_zoom");
            std::filesystem::create_directories(folder);
            auto shot = ts::RootShot::take(*server, (folder / "preview.png").string());
            ASSERT_TRUE(shot.has_value());
            sheet().add("preview above the mini panel", ts::image_of(*shot, 2));
            // The preview lets a click through to the window below.
            xdotool({"mousemove", std::to_string(c.preview.x + 20), std::to_string(c.preview.y + 20), "click", "1"});
            bool clicked = false;
            while (auto line = scene->next_line(std::chrono::seconds(5))) {
                unsigned window = 0;
                long long ns = 0;
                if (std::sscanf(line->c_str(), "click %u %lld", &window, &ns) == 2) {
                    clicked = true;
                    break;
                }
            }
            EXPECT_TRUE(clicked);
        }
        EXPECT_TRUE(panel->shown().has_value());
        panel->toggle();
        EXPECT_EQ(panel->state(), State::releasing);
        // The engine's zoom-out ends: no more thumbnails, the panel parks.
        auto kept = engine->next;
        engine->next.reset();
        ASSERT_TRUE(update_until(State::idle));
        engine->next = kept;
        EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "release"), 2 * (&c - cases.data() + 1));
    }
}

}  // namespace
