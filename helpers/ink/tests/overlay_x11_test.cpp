// orvo-ink on Xvfb with openbox (its stock bindings, Alt-drag included), driven by xdotool:
// the panel, click-through, strokes in the log, following a window, and the pixels with
// and without a compositing manager.

#include "orvo_core/json.hpp"
#include "orvo_platform/x11_panel.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <time.h>

namespace {

using namespace std::chrono_literals;
namespace ts = orvo::test_support;
namespace json = orvo::core::json;
namespace x11 = orvo::platform::x11;

ts::X11Server* server = nullptr;
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({.window_manager = true}, server));

const std::filesystem::path kOutput = ORVO_TEST_OUTPUT;

std::int64_t host_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

orvo::platform::SpawnRequest ink_command(std::vector<std::string> args) {
    orvo::platform::SpawnRequest r;
    r.program = ORVO_INK;
    r.args = std::move(args);
    r.env = {server->display_env()};
    return r;
}

void xdotool(const std::vector<std::string>& args) { ts::xdotool(*server, args); }

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<json::Value> log_lines(const std::filesystem::path& p) {
    std::vector<json::Value> out;
    std::istringstream in(read_file(p));
    std::string line;
    while (std::getline(in, line)) {
        auto v = json::parse(line);
        EXPECT_TRUE(v.has_value()) << line;
        if (v) out.push_back(std::move(*v));
    }
    return out;
}

double number(const json::Value& v) { return std::stod(std::string(v.number_text())); }
std::int64_t integer(const json::Value& v) { return std::stoll(std::string(v.number_text())); }

// A running overlay: its window id read from its first line.
struct Overlay {
    ts::PipedChild child;
    std::uint32_t window = 0;

    static std::optional<Overlay> start(std::vector<std::string> args) {
        auto child = ts::PipedChild::start(ink_command(std::move(args)));
        EXPECT_TRUE(child.has_value()) << child.error();
        if (!child) return std::nullopt;
        auto line = child->next_line(10s);
        EXPECT_TRUE(line.has_value());
        if (!line) return std::nullopt;
        Overlay o{std::move(*child), static_cast<std::uint32_t>(std::stoul(*line))};
        return o;
    }
    void begin() {
        ASSERT_TRUE(child.write("start\n"));
        std::this_thread::sleep_for(100ms);
    }
    int end() {
        child.close_input();
        auto status = child.wait_for(10s);
        EXPECT_TRUE(status.has_value());
        return status ? status->code : -1;
    }
};

std::vector<std::string> frame_args(const std::string& log, const std::string& fade = "1500",
                                    const std::string& window = "0") {
    return {log, "100", "80", "800", "600", window, fade};
}

// Holds the draw key (Alt) until dropped; the tick needs a moment to see it.
struct DrawKey {
    DrawKey() {
        xdotool({"keydown", "alt"});
        std::this_thread::sleep_for(150ms);
    }
    ~DrawKey() { release(); }
    void release() {
        if (!down) return;
        down = false;
        (void)server->client("xdotool", {"keyup", "alt"});
        std::this_thread::sleep_for(150ms);
    }
    bool down = true;
};

void drag(const std::vector<std::pair<int, int>>& points) {
    xdotool(ts::drag_args(points, "0.02"));
    std::this_thread::sleep_for(50ms);
}

std::string xwininfo(std::uint32_t id) {
    auto r = server->client("xwininfo", {"-id", std::to_string(id)});
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r.value_or("");
}

// The root as `import -window root` shows it, kept under test-output.
struct Shot : ts::KeptShot {
    explicit Shot(const std::string& name) : ts::KeptShot(*server, kOutput, name) {}
};

void expect_near(std::array<int, 3> got, std::array<int, 3> want, int tolerance, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

// The scene under the panel: four blocks over 0,0 .. 1000,760.
std::optional<ts::Scene> scene(const std::string& geometry = "0,0,1000,760") {
    ts::SceneWindow w;
    w.geometry = geometry;
    w.title = "Scene";
    w.blocks = "E03030,30C040,3050E0,E0D030";
    auto s = ts::Scene::start(*server, ORVO_X11_SCENE, {w});
    EXPECT_TRUE(s.has_value()) << s.error();
    if (!s) return std::nullopt;
    return std::move(*s);
}

TEST(OverlayArguments, RefusedCommandLinesExitTwoAndTouchNothing) {
    ts::TempDir dir;
    const std::string log = dir.file("ink.jsonl");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {log, "0", "0", "10", "10", "0"},
        {log, "0", "0", "10", "10", "0", "0", "524288"},
        {log, "0", "0", "10", "10", "0", "0", "524288", "131072"},
        {log, "0", "0", "10", "10", "0", "0", "524288", "524288", "1048576"},
        {log, "0", "0", "10", "10", "0", "0", "524288", "131072", "1"},
        {log, "0", "0", "10", "10", "0", "0", "524288", "131072", "ctrl"},
        {log, "0", "0", "10", "10", "0", "10001"},
        {log, "0", "0", "10", "10", "0", "-1"},
        {log, "zero", "0", "10", "10", "0", "0"},
        {log, "0", "0", "10", "10", "-5", "0"},
    };
    for (const auto& args : cases) {
        auto r = ts::run([&] {
            std::vector<std::string> argv{ORVO_INK};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        }(), ts::Stderr::capture, {server->display_env()});
        EXPECT_EQ(r.status, 2) << ts::command_line(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(log));
    }
}

TEST(OverlayArguments, ALogInAMissingFolderExitsOneBeforeShowingAnything) {
    ts::TempDir dir;
    auto r = ts::run({ORVO_INK, dir.file("missing/ink.jsonl"), "0", "0", "100", "100", "0", "0"}, ts::Stderr::capture,
                     {server->display_env()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(Overlay, APanelAtTheFrameThatClicksPassThroughAndAnEmptyRunStoppedLeavesAnEmptyLog) {
    ASSERT_NE(server, nullptr);
    ts::TempDir dir;
    // Two scene windows under the panel; each reports its first click.
    std::vector<ts::SceneWindow> windows(2);
    windows[0].geometry = "0,0,500,760";
    windows[1].geometry = "500,0,500,760";
    for (auto& w : windows) w.click_box_ms = 50;
    auto s = ts::Scene::start(*server, ORVO_X11_SCENE, windows);
    ASSERT_TRUE(s.has_value()) << s.error();
    auto overlay = Overlay::start(frame_args(dir.file("ink.jsonl")));
    ASSERT_TRUE(overlay);
    const std::string info = xwininfo(overlay->window);
    EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left X:  100"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  80"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 800"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 600"), std::string::npos) << info;
    EXPECT_NE(info.find("\"OrvoPlenk Live Ink\""), std::string::npos) << info;

    // The scene windows beneath get the clicks, before "start" and after it.
    auto clicked = [&](std::uint32_t id) {
        for (int i = 0; i < 20; ++i) {
            auto line = s->next_line(500ms);
            if (line && line->starts_with("click " + std::to_string(id) + " ")) return true;
        }
        return false;
    };
    xdotool({"mousemove", "300", "300", "click", "1"});
    EXPECT_TRUE(clicked(s->windows()[0]));
    overlay->begin();
    xdotool({"mousemove", "700", "500", "click", "1"});
    EXPECT_TRUE(clicked(s->windows()[1]));

    // "start" again, then "stop" with the input still open: one normal finish.
    ASSERT_TRUE(overlay->child.write("start\nstop\n"));
    auto stopped = overlay->child.wait_for(10s);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->code, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "ink.jsonl"));
    EXPECT_EQ(std::filesystem::file_size(dir / "ink.jsonl"), 0u);
    EXPECT_EQ(overlay->child.error_output(), "");
}

TEST(Overlay, AnAltDragIsOnePenLineAtTheKeysRelease) {
    ts::TempDir dir;
    auto s = scene();
    ASSERT_TRUE(s);
    const auto log = dir / "ink.jsonl";
    auto overlay = Overlay::start(frame_args(log.string()));
    ASSERT_TRUE(overlay);
    // Before "start" the draw key does nothing.
    {
        DrawKey alt;
        drag({{300, 400}, {400, 420}});
    }
    overlay->begin();
    const std::int64_t before = host_ns();
    {
        DrawKey alt;
        drag({{200, 300}, {300, 350}, {500, 400}, {700, 500}});
        EXPECT_EQ(read_file(log), "");  // nothing is written while drawing
    }
    const std::int64_t after = host_ns();
    auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    const json::Value& stroke = lines[0];
    EXPECT_EQ(stroke.find("tool")->as_string(), "pen");
    ASSERT_EQ(stroke.find("color")->items().size(), 3u);
    EXPECT_EQ(integer(stroke.find("color")->items()[0]), 255);
    EXPECT_EQ(integer(stroke.find("color")->items()[1]), 196);
    EXPECT_EQ(integer(stroke.find("color")->items()[2]), 48);
    const auto& points = stroke.find("points")->items();
    ASSERT_GE(points.size(), 4u);
    double last_x = -1;
    std::int64_t last_at = 0;
    for (const json::Value& p : points) {
        const double x = number(*p.find("x")), y = number(*p.find("y"));
        EXPECT_GE(x, 0);
        EXPECT_LE(x, 1);
        EXPECT_GE(y, 0);
        EXPECT_LE(y, 1);
        EXPECT_GT(x, last_x);  // along the drag, left to right
        last_x = x;
        last_at = integer(*p.find("at"));
        EXPECT_GE(last_at, before);
        EXPECT_LE(last_at, after);
        EXPECT_EQ(p.find("constrained"), nullptr);
    }
    EXPECT_DOUBLE_EQ(number(*points.front().find("x")), 100.0 / 800);
    EXPECT_DOUBLE_EQ(number(*points.front().find("y")), 220.0 / 600);
    EXPECT_DOUBLE_EQ(number(*points.back().find("x")), 600.0 / 800);
    EXPECT_GE(integer(*stroke.find("end")), last_at + 1);
    EXPECT_EQ(overlay->end(), 0);
    EXPECT_EQ(log_lines(log).size(), 1u);
}

TEST(Overlay, ToolbarClicksSelectTheShapeThatShiftConstrainsAndCtrlMakesArrows) {
    ts::TempDir dir;
    auto s = scene();
    ASSERT_TRUE(s);
    const auto log = dir / "ink.jsonl";
    auto overlay = Overlay::start(frame_args(log.string()));
    ASSERT_TRUE(overlay);
    overlay->begin();
    // An 800-point view: ten slots of 32 from x = 100 + 239, y = 80 + 10; slot 3 is the rounded rectangle.
    const int slot3_x = 100 + 239 + 2 + 3 * 32 + 14, slot_y = 80 + 10 + 3 + 14;
    std::int64_t shift_down = 0, shift_up = 0;
    {
        DrawKey alt;
        xdotool({"mousemove", std::to_string(slot3_x), std::to_string(slot_y), "click", "1"});
        std::this_thread::sleep_for(50ms);
        xdotool({"mousemove", "300", "300", "mousedown", "1", "mousemove", "350", "330", "sleep", "0.05"});
        shift_down = host_ns();
        xdotool({"keydown", "shift", "sleep", "0.05", "mousemove", "400", "380", "sleep", "0.05", "mousemove", "450",
                 "420", "sleep", "0.05", "keyup", "shift", "sleep", "0.05"});
        shift_up = host_ns();
        xdotool({"sleep", "0.05", "mousemove", "500", "430", "sleep", "0.05", "mouseup", "1"});
        std::this_thread::sleep_for(50ms);
        xdotool({"keydown", "ctrl"});
        drag({{300, 600}, {500, 620}});
        xdotool({"keyup", "ctrl"});
    }
    auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 2u);  // the toolbar click drew nothing
    EXPECT_EQ(lines[0].find("tool")->as_string(), "rounded_rectangle");
    // One run of constrained samples between plain ones, all taken while Shift was down; the
    // first of them repeats the place before it (the shape turned square while the pointer stood).
    const auto& points = lines[0].find("points")->items();
    std::string pattern;
    for (const json::Value& p : points) {
        const json::Value* c = p.find("constrained");
        pattern += c ? "c" : "p";
        if (c) {
            EXPECT_TRUE(c->as_bool());
            const std::int64_t at = integer(*p.find("at"));
            EXPECT_GE(at, shift_down);
            EXPECT_LE(at, shift_up);
        }
    }
    const std::size_t first = pattern.find('c');
    ASSERT_NE(first, std::string::npos) << pattern;
    ASSERT_GT(first, 0u) << pattern;
    EXPECT_EQ(pattern.find('p', first), pattern.find_last_of('c') + 1) << pattern;
    EXPECT_EQ(pattern.back(), 'p') << pattern;
    EXPECT_EQ(number(*points[first].find("x")), number(*points[first - 1].find("x")));
    EXPECT_EQ(number(*points[first].find("y")), number(*points[first - 1].find("y")));
    EXPECT_EQ(lines[1].find("tool")->as_string(), "arrow");
    EXPECT_EQ(overlay->end(), 0);
}

TEST(Overlay, EndOfInputWhileAltIsHeldWritesTheOpenStrokes) {
    ts::TempDir dir;
    auto s = scene();
    ASSERT_TRUE(s);
    const auto log = dir / "ink.jsonl";
    auto overlay = Overlay::start(frame_args(log.string()));
    ASSERT_TRUE(overlay);
    overlay->begin();
    DrawKey alt;
    drag({{200, 500}, {300, 500}});
    xdotool({"mousemove", "600", "300", "mousedown", "1", "mousemove", "650", "350", "sleep", "0.05"});
    EXPECT_EQ(overlay->end(), 0);
    xdotool({"mouseup", "1"});
    alt.release();
    auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].find("points")->items().size(), 2u);  // the stroke still being drawn, as far as it got
}

TEST(Overlay, ALogThatCannotBeWrittenEndsTheOverlayAtTheFirstCommit) {
    auto s = scene();
    ASSERT_TRUE(s);
    auto overlay = Overlay::start(frame_args("/dev/full"));
    ASSERT_TRUE(overlay);
    overlay->begin();
    {
        DrawKey alt;
        drag({{300, 300}, {400, 300}});
    }
    auto status = overlay->child.wait_for(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(overlay->child.error_output(), "Unable to save drawing\n");
}

TEST(Overlay, TheStrokeLimitIsReportedOnceAtTheFinish) {
    ts::TempDir dir;
    const auto log = dir / "ink.jsonl";
    auto overlay = Overlay::start({log.string(), "100", "80", "60", "60", "0", "0"});  // too small for a toolbar
    ASSERT_TRUE(overlay);
    overlay->begin();
    // 8001 clicks, each a stroke of one sample, from a script file: the last one is refused.
    {
        std::ofstream script(dir / "clicks.xdo");
        for (int i = 0; i <= 8000; ++i) script << "mousemove " << 110 + i % 40 << " 100\nmousedown 1\nmouseup 1\n";
    }
    {
        DrawKey alt;
        xdotool({(dir / "clicks.xdo").string()});
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(overlay->end(), 0);
    EXPECT_EQ(overlay->child.error_output(), "Drawing limit reached\n");
    EXPECT_EQ(log_lines(log).size(), 8000u);
}

TEST(Overlay, TheFollowedWindowIsFollowedAndHidesThePanelWhenUnmapped) {
    ts::TempDir dir;
    auto s = scene("200,150,500,400");
    ASSERT_TRUE(s);
    const std::uint32_t window = s->windows()[0];
    auto overlay = Overlay::start({dir.file("ink.jsonl"), "200", "150", "500", "400", std::to_string(window), "1500"});
    ASSERT_TRUE(overlay);
    overlay->begin();
    DrawKey alt;
    xdotool({"windowmove", std::to_string(window), "420", "260"});
    auto place = [&] {
        auto c = x11::Connection::open(&server->display());
        EXPECT_TRUE(c.has_value());
        return c ? x11::window_place(*c, window).value_or(x11::WindowPlace{}) : x11::WindowPlace{};
    };
    const auto start = std::chrono::steady_clock::now();
    bool followed = false;
    std::string info;
    while (!followed && std::chrono::steady_clock::now() - start < 1s) {
        std::this_thread::sleep_for(50ms);
        const auto p = place();
        info = xwininfo(overlay->window);
        followed = info.find("Absolute upper-left X:  " + std::to_string(p.area.x) + "\n") != std::string::npos &&
                   info.find("Absolute upper-left Y:  " + std::to_string(p.area.y) + "\n") != std::string::npos &&
                   p.area.x != 200;
    }
    EXPECT_TRUE(followed) << info;
    xdotool({"windowunmap", std::to_string(window)});
    bool hidden = false;
    for (int i = 0; i < 20 && !hidden; ++i) {
        std::this_thread::sleep_for(50ms);
        hidden = xwininfo(overlay->window).find("Map State: IsUnMapped") != std::string::npos;
    }
    EXPECT_TRUE(hidden);
    alt.release();
    EXPECT_EQ(overlay->end(), 0);
}

// Block colours of the scene (its window's inside starts below openbox's title bar).
constexpr std::array<int, 3> kRed{0xE0, 0x30, 0x30};
constexpr std::array<int, 3> kMarker{255, 196, 48};

TEST(OverlayPixels, WithoutACompositorStrokesAreOpaqueAndFadeOutOnTime) {
    for (const std::string fade : {"1500", "0"}) {
        SCOPED_TRACE("fade " + fade);
        ts::TempDir dir;
        auto s = scene();
        ASSERT_TRUE(s);
        auto overlay = Overlay::start(frame_args(dir.file("ink.jsonl"), fade));
        ASSERT_TRUE(overlay);
        overlay->begin();
        {
            DrawKey alt;
            xdotool({"keydown", "shift"});
            drag({{200, 300}, {450, 300}});
            xdotool({"keyup", "shift"});
            Shot held("ink-opaque-held-" + fade);
            expect_near(held.at(300, 300), kMarker, 0, "the marker, drawn opaque");
            expect_near(held.at(300, 340), kRed, 0, "the scene beside the stroke");
        }
        Shot released("ink-opaque-released-" + fade);
        if (fade == "0") {
            expect_near(released.at(300, 300), kRed, 0, "gone at the release");
        } else {
            expect_near(released.at(300, 300), kMarker, 0, "still there just after the release");
            std::this_thread::sleep_for(1600ms);
            Shot later("ink-opaque-later-" + fade);
            expect_near(later.at(300, 300), kRed, 0, "gone after the fade");
        }
        EXPECT_EQ(overlay->end(), 0);
    }
}

TEST(OverlayPixels, WithACompositorAMarkerBlendsOverTheScene) {
    auto compositor = ts::Compositor::start(*server);
    ASSERT_TRUE(compositor.has_value()) << compositor.error();

    ts::TempDir dir;
    auto s = scene();
    ASSERT_TRUE(s);
    std::this_thread::sleep_for(300ms);
    Shot before("ink-blend-before");
    auto overlay = Overlay::start(frame_args(dir.file("ink.jsonl")));
    ASSERT_TRUE(overlay);
    overlay->begin();
    {
        DrawKey alt;
        xdotool({"keydown", "shift"});
        drag({{200, 300}, {450, 300}});
        xdotool({"keyup", "shift"});
        std::this_thread::sleep_for(200ms);
        Shot held("ink-blend-held");
        const double a = 100.0 / 255.0;
        std::array<int, 3> blend{};
        for (int i = 0; i < 3; ++i) blend[i] = static_cast<int>(std::lround(kRed[i] * (1 - a) + kMarker[i] * a));
        expect_near(held.at(300, 300), blend, 3, "marker blended at 100/255");
        expect_near(held.at(300, 360), before.at(300, 360), 1, "untouched scene");
        expect_near(held.at(900, 700), before.at(900, 700), 1, "untouched scene");
    }
    EXPECT_EQ(overlay->end(), 0);
}

}  // namespace
