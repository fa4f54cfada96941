// orvo-region on Xvfb with openbox, driven by xdotool: exit codes, gestures, the keys and
// buttons, the bar's place, and a change of the screen while the panel is open.

#include "orvo_platform/x11.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace ts = orvo::test_support;
namespace x11 = orvo::platform::x11;

ts::X11Server* server = nullptr;
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({.window_manager = true}, server));

const std::filesystem::path kOutput = ORVO_TEST_OUTPUT;

// The id of the server's one monitor: the atom of its name.
std::uint32_t display_id(const ts::X11Server& s) {
    auto c = x11::Connection::open(&s.display());
    EXPECT_TRUE(c.has_value());
    if (!c) return 0;
    auto m = x11::monitors(*c);
    EXPECT_TRUE(m && !m->empty());
    return m && !m->empty() ? m->front().name : 0;
}

orvo::platform::SpawnRequest region_command(const ts::X11Server& s, std::vector<std::string> args) {
    orvo::platform::SpawnRequest r;
    r.program = ORVO_REGION;
    r.args = std::move(args);
    r.env = {s.display_env(), "ORVOPLENK_LANGUAGE=en"};
    return r;
}

void xdotool(const std::vector<std::string>& args) { ts::xdotool(*server, args); }

// A running picker, its input kept open.
struct Picker {
    ts::PipedChild child;

    static std::optional<Picker> open(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{std::to_string(display_id(*server)), "1920", "1080"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto child = ts::PipedChild::start(region_command(*server, args));
        EXPECT_TRUE(child.has_value()) << child.error();
        if (!child) return std::nullopt;
        // Shown once its window carries the title.
        for (int i = 0; i < 100; ++i) {
            auto r = server->client("xdotool", {"search", "--name", "OrvoPlenk Region Picker"});
            if (r && !r->empty()) break;
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(200ms);
        return Picker{std::move(*child)};
    }
    // Output and status once it ended.
    std::pair<std::string, int> ended() {
        auto status = child.wait_for(5s);
        EXPECT_TRUE(status.has_value());
        return {child.rest_of_output(), status ? status->code : -1};
    }
};

void drag(int x0, int y0, int x1, int y1) {
    xdotool(ts::drag_args({{x0, y0}, {(x0 + x1) / 2, (y0 + y1) / 2}, {x1, y1}}, "0.03"));
    std::this_thread::sleep_for(100ms);
}

struct Shot : ts::KeptShot {
    explicit Shot(const std::string& name) : ts::KeptShot(*server, kOutput, name) {}
    // The middle of the widest run of the accent colour (the enabled Done button) along a row.
    std::optional<int> accent_run_middle(int y) const {
        int best_start = -1, best_len = 0, start = -1;
        for (int x = 0; x <= 1920; ++x) {
            const bool accent = x < 1920 && [&] {
                const auto c = at(x, y);
                return c[0] > 240 && std::abs(c[1] - 161) < 12 && std::abs(c[2] - 140) < 12;
            }();
            if (accent && start < 0) start = x;
            if (!accent && start >= 0) {
                if (x - start > best_len) best_len = x - start, best_start = start;
                start = -1;
            }
        }
        if (best_len < 10) return std::nullopt;
        return best_start + best_len / 2;
    }
};

// A shot taken once the panel has painted its bar with the Done button on `row`: the window
// carries its title before its first frame reaches the screen, later still on a busy machine.
// After five seconds without it, the last shot is given as it is.
Shot shot_with_done_on(const std::string& name, int row) {
    for (int i = 0;; ++i) {
        Shot shot(name);
        if (shot.accent_run_middle(row).has_value() || i == 50) return shot;
        std::this_thread::sleep_for(100ms);
    }
}

TEST(RegionPicker, MalformedCommandLinesExitOneAndUnknownDisplaysTwo) {
    const std::string id = std::to_string(display_id(*server));
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{id, "1920"}, 1},
        {{id, "1920", "1080", "0", "0", "10"}, 1},
        {{id, "1920", "1080", "0", "0", "10", "10", "10"}, 1},
        {{"-1", "1920", "1080"}, 1},
        {{"4294967296", "1920", "1080"}, 1},
        {{id, "1920", "1080", "10", "10", "12.5", "50"}, 1},
        {{id, "1920", "1080", "10", "", "100", "50"}, 1},
        {{id, "1920", "1080", "10", "10", "1", "50"}, 1},
        {{id, "1920", "1080", "1821", "10", "100", "50"}, 1},  // one point past the right edge
        {{std::to_string(display_id(*server) + 7777), "1920", "1080"}, 2},
        {{id, "1920", "1079"}, 2},
        {{id, "1920", "1079", "10", "10", "1", "50"}, 2},  // the display is checked before the region
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{ORVO_REGION};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = ts::run(argv, ts::Stderr::capture, {server->display_env()});
        EXPECT_EQ(r.status, c.code) << ts::command_line(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(RegionPicker, TheEndOfInputEndsItSilently) {
    for (std::vector<std::string> extra : {std::vector<std::string>{}, std::vector<std::string>{"0", "0", "1920", "1080"}}) {
        auto p = Picker::open(extra);
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->child.wait_for(200ms).has_value());  // open while its input is
        p->child.close_input();
        const auto [out, code] = p->ended();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(p->child.error_output(), "");
    }
}

TEST(RegionPicker, ADrawnRegionAndReturn) {
    auto p = Picker::open();
    ASSERT_TRUE(p);
    xdotool({"key", "Return"});  // nothing to confirm yet
    EXPECT_FALSE(p->child.wait_for(300ms).has_value());
    drag(400, 300, 100, 100);  // right to left, bottom to top
    xdotool({"key", "Return"});
    const auto [out, code] = p->ended();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "[100,100,300,200]\n");
}

TEST(RegionPicker, MovingAnInitialRegionAgainstTheTopAndKeypadEnter) {
    auto p = Picker::open({"10", "10", "100", "50"});
    ASSERT_TRUE(p);
    drag(60, 35, 65, 15);  // by (5, -20)
    xdotool({"key", "KP_Enter"});
    const auto [out, code] = p->ended();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "[15,0,100,50]\n");
}

TEST(RegionPicker, ResizingAnEdgePastTheOppositeOneStopsTwoPointsBefore) {
    auto p = Picker::open({"500", "500", "200", "100"});
    ASSERT_TRUE(p);
    drag(500, 550, 900, 550);
    xdotool({"key", "Return"});
    const auto [out, code] = p->ended();
    EXPECT_EQ(out, "[698,500,2,100]\n");
    EXPECT_EQ(code, 0);
}

TEST(RegionPicker, EscapeAndCancelEndWithoutOutput) {
    {
        auto p = Picker::open({"500", "500", "200", "100"});
        ASSERT_TRUE(p);
        xdotool({"key", "Escape"});
        const auto [out, code] = p->ended();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out, "");
    }
    {
        auto p = Picker::open({"500", "500", "200", "100"});
        ASSERT_TRUE(p);
        // The bar sits 36 points from the top; Cancel is the grey button just left of Done.
        const int row = 36 + 19;
        const Shot shot = shot_with_done_on("region-cancel", row);
        const auto done = shot.accent_run_middle(row);
        ASSERT_TRUE(done.has_value());
        int x = *done;
        while (x > 0 && shot.at(x, row)[0] > 200) --x;  // to Done's left edge
        while (x > 0 && shot.at(x, row)[0] < 60) --x;   // across the gap to Cancel
        xdotool({"mousemove", std::to_string(x - 10), std::to_string(row), "click", "1"});
        const auto [out, code] = p->ended();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out, "");
    }
}

TEST(RegionPicker, DoneConfirmsAndTheBarKeepsOutOfTheSelection) {
    // A screen of four blocks beneath, red at the top left.
    ts::SceneWindow blocks;
    blocks.geometry = "0,0,1920,1080";
    blocks.kind = "override";
    blocks.blocks = "E03030,30C040,3050E0,E0D030";
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {blocks});
    ASSERT_TRUE(scene.has_value()) << scene.error();
    auto p = Picker::open({"800", "0", "300", "200"});  // covers the top middle
    ASSERT_TRUE(p);
    const int top_row = 36 + 19, bottom_row = 1080 - 36 - 19;
    const Shot shot = shot_with_done_on("region-bar-bottom", bottom_row);
    // Without a compositing manager the panel shows a still of the screen, dimmed by 56/255
    // outside the selection and clear inside it.
    const int dimmed = static_cast<int>(std::lround(0xE0 * (1 - 56.0 / 255)));
    EXPECT_NEAR(shot.at(400, 300)[0], dimmed, 2);
    EXPECT_EQ(shot.at(850, 100)[0], 0xE0);
    EXPECT_EQ(shot.at(850, 100)[1], 0x30);
    EXPECT_FALSE(shot.accent_run_middle(top_row).has_value());
    const auto done = shot.accent_run_middle(bottom_row);
    ASSERT_TRUE(done.has_value());
    xdotool({"mousemove", std::to_string(*done), std::to_string(bottom_row), "click", "1"});
    const auto [out, code] = p->ended();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "[800,0,300,200]\n");
}

TEST(RegionPicker, WithACompositorThePanelDimsTheLiveScreen) {
    auto compositor = ts::Compositor::start(*server);
    ASSERT_TRUE(compositor.has_value()) << compositor.error();
    ts::SceneWindow blocks;
    blocks.geometry = "0,0,1920,1080";
    blocks.kind = "override";
    blocks.blocks = "E03030,30C040,3050E0,E0D030";
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {blocks});
    ASSERT_TRUE(scene.has_value()) << scene.error();
    {
        auto p = Picker::open({"100", "600", "300", "200"});
        ASSERT_TRUE(p);
        std::this_thread::sleep_for(300ms);
        Shot shot("region-composited");
        // Nearly clear (alpha 0.005) inside the selection, 56/255 black over it outside.
        const double outside = 1 - (0.005 + 56.0 / 255 * (1 - 0.005));
        EXPECT_NEAR(shot.at(200, 700)[2], 0xE0 * 0.995, 3);  // the blue block, inside
        EXPECT_NEAR(shot.at(200, 900)[2], 0xE0 * outside, 3);
        EXPECT_NEAR(shot.at(1500, 300)[1], 0xC0 * outside, 3);  // the green block
        xdotool({"key", "Escape"});
        EXPECT_EQ(p->ended(), std::make_pair(std::string(), 0));
    }
}

TEST(RegionPicker, ShrinkingTheScreenWhileOpenExitsTwo) {
    // A server of its own: the screen cannot be given back its monitor afterwards.
    ts::ScopedEnv display("DISPLAY", server->display());
    auto own = ts::X11Server::start({});
    ASSERT_TRUE(own.has_value()) << own.error();
    const std::uint32_t id = display_id(*own);
    auto child = ts::PipedChild::start(region_command(*own, {std::to_string(id), "1920", "1080"}));
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_FALSE(child->wait_for(500ms).has_value());
    (void)own->client("xrandr", {"--fb", "1280x720"});  // exits 1 itself; the screen shrinks all the same
    auto status = child->wait_for(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 2);
    EXPECT_EQ(child->rest_of_output(), "");
}

}  // namespace
