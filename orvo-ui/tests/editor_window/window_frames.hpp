#pragma once
// A window's outer frame and the work area as the X server tells them: xwininfo's geometry
// grown by _NET_FRAME_EXTENTS, and the root's _NET_WORKAREA (x, y, width, height).

#include "orvo_test_support/x11_fixture.hpp"

#include <sstream>
#include <string>
#include <vector>

namespace orvo::ui::testing {

// The integers in a text, in order.
inline std::vector<long> integers(const std::string& text) {
    std::vector<long> out;
    std::string digits;
    for (char c : text + " ") {
        if ((c >= '0' && c <= '9') || (c == '-' && digits.empty())) {
            digits += c;
        } else if (!digits.empty()) {
            if (digits != "-") out.push_back(std::stol(digits));
            digits.clear();
        }
    }
    return out;
}

// Empty when the window manager has not told the frame yet.
inline std::vector<long> outer_frame(const test_support::X11Server& server, const std::string& window) {
    const auto info = server.client("xwininfo", {"-id", window}).value_or("");
    long x = 0, y = 0, w = 0, h = 0;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        const auto n = integers(line);
        if (n.empty()) continue;
        if (line.find("Absolute upper-left X") != std::string::npos) x = n.back();
        if (line.find("Absolute upper-left Y") != std::string::npos) y = n.back();
        if (line.find("Width:") != std::string::npos) w = n.back();
        if (line.find("Height:") != std::string::npos) h = n.back();
    }
    const auto e = integers(server.client("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).value_or(""));
    if (e.size() < 4) return {};
    return {x - e[0], y - e[2], w + e[0] + e[1], h + e[2] + e[3]};
}

inline std::vector<long> work_area(const test_support::X11Server& server) {
    auto n = integers(server.client("xprop", {"-root", "_NET_WORKAREA"}).value_or(""));
    if (n.size() > 4) n.resize(4);
    return n;
}

}  // namespace orvo::ui::testing
