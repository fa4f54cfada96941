#pragma once
// What X11 test programs do over and over, for test programs only (it records failures with
// GoogleTest): xdotool commands, the arguments of a pointer drag, and a screenshot of the
// root kept as a PNG file for a person to look at.

#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::test_support {

// Runs one xdotool command line on the server; a failure fails the test.
inline void xdotool(const X11Server& server, const std::vector<std::string>& args) {
    auto r = server.client("xdotool", args);
    ASSERT_TRUE(r.has_value()) << r.error();
}

// xdotool arguments that press the first button at the first point, move through the others
// with `pause` seconds after each move, and release it at the last one.
inline std::vector<std::string> drag_args(const std::vector<std::pair<int, int>>& points, const std::string& pause) {
    std::vector<std::string> args;
    if (points.empty()) return args;
    args = {"mousemove", std::to_string(points[0].first), std::to_string(points[0].second), "mousedown", "1"};
    for (std::size_t i = 1; i < points.size(); ++i)
        args.insert(args.end(), {"mousemove", std::to_string(points[i].first), std::to_string(points[i].second), "sleep", pause});
    args.insert(args.end(), {"mouseup", "1"});
    return args;
}

// The root as `import -window root` shows it, saved as `folder`/`name`.png. Probes of a shot
// that could not be taken (a recorded failure) read -1.
struct KeptShot {
    std::optional<RootShot> shot;
    KeptShot(const X11Server& server, const std::filesystem::path& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        auto taken = RootShot::take(server, (folder / (name + ".png")).string());
        EXPECT_TRUE(taken.has_value()) << taken.error();
        if (taken) shot.emplace(std::move(*taken));
    }
    std::array<int, 3> at(int x, int y) const { return shot ? shot->at(x, y) : std::array<int, 3>{-1, -1, -1}; }
};

}  // namespace orvo::test_support
