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
