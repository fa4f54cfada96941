// The region guide and the display numbers as real overlay windows on Xvfb:
// their geometry through xwininfo, their pixels read back from the root
// window (blended by xcompmgr where translucency matters), clicks passing
// through them, and the identify button of the set-up sheet.

#include "design_screen.hpp"
#include "orvo_capture/catalog.hpp"
#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "orvo_ui/capture_setup/identify.hpp"
#include "orvo_ui/display_overlay/region_guide.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

namespace {

namespace ts = orvo::test_support;
namespace wl = orvo::platform::window_layer;
namespace dov = orvo::ui::display_overlay;
namespace idf = orvo::ui::capture_setup::identify;
using orvo::capture::Region;

struct Geometry {
    std::uint32_t id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};

// What xwininfo tells of the window of that name; none when there is none.
std::optional<Geometry> window_named(const ts::X11Server& server, const std::string& name) {
    auto out = server.client("xwininfo", {"-name", name});
    if (!out) return std::nullopt;
    Geometry g;
    std::smatch m;
    auto number = [&](const char* pattern) {
        return std::regex_search(*out, m, std::regex(pattern)) ? std::stoi(m[1].str(), nullptr, 0) : -1;
    };
    g.id = static_cast<std::uint32_t>(number("Window id: (0x[0-9a-f]+)"));
    g.x = number("Absolute upper-left X: +(-?[0-9]+)");
    g.y = number("Absolute upper-left Y: +(-?[0-9]+)");
    g.width = number("Width: ([0-9]+)");
    g.height = number("Height: ([0-9]+)");
    g.viewable = out->find("IsViewable") != std::string::npos;
    return g;
}

// The windows of that name listed by xwininfo -tree with their geometry.
int viewable_named(const ts::X11Server& server, const std::string& name) {
    auto tree = server.client("xwininfo", {"-root", "-tree"});
    if (!tree) return -1;
    int count = 0;
    std::size_t at = 0;
    const std::string quoted = "\"" + name + "\"";
    while ((at = tree->find(quoted, at)) != std::string::npos) {
        const std::size_t start = tree->rfind('\n', at) + 1;
        const std::string id = tree->substr(start, tree->find(' ', tree->find_first_not_of(' ', start)) - start);
        auto info = server.client("xwininfo", {"-id", id.substr(id.find_first_not_of(' '))});
        if (info && info->find("IsViewable") != std::string::npos) ++count;
        at += quoted.size();
    }
    return count;
}

// The overlays as the root window shows them, for a person to look at.
ts::ContactSheet& sheet() {
    static ts::ContactSheet s("display_overlay");
    return s;
}

// Waits until the server has handled everything sent so far and a compositor has caught up.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

std::unique_ptr<wl::Layer> open_layer() {
    auto layer = wl::Layer::open();
    EXPECT_TRUE(layer.has_value()) << (layer ? "" : layer.error().text);
    return layer ? std::move(*layer) : nullptr;
}

// The display identifier of the server's one monitor.
std::uint32_t only_display(wl::Layer& layer) {
    const auto screens = layer.screens();
    EXPECT_EQ(screens.size(), 1u);
    return screens.empty() ? 0 : screens.front().monitor;
}

TEST(RegionGuideBands, AroundTheRegionOfA1920x1080Display) {
    struct Case {
        Region region;
        bool guide;
        std::array<std::optional<dov::Band>, 4> bands;
    };
    const std::vector<Case> cases{
        {{0, 0, 1920, 1080}, false, {}},
        {{100, 50, 800, 600},
         true,
         {dov::Band{0, 0, 1920, 50}, dov::Band{0, 650, 1920, 430}, dov::Band{0, 50, 100, 600},
          dov::Band{900, 50, 1020, 600}}},
        {{0, 0, 960, 1080}, true, {std::nullopt, std::nullopt, std::nullopt, dov::Band{960, 0, 960, 1080}}},
        {{1800, 0, 200, 100}, false, {}},
        {{1921, 0, 0, 10}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.x << "," << c.region.y << " " << c.region.width << "x" << c.region.height);
        EXPECT_EQ(dov::needs_guide(1920, 1080, c.region), c.guide);
        if (c.guide) {
            EXPECT_EQ(dov::guide_bands(1920, 1080, c.region), c.bands);
        }
    }
}

class RegionGuideX11 : public testing::Test {
protected:
    void SetUp() override {
        auto s = ts::X11Server::start({});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        layer = open_layer();
        ASSERT_TRUE(layer);
        display = only_display(*layer);
    }
    void TearDown() override {
        guide.reset();
        layer.reset();
    }
    void update(std::optional<Region> region) {
        dov::RegionGuide::update(*layer, guide,
                                 region ? std::optional<dov::GuideTarget>(dov::GuideTarget{display, *region}) : std::nullopt);
    }
    std::optional<ts::X11Server> server;
    std::unique_ptr<wl::Layer> layer;
    std::uint32_t display = 0;
    std::optional<dov::RegionGuide> guide;
};

TEST_F(RegionGuideX11, AProperRegionGetsOneFullScreenWindowAndAOnePointChangeKeepsIt) {
    update(Region{100, 50, 800, 600});
    ASSERT_TRUE(guide.has_value());
    auto g = window_named(*server, dov::kRegionGuideTitle);
    ASSERT_TRUE(g.has_value());
    EXPECT_TRUE(g->viewable);
    EXPECT_EQ((std::array{g->x, g->y, g->width, g->height}), (std::array{0, 0, 1920, 1080}));
    EXPECT_EQ(guide->bands[1], (dov::Band{0, 650, 1920, 430}));
    EXPECT_EQ(guide->bands[3], (dov::Band{900, 50, 1020, 600}));

    update(Region{101, 50, 800, 600});
    ASSERT_TRUE(guide.has_value());
    auto again = window_named(*server, dov::kRegionGuideTitle);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, g->id);
    EXPECT_EQ(guide->bands[2], (dov::Band{0, 50, 101, 600}));
    EXPECT_EQ(guide->bands[3], (dov::Band{901, 50, 1019, 600}));
    EXPECT_EQ(viewable_named(*server, dov::kRegionGuideTitle), 1);
}

TEST_F(RegionGuideX11, NoWindowForTheWholeScreenARegionOutsideItOrAnUnknownDisplay) {
    update(Region{100, 50, 800, 600});
    ASSERT_TRUE(guide.has_value());
    for (const Region& r : {Region{0, 0, 1920, 1080}, Region{1800, 0, 200, 100}}) {
        update(r);
        EXPECT_FALSE(guide.has_value());
        EXPECT_FALSE(window_named(*server, dov::kRegionGuideTitle).has_value());
        update(Region{100, 50, 800, 600});
        ASSERT_TRUE(guide.has_value());
    }
    dov::RegionGuide::update(*layer, guide, dov::GuideTarget{display + 1, Region{100, 50, 800, 600}});
    EXPECT_FALSE(guide.has_value());
    update(Region{100, 50, 800, 600});
    update(std::nullopt);
    EXPECT_FALSE(guide.has_value());
    EXPECT_FALSE(window_named(*server, dov::kRegionGuideTitle).has_value());
}

TEST_F(RegionGuideX11, OffTheMainThreadTheGuideIsOnlyRemoved) {
    std::thread([&] { update(Region{100, 50, 800, 600}); }).join();
    EXPECT_FALSE(guide.has_value());
    EXPECT_FALSE(window_named(*server, dov::kRegionGuideTitle).has_value());
}

TEST_F(RegionGuideX11, AClickOnABandReachesTheWindowBelow) {
    ts::SceneWindow below;
    below.geometry = "20,20,300,300";
    below.title = "below the guide";
    below.kind = "override";
    below.blocks = "ffffff,ffffff,ffffff,ffffff";
    below.click_box_ms = 50;
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {below});
    ASSERT_TRUE(scene.has_value()) << scene.error();
    update(Region{400, 400, 800, 400});
    ASSERT_TRUE(guide.has_value());
    settle();
    ASSERT_TRUE(server->client("xdotool", {"mousemove", "100", "100", "click", "1"}));
    bool clicked = false;
    while (auto line = scene->next_line(std::chrono::seconds(5))) {
        unsigned window = 0;
        long long ns = 0;
        if (std::sscanf(line->c_str(), "click %u %lld", &window, &ns) == 2 && window == scene->windows().front()) {
            clicked = true;
            break;
        }
    }
    EXPECT_TRUE(clicked);
}

TEST_F(RegionGuideX11, WithACompositorABandDimsAWhiteWindowToAbout199) {
    auto compositor = ts::Compositor::start(*server);
    ASSERT_TRUE(compositor.has_value()) << compositor.error();
    auto white = ts::OwnWindow::open(0, 0, 1920, 1080, 0xFFFFFF, "white", true);
    ASSERT_TRUE(white.has_value()) << white.error();
    update(Region{100, 50, 800, 600});
    ASSERT_TRUE(guide.has_value());
    EXPECT_TRUE(guide->window->translucent());
    settle();
    const auto folder = ts::test_output_folder("display_overlay");
    std::filesystem::create_directories(folder);
    auto shot = ts::RootShot::take(*server, (folder / "region_guide.png").string());
    ASSERT_TRUE(shot.has_value()) << shot.error();
    sheet().add("region guide (100, 50, 800, 600) over white, xcompmgr", ts::image_of(*shot, 2));
    // A point of each band, and one inside the region.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{500, 20}, {500, 900}, {50, 300}, {1500, 300}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        for (int channel : shot->at(x, y)) EXPECT_NEAR(channel, 199, 3);
    }
    for (int channel : shot->at(500, 300)) EXPECT_NEAR(channel, 255, 2);
}

// One server for the suite: the capture engine keeps its connection to a
// display name for the whole process.
class IdentifyX11 : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto s = ts::X11Server::start({.width = 3840, .height = 1080});
        ASSERT_TRUE(s.has_value()) << s.error();
        server = new ts::X11Server(std::move(*s));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(server, nullptr);
        for (const char* name : {"OrvoLeft", "OrvoRight", "OrvoThird"}) (void)server->delete_monitor(name);
        ASSERT_TRUE(server->set_monitor("OrvoLeft", true, 0, 0, 1920, 1080, "screen"));
        ASSERT_TRUE(server->set_monitor("OrvoRight", false, 1920, 0, 1920, 1080, "none"));
        layer = open_layer();
        ASSERT_TRUE(layer);
    }
    static ts::X11Server* server;
    std::unique_ptr<wl::Layer> layer;
};
ts::X11Server* IdentifyX11::server = nullptr;

TEST_F(IdentifyX11, TwoNumberedDisplaysShowOneCentredBadgeEachForThreeSeconds) {
    auto sources = orvo::capture::available_sources();
    ASSERT_TRUE(sources.has_value());
    std::vector<const orvo::capture::Source*> displays;
    for (const auto& s : *sources) {
        if (s.number) displays.push_back(&s);
    }
    ASSERT_EQ(displays.size(), 2u);

    const auto now = std::chrono::steady_clock::now();
    auto shown = idf::Identification::show(*layer, *sources, now);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->until - now, std::chrono::seconds(3));
    ASSERT_EQ(shown->windows.size(), 2u);
    settle();
    std::vector<int> lefts;
    for (const auto* d : displays) {
        auto g = window_named(*server, d->name);
        ASSERT_TRUE(g.has_value()) << d->name;
        EXPECT_TRUE(g->viewable);
        EXPECT_EQ((std::array{g->y, g->width, g->height}), (std::array{0, 1920, 1080}));
        lefts.push_back(g->x);
    }
    std::sort(lefts.begin(), lefts.end());
    EXPECT_EQ(lefts, (std::vector<int>{0, 1920}));

    const auto folder = ts::test_output_folder("display_overlay");
    std::filesystem::create_directories(folder);
    auto shot = ts::RootShot::take(*server, (folder / "identification.png").string());
    ASSERT_TRUE(shot.has_value()) << shot.error();
    sheet().add("display numbers on two monitors", ts::image_of(*shot, 2));
    for (int left : {0, 1920}) {
        SCOPED_TRACE(left);
        // The badge's fill near its left edge, the screen outside it, and white digit pixels in its middle.
        const auto fill = shot->at(left + 960 - 74 + 8, 540);
        EXPECT_NEAR(fill[0], 29, 4);
        EXPECT_NEAR(fill[2], 39, 4);
        EXPECT_EQ(shot->at(left + 960 - 74 - 6, 540), (std::array<int, 3>{0, 0, 0}));
        int white = 0;
        for (int y = 480; y < 600; ++y) {
            for (int x = left + 930; x < left + 990; ++x) white += shot->at(x, y)[0] > 240;
        }
        EXPECT_GT(white, 100);
    }
    shown.reset();
    for (const auto* d : displays) EXPECT_FALSE(window_named(*server, d->name).has_value());
}

TEST_F(IdentifyX11, AThirdScreenWithoutANumberedDisplayShowsNoBadgeAndTheSheetAsksForARefresh) {
    auto sources = orvo::capture::available_sources();
    ASSERT_TRUE(sources.has_value()) << sources.error().to_string();
    ASSERT_TRUE(server->delete_monitor("OrvoRight"));
    ASSERT_TRUE(server->set_monitor("OrvoRight", false, 1920, 0, 960, 1080, "none"));
    ASSERT_TRUE(server->set_monitor("OrvoThird", false, 2880, 0, 960, 1080, "none"));
    std::optional<idf::Identification> slot;
    orvo::Language::activate(orvo::Language::English);
    EXPECT_EQ(idf::identify(*layer, slot, *sources), "The displays have changed. Refresh the sources.");
    EXPECT_FALSE(slot.has_value());
    for (const auto& s : *sources) {
        if (s.number) {
            EXPECT_FALSE(window_named(*server, s.name).has_value()) << s.name;
        }
    }
}

TEST_F(IdentifyX11, ADisplayWithoutAScreenShowsNoBadge) {
    auto sources = orvo::capture::available_sources();
    ASSERT_TRUE(sources.has_value());
    ASSERT_TRUE(server->delete_monitor("OrvoRight"));
    std::optional<idf::Identification> slot;
    EXPECT_TRUE(idf::identify(*layer, slot, *sources).has_value());
    EXPECT_FALSE(slot.has_value());
}

TEST_F(IdentifyX11, TheRegionGuideFollowsItsRegionOntoAnotherDisplay) {
    const auto screens = layer->screens();
    ASSERT_EQ(screens.size(), 2u);
    std::optional<dov::RegionGuide> guide;
    dov::RegionGuide::update(*layer, guide, dov::GuideTarget{screens[0].monitor, Region{100, 50, 800, 600}});
    ASSERT_TRUE(guide.has_value());
    const auto first = window_named(*server, dov::kRegionGuideTitle);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((std::array{first->x, first->width}), (std::array{0, 1920}));
    dov::RegionGuide::update(*layer, guide, dov::GuideTarget{screens[1].monitor, Region{100, 50, 800, 600}});
    ASSERT_TRUE(guide.has_value());
    const auto moved = window_named(*server, dov::kRegionGuideTitle);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->id, first->id);
    EXPECT_EQ((std::array{moved->x, moved->y, moved->width, moved->height}), (std::array{1920, 0, 1920, 1080}));
    EXPECT_EQ(guide->display, screens[1].monitor);
}

TEST(IdentifyButton, ShortTextBelow550PointsAndOneAccessibleName) {
    auto server = ts::X11Server::start({});
    ASSERT_TRUE(server.has_value()) << server.error();
    orvo::Language::activate(orvo::Language::English);
    orvo::ui::testing::Screen screen({700, 200});
    std::vector<float> widths;
    for (float width : {549.0f, 550.0f}) {
        bool pressed = false;
        auto draw = [&](orvo::ui::tk::Ui& ui) {
            ui.set_width(width);
            pressed = idf::identify_button(ui, true) || pressed;
        };
        screen.frame(draw);
        const auto* button = screen.find("Identify displays");
        ASSERT_NE(button, nullptr) << width;
        EXPECT_EQ(button->description, "Show each display’s number for 3 seconds");
        widths.push_back(button->max.x - button->min.x);
        screen.click(orvo::ui::testing::middle(*button), draw);
        EXPECT_TRUE(pressed) << width;
    }
    // The long text is wider than the short one by about the width of " displays".
    EXPECT_GT(widths[1], widths[0] + 40);
}

TEST(IdentifyButton, DisabledWhileLoadingOrWithoutANumberedDisplay) {
    orvo::capture::Source window;
    window.target.value = orvo::capture::CaptureTarget::Window{7};
    orvo::capture::Source display;
    display.number = 1;
    display.target.value = orvo::capture::CaptureTarget::Display{42};
    EXPECT_FALSE(idf::can_identify(false, {window}));
    EXPECT_FALSE(idf::can_identify(true, {window, display}));
    EXPECT_TRUE(idf::can_identify(false, {window, display}));
}

}  // namespace
