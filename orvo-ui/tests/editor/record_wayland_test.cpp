// The editor's Record on a Wayland desktop: the editor on mutter's Xwayland of a headless
// GNOME session, the screen chosen in the desktop's screen-share dialog (answered through
// mutter's virtual pointer), a take of a few seconds, and the take opened in the editor.

#include "orvo_core/telemetry.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/wayland_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class EditorRecordOnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = ts::GnomeSession::start({.xwayland = true});
        ASSERT_TRUE(started) << started.error();
        session_.emplace(std::move(*started));
        fs::create_directories(out_);
    }
    void TearDown() override {
        editor_.reset();
        session_.reset();
    }
    // A program of the session on Xwayland: its output.
    std::string x11(const std::string& program, std::vector<std::string> args) {
        auto r = session_->run("/usr/bin/" + program, std::move(args));
        return r && r->status.success() ? r->out : std::string();
    }
    // Where the window's pixels lie on the monitor (xwininfo's absolute place: Xwayland's
    // root is the compositor's space).
    Geometry geometry(const std::string& id) {
        Geometry g;
        std::istringstream in(x11("xwininfo", {"-id", id}));
        for (std::string line; std::getline(in, line);) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string key = line.substr(0, colon);
            const int value = std::atoi(line.c_str() + colon + 1);
            if (key.ends_with("Absolute upper-left X")) g.x = value;
            if (key.ends_with("Absolute upper-left Y")) g.y = value;
            if (key.ends_with("Width")) g.width = value;
            if (key.ends_with("Height")) g.height = value;
        }
        return g;
    }
    // The largest mapped window whose name holds `name`, once one of at least `area` pixels is there.
    std::string window(const std::string& name, int least = 100 * 100) {
        for (int i = 0; i < 400; ++i) {
            std::istringstream found(x11("xdotool", {"search", "--onlyvisible", "--name", name}));
            std::string best;
            int area = 0;
            for (std::string id; std::getline(found, id);) {
                const Geometry g = geometry(id);
                if (g.width * g.height > area) {
                    area = g.width * g.height;
                    best = id;
                }
            }
            if (area >= least) return best;
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }
    // A click as a user makes it: the pointer comes to rest over the place first.
    void click(int x, int y) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(session_->click(x, y));
        std::this_thread::sleep_for(700ms);
    }
    void shot(const std::string& id, const std::string& name) {
        const fs::path file = session_->user_folder("shots") / name;
        x11("import", {"-window", id, file.string()});
        std::error_code ec;
        fs::copy_file(file, out_ / name, fs::copy_options::overwrite_existing, ec);
    }

    // The middle of the lowest row of the window with a run of at least 40 pixels of the
    // colour (the sheet's Start button, the one filled thing of its colour at the bottom).
    std::optional<std::pair<int, int>> lowest(const std::string& id, std::array<int, 3> colour) {
        const fs::path file = session_->user_folder("find") / "window.ppm";
        x11("import", {"-window", id, "-depth", "8", "ppm:" + file.string()});
        const auto bytes = ts::read_file(file);
        std::istringstream head(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64)));
        std::string magic;
        int w = 0, h = 0, max = 0;
        head >> magic >> w >> h >> max;
        if (magic != "P6" || max != 255) return std::nullopt;
        const std::size_t start = static_cast<std::size_t>(head.tellg()) + 1;
        if (bytes.size() < start + std::size_t(w) * h * 3) return std::nullopt;
        for (int y = h - 1; y >= 0; --y) {
            int first = -1, count = 0;
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = bytes.data() + start + (std::size_t(y) * w + x) * 3;
                if (std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) > 12) continue;
                if (first < 0) first = x;
                ++count;
            }
            if (count >= 40) return std::pair{first + count / 2, y - 8};
        }
        return std::nullopt;
    }

    // After a take: the editor's window mapped (WM_STATE Normal, viewable) and the active one.
    void expect_window_back(const std::string& id) {
        std::string state, map, active;
        for (int i = 0; i < 50; ++i) {
            state = x11("xprop", {"-id", id, "WM_STATE"});
            map = x11("xwininfo", {"-id", id});
            active = x11("xdotool", {"getactivewindow"});
            if (state.find("window state: Normal") != std::string::npos && map.find("IsViewable") != std::string::npos &&
                std::atol(active.c_str()) == std::atol(id.c_str()))
                return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the editor's window is not back: " << state << "\n" << map << "\nactive " << active << " of " << id
                      << "\n" << editor_->text();
    }

    std::optional<ts::GnomeSession> session_;
    std::optional<ts::SessionProgram> editor_;
    fs::path out_ = fs::path(ORVO_TEST_OUTPUT) / "editor-record-wayland";
};

TEST_F(EditorRecordOnWayland, TheScreenChosenInTheDialogIsRecordedAndTheTakeOpens) {
    auto editor = session_->launch(ORVO_UI_PROGRAM, {}, "editor");
    ASSERT_TRUE(editor) << editor.error();
    editor_.emplace(std::move(*editor));
    const std::string id = window("OrvoPlenk");
    ASSERT_FALSE(id.empty()) << editor_->text();
    std::this_thread::sleep_for(3s);
    const Geometry g = geometry(id);
    // The first start's screens at the window's first size (places within the window): the
    // recording access sheet ("Set up later"), the tour's offer ("Skip tour"), then the home
    // screen's "Record screen", which opens the set-up sheet.
    shot(id, "1-access.png");
    click(g.x + 718, g.y + 638);
    shot(id, "2-tour.png");
    click(g.x + 686, g.y + 474);
    shot(id, "3-home.png");
    click(g.x + 380, g.y + 347);
    std::this_thread::sleep_for(2s);
    // The screen's card asks for its picture: the desktop's dialog.
    shot(id, "4-setup.png");
    {
        const auto shared = session_->share_in_dialog(45s);
        ASSERT_TRUE(shared) << shared.error() << "\n" << editor_->text();
    }
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(session_->move_pointer(g.x + 700, g.y + 200));
    std::this_thread::sleep_for(500ms);
    shot(id, "5-thumbnail.png");
    // System sound, microphone and camera off (the session has no microphone or camera),
    // then Start.
    for (int x : {440, 655, 870}) click(g.x + x, g.y + 301);
    shot(id, "6-ready.png");
    const auto start = lowest(id, {196, 62, 41});
    ASSERT_TRUE(start) << "no Start button";
    click(g.x + start->first, g.y + start->second);

    // The take records: the mini panel shows its clock; the pointer moves over the screen.
    const std::string mini = window("OrvoPlenk Mini", 100 * 20);
    ASSERT_FALSE(mini.empty()) << editor_->text();
    const std::vector<std::pair<int, int>> moves = {{300, 250}, {1500, 850}};
    std::this_thread::sleep_for(1s);
    for (auto [x, y] : moves) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(1s);
    }
    shot(mini, "7-mini-panel.png");
    // Stop: the panel's last button.
    const Geometry panel = geometry(mini);
    click(panel.x + panel.width - 22, panel.y + panel.height / 2);

    // The take opens in the editor, which names it in its title.
    const fs::path takes = session_->home() / "Videos" / "OrvoPlenk";
    std::string title;
    for (int i = 0; i < 600 && title.find(".orvoplenk") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        title = x11("xdotool", {"getwindowname", id});
    }
    std::this_thread::sleep_for(2s);
    shot(id, "8-take-open.png");
    ASSERT_NE(title.find(".orvoplenk"), std::string::npos) << title << editor_->text();
    // The window that holds the take is back: mapped, not minimised, in front.
    expect_window_back(id);
    // The one dialog was the still's: the take started from the choice kept then.
    EXPECT_EQ(session_->dialogs_opened(), 1u);

    // The take: the monitor's pixels, and the pointer's moves at exactly the places it went.
    std::vector<fs::path> bundles;
    for (const auto& e : fs::directory_iterator(takes)) bundles.push_back(e.path());
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_NE(title.find(bundles[0].filename().string()), std::string::npos) << title;
    // The screen stays still but for the pointer, so the movie holds few frames over its length.
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,duration", "-of", "csv=p=0", (bundles[0] / "screen.mp4").string()});
    EXPECT_TRUE(probe.out.starts_with("1920,1080,")) << probe.out;
    EXPECT_GT(std::atof(probe.out.c_str() + 10), 2.5) << probe.out;
    const auto bytes = ts::read_file(bundles[0] / "telemetry.jsonl");
    const auto events = orvo::core::read_telemetry(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(events.has_value());
    std::size_t at = 0;
    for (auto [x, y] : moves) {
        while (at < events->size() && !((*events)[at].kind == orvo::core::EventKind::move &&
                                        (*events)[at].position.x == x / 1920.0 && (*events)[at].position.y == y / 1080.0))
            ++at;
        EXPECT_LT(at, events->size()) << "no move to " << x << "," << y;
    }
}

}  // namespace
