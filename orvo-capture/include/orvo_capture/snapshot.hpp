#pragma once
// One look at what the display server offers for capture: its displays, its
// windows front first and the applications that own them. A plain record:
// the catalog and target resolution work on it whether it came from the
// server or was made by hand.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvo::capture {

// A rectangle in global display points: the origin is the top left of the
// main display, y grows downward.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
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
    // Where global point (0, 0) lies in the server's own (root) coordinates.
    std::int32_t origin_x = 0, origin_y = 0;

    const SnapshotDisplay* display(std::uint32_t id) const;
    const SnapshotApplication* application(std::int32_t pid) const;
    const SnapshotWindow* window(std::uint32_t number) const;  // the first listed with that number
};

}  // namespace orvo::capture
