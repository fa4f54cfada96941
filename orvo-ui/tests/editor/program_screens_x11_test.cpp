// The editor program on Xvfb with openbox, met as a user meets it: what it shows
// after something that is no input (a close request from the window manager,
// the first start on an empty storage folder) is already the whole picture, the
// same one that a later pointer move shows. Screens are taken with `import` and
// kept under test-output for a person to look at.

#include "shell/editor_harness.hpp"
#include "timeline_fixture.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvo::ui::shell {
namespace {

using namespace std::chrono_literals;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class ProgramScreens : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = test_support::X11Server::start({.window_manager = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        std::filesystem::create_directories(out);
    }
    void TearDown() override {
        if (child) (void)child->kill();
    }
    // The program on this storage folder (and project); its window once mapped.
    void start(const std::vector<std::string>& args, const std::string& title) {
        platform::SpawnRequest request;
        request.program = ORVO_UI_PROGRAM;
        request.args = args;
        request.env = {server->display_env(), "XDG_DATA_HOME=" + data.path().string(), "HOME=" + data.path().string()};
        request.err = platform::Stdio::inherit();
        auto spawned = platform::spawn(request);
        ASSERT_TRUE(spawned.has_value());
        child.emplace(std::move(*spawned));
        for (int i = 0; i < 300 && window.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            if (auto found = server->client("xdotool", {"search", "--onlyvisible", "--name", title}); found && !found->empty())
                window = found->substr(0, found->find('\n'));
        }
        ASSERT_FALSE(window.empty()) << title;
    }
    Geometry geometry() const {
        Geometry g;
        const auto shell = server->client("xdotool", {"getwindowgeometry", "--shell", window});
        if (!shell) return g;
        std::istringstream in(*shell);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") g.x = value;
            if (key == "Y") g.y = value;
            if (key == "WIDTH") g.width = value;
            if (key == "HEIGHT") g.height = value;
        }
        return g;
    }
    void move_pointer(int x, int y) const {
        ASSERT_TRUE(server->client("xdotool", {"mousemove", "--window", window, std::to_string(x), std::to_string(y)}).has_value());
    }
    test_support::RootShot shot(const std::string& name) const {
        auto s = test_support::RootShot::take(*server, (out / name).string());
        EXPECT_TRUE(s.has_value()) << s.error();
        return std::move(*s);
    }
    // Pixels of the window that differ between two screens by more than a trace.
    static int changed(const test_support::RootShot& a, const test_support::RootShot& b, const Geometry& g) {
        int n = 0;
        for (int y = g.y; y < g.y + g.height; ++y) {
            for (int x = g.x; x < g.x + g.width; ++x) {
                const auto p = a.at(x, y), q = b.at(x, y);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 12) ++n;
            }
        }
        return n;
    }
    // A screen after `settle` with no input, then one after the pointer moved by a
    // pixel in an empty corner: the number of window pixels the move changed.
    int changed_by_a_later_move(const std::string& name, std::chrono::milliseconds settle, int corner_x, int corner_y) {
        std::this_thread::sleep_for(settle);
        const Geometry g = geometry();
        EXPECT_GT(g.width, 0);
        const auto before = shot(name + "-before-input.png");
        move_pointer(corner_x + 1, corner_y);
        std::this_thread::sleep_for(700ms);
        const auto after = shot(name + "-after-input.png");
        return changed(before, after, g);
    }

    std::optional<test_support::X11Server> server;
    test_support::TempDir data;
    std::optional<platform::Child> child;
    std::string window;
    const std::filesystem::path out = std::filesystem::path(ORVO_TEST_OUTPUT) / "program-screens";
};

TEST_F(ProgramScreens, AWindowManagerCloseWithUnsavedEditsShowsTheWholeSheetWithoutFurtherInput) {
    std::filesystem::create_directories(data.path() / "OrvoPlenk");
    std::ofstream(data.path() / "OrvoPlenk" / "user-defaults.json")
        << R"({"orvoplenk.onboarding.v1": -1, "orvoplenk.permissions.guide.v1.dismissed": true})";
    std::ofstream(data.path() / "OrvoPlenk" / "app.json") << R"({"orvoplenk.language": "en"})";
    test_support::TempDir projects;
    const auto folder = projects.path() / "Demo.orvoplenk";
    testing::write_bundle(folder);
    start({folder.string()}, "Demo.orvoplenk");
    // An unsaved edit: the Clip section's first check box, clicked as a user does.
    std::this_thread::sleep_for(600ms);
    move_pointer(900, 182);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(server->client("xdotool", {"click", "1"}).has_value());
    std::this_thread::sleep_for(400ms);
    // The pointer rests in the window's lower left corner, over nothing that reacts.
    move_pointer(3, 600);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(server->client("wmctrl", {"-i", "-c", window}).has_value());
    EXPECT_LT(changed_by_a_later_move("close-request", 1500ms, 3, 600), 20);
}

TEST_F(ProgramScreens, TheFirstStartOnAnEmptyStorageFolderIsWhollyDrawnBeforeAnyInput) {
    start({}, "OrvoPlenk");
    move_pointer(3, 3);
    EXPECT_LT(changed_by_a_later_move("first-start", 3000ms, 3, 3), 20);
    // The permission guide goes with Escape; the tour's first card comes by itself.
    ASSERT_TRUE(server->client("xdotool", {"key", "Escape"}).has_value());
    EXPECT_LT(changed_by_a_later_move("tour-card", 1500ms, 4, 3), 20);
}

}  // namespace
}  // namespace orvo::ui::shell
