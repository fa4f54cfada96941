#pragma once
// What a recording or a still shows, and its resolution within one snapshot
// into a content filter and the captured rectangle.

#include "orvo_capture/error.hpp"
#include "orvo_capture/snapshot.hpp"
#include "orvo_core/style.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace orvo::capture {

struct CaptureTarget {
    struct MainDisplay {
        friend bool operator==(MainDisplay, MainDisplay) = default;
    };
    struct Display {
        std::uint32_t id = 0;
        friend bool operator==(Display, Display) = default;
    };
    struct Window {
        std::uint32_t number = 0;
        friend bool operator==(Window, Window) = default;
    };
    struct Region {
        std::uint32_t display = 0;
        std::uint32_t x = 0, y = 0, width = 0, height = 0;  // points from the display's top left
        friend bool operator==(Region, Region) = default;
    };

    std::variant<MainDisplay, Display, Window, Region> value;

    friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};

// What a capture leaves out and from what.
struct ContentFilter {
    enum class Kind : std::uint8_t {
        window,                          // one window on its own
        display_excluding_windows,       // a display without the listed windows
        display_excluding_applications,  // a display without every window of the listed processes
    };
    Kind kind = Kind::display_excluding_windows;
    std::uint32_t display = 0;  // display kinds
    std::uint32_t window = 0;   // window kind
    std::vector<std::uint32_t> excluded_windows;
    std::vector<std::int32_t> excluded_applications;  // process ids
    std::vector<std::uint32_t> excepted_windows;      // shown although their application is excluded
    float point_pixel_scale = 1.0f;
    RootOrigin origin;  // that of the snapshot it was made in

    friend bool operator==(const ContentFilter&, const ContentFilter&) = default;
};

struct CapturedSource {
    enum class Kind : std::uint8_t { display, window };
    Kind kind = Kind::display;
    std::uint32_t id = 0;  // display id or window number

    friend bool operator==(const CapturedSource&, const CapturedSource&) = default;
};

struct ResolvedTarget {
    ContentFilter filter;
    Rect frame;                 // the captured area in global points
    std::optional<Rect> region; // region targets: the region relative to its display
    CapturedSource source;
    bool zoom_panel_excluded = false;
};

// The drawing overlay helper: its process and its overlay window.
struct DrawingOverlay {
    std::int32_t pid = 0;
    std::uint32_t window = 0;
};

struct Exclusions {
    bool hide_own_windows = false;
    std::optional<DrawingOverlay> overlay;
    std::optional<std::uint32_t> zoom_panel_window;

    Exclusions hiding_own_windows(bool on = true) const {
        Exclusions e = *this;
        e.hide_own_windows = on;
        return e;
    }
    Exclusions with_overlay(DrawingOverlay o) const {
        Exclusions e = *this;
        e.overlay = o;
        return e;
    }
    Exclusions with_zoom_panel(std::uint32_t window) const {
        Exclusions e = *this;
        e.zoom_panel_window = window;
        return e;
    }
};

// The title of the editor's frame around a chosen region, found among this
// program's windows.
inline constexpr std::string_view kRegionGuideTitle = "OrvoPlenk Region Guide";

// Resolves the target within the snapshot; this process counts as the program.
std::expected<ResolvedTarget, Error> resolve_in(const CaptureTarget& target, const Snapshot& snapshot,
                                                const Exclusions& exclusions);

// Resolves the target within a fresh snapshot of the display server.
std::expected<ResolvedTarget, Error> for_recording(const CaptureTarget& target, const Exclusions& exclusions);

// The size in pixels of a capture of a frame of width x height points:
// scaled by the point-to-pixel scale, the longer side limited by the
// quality's cap, both sides even.
std::pair<std::uint32_t, std::uint32_t> capture_pixel_size(double width, double height, float point_pixel_scale,
                                                            core::CaptureQuality quality);

}  // namespace orvo::capture
