#pragma once
// The status item's tests on a real X server: trayer's tray and small looks
// at windows through xwininfo and xprop.

#include "orvo_platform/process.hpp"
#include "orvo_test_support/tied_child.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace orvo::ui::status_item::testing {

// The X server of the test program.
inline test_support::X11Server* server = nullptr;

inline std::string run_client(const std::string& program, const std::vector<std::string>& args) {
    auto out = server->client(program, args);
    EXPECT_TRUE(out.has_value()) << program << ": " << (out ? "" : out.error());
    return out ? *out : std::string();
}

template <class F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

inline std::string hex(std::uint32_t id) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", id);
    return buffer;
}

// The parent of a window by xwininfo -tree.
inline std::string parent_of(std::uint32_t window) {
    const std::string tree = run_client("xwininfo", {"-tree", "-id", hex(window)});
    std::smatch m;
    if (!std::regex_search(tree, m, std::regex("Parent window id: (0x[0-9a-f]+)"))) return {};
    return m[1];
}

inline std::string root_id() {
    const std::string tree = run_client("xwininfo", {"-tree", "-root"});
    std::smatch m;
    if (!std::regex_search(tree, m, std::regex("Root window id: (0x[0-9a-f]+)"))) return {};
    return m[1];
}

inline std::string wm_name(std::uint32_t window) { return run_client("xprop", {"-id", hex(window), "_NET_WM_NAME"}); }

// Where a window is on the screen and how large, as xwininfo reads it ("X Y W H").
inline std::string geometry_of(std::uint32_t window) {
    const std::string info = run_client("xwininfo", {"-id", hex(window)});
    std::string place;
    for (const char* key : {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"}) {
        std::smatch m;
        if (std::regex_search(info, m, std::regex(std::string(key) + "\\s+(-?\\d+)"))) place += m[1].str() + " ";
    }
    return place;
}

// Whether the pointer is within the window's rectangle on the screen.
inline bool pointer_over(std::uint32_t window) {
    int x = 0, y = 0, w = 0, h = 0, px = 0, py = 0;
    if (std::sscanf(geometry_of(window).c_str(), "%d %d %d %d", &x, &y, &w, &h) != 4) return false;
    const std::string where = run_client("xdotool", {"getmouselocation", "--shell"});
    if (std::sscanf(where.c_str(), "X=%d\nY=%d", &px, &py) != 2) return false;
    return px >= x && px < x + w && py >= y && py < y + h;
}

// trayer's tray, ended by its process id when dropped.
struct Tray {
    std::optional<platform::Child> child;
    static Tray start() {
        Tray t;
        const auto program = platform::find_program("trayer", platform::path_folders_of_environment());
        EXPECT_TRUE(program.has_value()) << "trayer is missing: run scripts/setup";
        if (!program) return t;
        platform::SpawnRequest r{*program, {"--edge", "top", "--align", "right", "--height", "24", "--widthtype",
                                            "request", "--SetDockType", "true"},
                                 platform::Stdio::null(), platform::Stdio::null(), platform::Stdio::null(),
                                 {server->display_env()}};
        auto started = platform::spawn(test_support::tied_to_this_process(std::move(r)));
        EXPECT_TRUE(started.has_value());
        if (started) t.child.emplace(std::move(*started));
        return t;
    }
};

}  // namespace orvo::ui::status_item::testing
