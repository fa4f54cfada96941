#pragma once
// One look at what the display server offers for capture: its displays, its
// windows front first and the applications that own them. A plain record:
// the catalog and target resolution work on it whether it came from the
// server or was made by hand.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::capture {

// A rectangle in global display points: the origin is the top left of the
// main display, y grows downward.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Where global point (0, 0) lies in the display server's own (root)
// coordinates; the one conversion between the two for the engine and its
// helper programs.
struct RootOrigin {
    std::int32_t x = 0, y = 0;

    // A rectangle of root coordinates in global points.
    Rect to_global(std::int32_t root_x, std::int32_t root_y, std::uint32_t width, std::uint32_t height) const {
        return {static_cast<double>(std::int64_t{root_x} - x), static_cast<double>(std::int64_t{root_y} - y),
                static_cast<double>(width), static_cast<double>(height)};
    }
    // The root pixel of a global point (rounded to the nearest).
    std::pair<std::int32_t, std::int32_t> to_root(double global_x, double global_y) const {
        return {static_cast<std::int32_t>(std::lround(global_x)) + x, static_cast<std::int32_t>(std::lround(global_y)) + y};
    }

    friend bool operator==(const RootOrigin&, const RootOrigin&) = default;
};

struct SnapshotDisplay {
    std::uint32_t id = 0;
    Rect frame;
    std::string uuid;  // empty when the display has none
    float point_pixel_scale = 1.0f;
};

struct SnapshotApplication {
    std::int32_t pid = 0;
    std::string name;    // shown to the user
    std::string bundle;  // identifier of the application
};

struct SnapshotWindow {
    std::uint32_t number = 0;
    Rect frame;
    bool on_screen = false;
    std::int32_t layer = 0;  // 0: an ordinary application window
    std::string title;       // empty when it has none
    std::optional<std::int32_t> pid;  // the owning application, when known
};

struct Snapshot {
    std::vector<SnapshotDisplay> displays;
    std::vector<SnapshotWindow> windows;  // front first
    std::vector<SnapshotApplication> applications;
    std::uint32_t main_display = 0;  // the main display's id
    RootOrigin origin;               // the main display's top left

    const SnapshotDisplay* display(std::uint32_t id) const;
    const SnapshotApplication* application(std::int32_t pid) const;
    const SnapshotWindow* window(std::uint32_t number) const;  // the first listed with that number
};

}  // namespace orvo::capture
