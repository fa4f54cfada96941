#pragma once
// The region guide: while a region of a display is chosen or recorded, a
// click-through overlay over that display dims everything outside the region
// with four bands (top, bottom, left, right).

#include "orvo_capture/source_key.hpp"
#include "orvo_platform/window_layer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace orvo::ui::display_overlay {

inline constexpr const char* kRegionGuideTitle = "OrvoPlenk Region Guide";
inline constexpr int kRegionGuideLevel = 100;
// The bands' fill: black at 56 of 255.
inline constexpr std::uint8_t kBandAlpha = 56;

// A band in the display's coordinates (origin at its top left, y downwards).
struct Band {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Band&, const Band&) = default;
};

// The bands top, bottom, left and right of a region on a display of that
// size; a band without area is none.
std::array<std::optional<Band>, 4> guide_bands(double screen_width, double screen_height, const capture::Region& region);

// Whether a region of a display of that size wants a guide: it lies inside
// the display and is not all of it.
bool needs_guide(double screen_width, double screen_height, const capture::Region& region);

struct GuideTarget {
    std::uint32_t display = 0;  // the capture engine's display identifier
    capture::Region region;
};

struct RegionGuide {
    std::unique_ptr<platform::window_layer::Overlay> window;
    std::array<std::optional<Band>, 4> bands;
    platform::window_layer::Rect screen_frame;
    capture::Region region;
    std::uint32_t display = 0;

    // Shows, moves, re-shapes or removes the guide in `slot` to match the
    // target; off the layer's main thread it only removes the guide.
    static void update(platform::window_layer::Layer& layer, std::optional<RegionGuide>& slot,
                       const std::optional<GuideTarget>& target);
};

}  // namespace orvo::ui::display_overlay
