// Capture sources and targets on a real X server: Xvfb with openbox, checked
// against xdotool, xwininfo, xrandr and Python's name-based UUIDs.

#include "orvo_capture/catalog.hpp"

#include "orvo_platform/x11.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <set>
#include <stdexcept>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

using namespace orvo::capture;
using namespace std::chrono_literals;
namespace ts = orvo::test_support;

ts::X11Server* server = nullptr;

// The first look opens the capture connection, which keeps windows redirected
// from here on, so every scene window draws into its pixmap.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new ts::SharedX11Server({.window_manager = true}, server, [] {
        auto first = take_snapshot();
        ASSERT_TRUE(first.has_value()) << first.error().to_string();
    }));

std::string client(const std::string& program, const std::vector<std::string>& args) {
    auto out = server->client(program, args);
    EXPECT_TRUE(out.has_value()) << out.error();
    return out.value_or("");
}

// A field of xwininfo's report ("Width", "Absolute upper-left X").
long xwininfo_field(std::uint32_t window, const std::string& field) {
    std::istringstream lines(client("xwininfo", {"-id", std::to_string(window)}));
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(field + ":");
        if (at != std::string::npos) return std::stol(line.substr(at + field.size() + 1));
    }
    ADD_FAILURE() << "xwininfo gave no " << field;
    return -1;
}

struct Placed {
    long x, y, width, height;
};
Placed placement(std::uint32_t window) {
    return {xwininfo_field(window, "Absolute upper-left X"), xwininfo_field(window, "Absolute upper-left Y"),
            xwininfo_field(window, "Width"), xwininfo_field(window, "Height")};
}

const Source* find_source(const SourceCatalog& catalog, std::uint32_t window, std::size_t* index = nullptr) {
    const auto& src = catalog.sources();
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (src[i].target == CaptureTarget{CaptureTarget::Window{window}}) {
            if (index != nullptr) *index = i;
            return &src[i];
        }
    }
    return nullptr;
}

SourceCatalog load_catalog() {
    auto catalog = SourceCatalog::load();
    EXPECT_TRUE(catalog.has_value()) << catalog.error().to_string();
    return catalog ? std::move(*catalog) : SourceCatalog::from_snapshot({});
}

std::array<std::uint8_t, 3> pixel(const StillImage& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * img.width + x) * 4;
    return {img.rgba[at], img.rgba[at + 1], img.rgba[at + 2]};
}
std::array<std::uint8_t, 3> rgb(std::uint32_t c) {
    return {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)};
}

// The four block colours of a scene window, as --blocks takes them.
struct Blocks {
    std::uint32_t c[4];
    std::string arg() const {
        char text[64];
        std::snprintf(text, sizeof text, "%06X,%06X,%06X,%06X", c[0], c[1], c[2], c[3]);
        return text;
    }
};
constexpr Blocks kUnder{{0x102030, 0x405060, 0x708090, 0xA0B0C0}};
constexpr Blocks kCover{{0xF01010, 0xF01010, 0xF01010, 0xF01010}};

// Checks the block centres of a still that shows a whole scene window at `scale`.
void expect_blocks(const StillImage& img, double left, double top, double width, double height, const Blocks& b) {
    const double cx[2] = {left + width / 4, left + 3 * width / 4}, cy[2] = {top + height / 4, top + 3 * height / 4};
    for (int k = 0; k < 4; ++k) {
        const auto x = static_cast<std::uint32_t>(cx[k % 2]), y = static_cast<std::uint32_t>(cy[k / 2]);
        EXPECT_EQ(pixel(img, x, y), rgb(b.c[k])) << "block " << k << " at " << x << "," << y;
    }
}

ts::SceneWindow window(std::string geometry, std::string title, std::string kind = "normal", std::string blocks = "") {
    ts::SceneWindow w;
    w.geometry = std::move(geometry);
    w.title = std::move(title);
    w.kind = std::move(kind);
    w.blocks = std::move(blocks);
    return w;
}

ts::Scene scene(const std::vector<ts::SceneWindow>& windows) {
    // A failure ends the test through an exception, so the fixture's children are stopped.
    auto s = ts::Scene::start(*server, ORVO_X11_SCENE, windows);
    if (!s) throw std::runtime_error(s.error());
    return std::move(*s);
}

std::uint32_t main_display() {
    auto s = take_snapshot();
    EXPECT_TRUE(s.has_value());
    return s ? s->main_display : 0;
}

class X11Sources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server, nullptr);
        orvo::Language::activate(orvo::Language::English);
    }
    void TearDown() override { orvo::Language::activate(orvo::Language::Ukrainian); }
};

TEST_F(X11Sources, ListsAnXtermWithItsOwnerBundleAndSize) {
    auto folders = orvo::platform::path_folders_of_environment();
    auto xterm = orvo::platform::find_program("xterm", folders);
    ASSERT_TRUE(xterm.has_value());
    orvo::platform::SpawnRequest request;
    request.program = *xterm;
    request.args = {"-T", "Probe Term", "-geometry", "60x20+40+40", "-e", "/bin/sleep", "60"};
    request.env = {server->display_env()};
    auto child = orvo::platform::spawn(request);
    ASSERT_TRUE(child.has_value());
    std::uint32_t id = 0;
    for (int i = 0; i < 200 && id == 0; ++i) {
        auto found = server->client("xdotool", {"search", "--onlyvisible", "--name", "^Probe Term$"});
        if (found && !found->empty()) id = static_cast<std::uint32_t>(std::stoul(*found));
        if (id == 0) std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(id, 0u) << "xterm never showed its window";

    const auto catalog = load_catalog();
    const Source* term = find_source(catalog, id);
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->name, "XTerm — Probe Term");
    const auto pid = std::stol(client("xdotool", {"getwindowpid", std::to_string(id)}));
    EXPECT_EQ(pid, child->pid());
    EXPECT_EQ(term->key, SourceKey::window({id, static_cast<std::int32_t>(pid), "xterm"}));
    EXPECT_EQ(catalog.window_owner(id), pid);
    const Placed p = placement(id);
    EXPECT_EQ((std::pair<long, long>(term->width, term->height)), std::pair(p.width, p.height));
}

TEST_F(X11Sources, LeavesOutUnmappedOverrideAndThinWindowsButNotItsOwn) {
    auto own = ts::OwnWindow::open(600, 500, 240, 160, 0x00FF00, "Own Test Window");
    ASSERT_TRUE(own.has_value()) << own.error();
    auto windows = scene({window("100,100,300,200", "Scene Unmapped"),
                          window("500,100,300,200", "Scene Override", "override"),
                          window("900,100,300,200", "Scene Thin", "thin"),
                          window("100,600,300,200", "Scene Shown")});
    const auto& ids = windows.windows();
    client("xdotool", {"windowunmap", "--sync", std::to_string(ids[0])});
    EXPECT_EQ(xwininfo_field(ids[2], "Width"), 1);

    const auto catalog = load_catalog();
    EXPECT_EQ(find_source(catalog, ids[0]), nullptr) << "unmapped";
    EXPECT_EQ(find_source(catalog, ids[1]), nullptr) << "override-redirect";
    EXPECT_EQ(find_source(catalog, ids[2]), nullptr) << "one pixel wide";
    const Source* shown = find_source(catalog, ids[3]);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->name, "OrvoScene — Scene Shown");
    EXPECT_EQ(shown->key, SourceKey::window({ids[3], windows.pid(), "orvo-x11-scene"}));
    const Source* mine = find_source(catalog, own->id());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->name, "Own Test Window");
    EXPECT_EQ(catalog.window_owner(own->id()), static_cast<std::int32_t>(::getpid()));

    // Resolution still finds the override-redirect window; the unmapped one is gone.
    auto overlay = resolve_in({CaptureTarget::Window{ids[1]}}, catalog.snapshot(), {});
    EXPECT_TRUE(overlay.has_value());
    auto unmapped = for_recording({CaptureTarget::Window{ids[0]}}, {});
    ASSERT_FALSE(unmapped.has_value());
    EXPECT_EQ(unmapped.error().to_string(), "selected window is no longer visible");
}

std::string python_uuid5(const std::string& name) {
    auto r = ts::run({"/usr/bin/python3", "-c",
                      "import sys, uuid; print(str(uuid.uuid5(uuid.UUID('8d6a5b63-6dbe-4782-9c6f-d65012c1e235'), "
                      "sys.argv[1])).upper())",
                      name});
    EXPECT_TRUE(r.ok());
    return r.out.substr(0, r.out.find('\n'));
}

TEST_F(X11Sources, MonitorsDefinedWithXrandrAreTheDisplays) {
    ASSERT_TRUE(server->set_monitor("OrvoLeft", false, 0, 0, 960, 1080, "none"));
    ASSERT_TRUE(server->set_monitor("OrvoRight", true, 960, 0, 960, 1080, "screen"));
    struct Restore {
        ~Restore() {
            (void)server->delete_monitor("OrvoRight");
            (void)server->delete_monitor("OrvoLeft");
        }
    } restore;
    auto c = orvo::platform::x11::Connection::open();
    ASSERT_TRUE(c.has_value());
    const std::uint32_t left = c->atom("OrvoLeft"), right = c->atom("OrvoRight");
    ASSERT_GT(right, left);  // the main display has the larger id

    for (auto [language, main_name, other_name] :
         {std::tuple{orvo::Language::English, "Display 1 · main", "Display 2"},
          std::tuple{orvo::Language::Ukrainian, "Екран 1 · головний", "Екран 2"}}) {
        orvo::Language::activate(language);
        const auto catalog = load_catalog();
        const auto& src = catalog.sources();
        ASSERT_GE(src.size(), 2u);
        EXPECT_EQ(src[0].name, main_name);
        EXPECT_EQ(src[0].number, 1u);
        EXPECT_EQ(src[0].target, (CaptureTarget{CaptureTarget::Display{right}}));
        EXPECT_EQ(src[0].key, SourceKey::display_uuid(python_uuid5("OrvoRight")));
        EXPECT_EQ(src[1].name, other_name);
        EXPECT_EQ(src[1].number, 2u);
        EXPECT_EQ(src[1].target, (CaptureTarget{CaptureTarget::Display{left}}));
        EXPECT_EQ(src[1].key, SourceKey::display_uuid(python_uuid5("OrvoLeft")));
        EXPECT_EQ(std::pair(src[1].width, src[1].height), std::pair(960u, 1080u));
        // Only the two displays are numbered; windows, when any are listed, follow them.
        EXPECT_EQ(std::count_if(src.begin(), src.end(), [](const auto& s) { return s.number.has_value(); }), 2);
        // Global points start at the main display's top left.
        EXPECT_EQ(catalog.snapshot().display(left)->frame, (Rect{-960, 0, 960, 1080}));
    }

    for (auto [x, id] : {std::pair{100, left}, std::pair{1500, right}, std::pair{959, left}, std::pair{960, right}}) {
        client("xdotool", {"mousemove", "--sync", std::to_string(x), "500"});
        EXPECT_EQ(display_under_pointer(), id) << "pointer at x " << x;
    }
}

TEST_F(X11Sources, StillsOfDisplaysWindowsAndRegions) {
    auto under = scene({window("300,300,300,200", "Scene Under", "normal", kUnder.arg())});
    const std::uint32_t a = under.windows()[0];
    const Placed p = placement(a);
    ASSERT_EQ(p.width, 300);
    // An override-redirect window over the right half of the scene window.
    auto cover = scene({window(std::to_string(p.x + 150) + "," + std::to_string(p.y) + ",200,200", "Scene Cover",
                               "override", kCover.arg())});

    const auto catalog = load_catalog();
    ASSERT_FALSE(catalog.sources().empty());
    auto display = catalog.thumbnail(0, false);
    ASSERT_TRUE(display.has_value()) << display.error().to_string();
    EXPECT_EQ(std::pair(display->width, display->height), std::pair(640u, 360u));
    // The scene window's left blocks, a third of their size (the right ones lie under the cover).
    EXPECT_EQ(pixel(*display, (p.x + 75) / 3, (p.y + 50) / 3), rgb(kUnder.c[0]));
    EXPECT_EQ(pixel(*display, (p.x + 225) / 3, (p.y + 50) / 3), rgb(kCover.c[1]));

    std::size_t index = 0;
    ASSERT_NE(find_source(catalog, a, &index), nullptr);
    auto window = catalog.thumbnail(index, false);
    ASSERT_TRUE(window.has_value()) << window.error().to_string();
    EXPECT_EQ(std::pair(window->width, window->height), std::pair(300u, 200u));
    expect_blocks(*window, 0, 0, 300, 200, kUnder);  // its own blocks, the covered half too

    // A region still holds the region only: here the scene window as the screen shows it.
    const std::uint32_t main = catalog.snapshot().main_display;
    auto region = for_recording({CaptureTarget::Region{main, std::uint32_t(p.x), std::uint32_t(p.y), 300, 200}}, {});
    ASSERT_TRUE(region.has_value()) << region.error().to_string();
    auto still = capture_still(*region, 640);
    ASSERT_TRUE(still.has_value()) << still.error().to_string();
    EXPECT_EQ(std::pair(still->width, still->height), std::pair(300u, 200u));
    EXPECT_EQ(pixel(*still, 75, 50), rgb(kUnder.c[0]));
    EXPECT_EQ(pixel(*still, 75, 150), rgb(kUnder.c[2]));
    EXPECT_EQ(pixel(*still, 225, 50), rgb(kCover.c[1]));
    EXPECT_EQ(pixel(*still, 225, 150), rgb(kCover.c[3]));

    auto past = catalog.thumbnail(catalog.sources().size(), false);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().to_string(), "unknown capture source");
}

TEST_F(X11Sources, ResolutionLeavesOutOwnWindowsAndOverlays) {
    auto under = scene({window("1200,300,300,200", "Scene Beneath", "normal", kUnder.arg())});
    const Placed p = placement(under.windows()[0]);
    // This process's window over the top left block, and an overlay over the bottom right one.
    auto own = ts::OwnWindow::open(p.x + 25, p.y + 25, 100, 50, 0x00FF00, "Own Over", true);
    ASSERT_TRUE(own.has_value()) << own.error();
    auto overlay = scene({window(std::to_string(p.x + 175) + "," + std::to_string(p.y + 125) + ",100,50",
                                 "Scene Overlay", "override", kCover.arg())});
    const std::uint32_t main = main_display();
    const CaptureTarget area{CaptureTarget::Region{main, std::uint32_t(p.x), std::uint32_t(p.y), 300, 200}};

    struct Case {
        const char* name;
        Exclusions exclusions;
        std::array<std::uint8_t, 3> top_left, bottom_right;
        ContentFilter::Kind kind;
    };
    // Xvfb owns no window, so the overlay's process is known to no listed window.
    const DrawingOverlay by_window{static_cast<std::int32_t>(server->server_pid()), overlay.windows()[0]};
    const Case cases[] = {
        {"nothing left out", {}, rgb(0x00FF00), rgb(kCover.c[3]), ContentFilter::Kind::display_excluding_windows},
        {"own windows hidden", Exclusions{}.hiding_own_windows(), rgb(kUnder.c[0]), rgb(kCover.c[3]),
         ContentFilter::Kind::display_excluding_applications},
        {"overlay listed only by window", Exclusions{}.with_overlay(by_window), rgb(0x00FF00), rgb(kUnder.c[3]),
         ContentFilter::Kind::display_excluding_windows},
        {"both", Exclusions{}.hiding_own_windows().with_overlay(by_window), rgb(kUnder.c[0]), rgb(kUnder.c[3]),
         ContentFilter::Kind::display_excluding_windows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolved = for_recording(area, c.exclusions);
        ASSERT_TRUE(resolved.has_value()) << resolved.error().to_string();
        EXPECT_EQ(resolved->filter.kind, c.kind);
        auto still = capture_still(*resolved, 640);
        ASSERT_TRUE(still.has_value()) << still.error().to_string();
        EXPECT_EQ(pixel(*still, 75, 50), c.top_left);
        EXPECT_EQ(pixel(*still, 225, 150), c.bottom_right);
        EXPECT_EQ(pixel(*still, 225, 50), rgb(kUnder.c[1]));  // covered by nothing
    }
}

TEST_F(X11Sources, RegionsMustLieInsideTheirDisplay) {
    const std::uint32_t main = main_display();
    struct Case {
        CaptureTarget::Region region;
        bool resolves;
    };
    const Case cases[] = {
        {{main, 0, 0, 1, 100}, false},        // one point wide
        {{main, 1, 0, 1920, 1080}, false},    // one point past the right edge
        {{main, 0, 1, 1920, 1080}, false},    // one point past the bottom edge
        {{main, 1900, 1060, 20, 20}, true},   // ends at both edges
        {{main, 0, 0, 1920, 1080}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.x << "," << c.region.y << " " << c.region.width << "x"
                                        << c.region.height);
        auto r = for_recording({c.region}, {});
        if (!c.resolves) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().to_string(), "capture region is outside display");
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        auto still = capture_still(*r, 4096);
        ASSERT_TRUE(still.has_value()) << still.error().to_string();
        EXPECT_EQ(std::pair(still->width, still->height), std::pair(c.region.width, c.region.height));
    }
    auto unknown = for_recording({CaptureTarget::Display{main + 1000}}, {});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().to_string(), "selected display is unavailable");
    const auto catalog = load_catalog();
    auto size = catalog.capture_size({CaptureTarget::MainDisplay{}}, orvo::core::CaptureQuality::standard);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, std::pair(1920u, 1080u));
}

}  // namespace

namespace {

// The scene's own reports: its frame number in 16-pixel cells along the top
// of a still, and the click box changing no sooner than its delay.
TEST_F(X11Sources, SceneWindowsShowTheirFrameNumberAndAnswerClicks) {
    auto w = window("200,200,320,240", "Scene Animated");
    w.animate = true;
    w.click_box_ms = 150;
    auto animated = scene({w});
    const std::uint32_t id = animated.windows()[0];

    // The frames the scene reported drawing; read on to a few frames in.
    std::set<std::uint64_t> drawn;
    auto read_draws = [&](std::uint64_t until) {
        for (int i = 0; i < 1000 && !drawn.contains(until); ++i) {
            auto line = animated.next_line(5000ms);
            if (!line) return;
            unsigned window = 0;
            unsigned long long frame = 0;
            long long ns = 0;
            if (std::sscanf(line->c_str(), "draw %u %llu %lld", &window, &frame, &ns) == 3 && window == id) {
                drawn.insert(frame);
            }
        }
    };
    read_draws(5);
    ASSERT_TRUE(drawn.contains(5));

    auto resolved = for_recording({CaptureTarget::Window{id}}, {});
    ASSERT_TRUE(resolved.has_value()) << resolved.error().to_string();
    auto frame_in = [](const StillImage& img) {
        std::uint64_t frame = 0;
        for (std::uint32_t cell = 0; cell < img.width / 16; ++cell) {
            if (pixel(img, cell * 16 + 8, 8) == rgb(0xFFFFFF)) frame |= std::uint64_t{1} << cell;
        }
        return frame;
    };
    auto still = capture_still(*resolved, 640);
    ASSERT_TRUE(still.has_value()) << still.error().to_string();
    const std::uint64_t shown = frame_in(*still);
    // The bar of that frame, at its place below the cells.
    const std::uint32_t bar = static_cast<std::uint32_t>((shown * 8) % (320 - 16));
    EXPECT_EQ(pixel(*still, bar + 8, 40), rgb(0xFFFFFF));
    EXPECT_EQ(pixel(*still, 160, 120), rgb(0x808080));  // the click box before a click
    // The scene reported drawing that frame.
    EXPECT_GE(shown, 5u);
    read_draws(shown);
    EXPECT_TRUE(drawn.contains(shown)) << "frame " << shown;

    const Placed p = placement(id);
    client("xdotool", {"mousemove", "--sync", std::to_string(p.x + 160), std::to_string(p.y + 120), "click", "1"});
    long long clicked = 0, changed = 0;
    for (int i = 0; i < 2000 && changed == 0; ++i) {
        auto line = animated.next_line(5000ms);
        ASSERT_TRUE(line.has_value());
        unsigned window = 0;
        long long ns = 0;
        if (std::sscanf(line->c_str(), "click %u %lld", &window, &ns) == 2) clicked = ns;
        if (std::sscanf(line->c_str(), "box %u %lld", &window, &ns) == 2) changed = ns;
    }
    ASSERT_NE(clicked, 0);
    EXPECT_GE(changed - clicked, 150'000'000);
    auto after = capture_still(*resolved, 640);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(pixel(*after, 160, 120), rgb(0xFF00FF));
}

}  // namespace
