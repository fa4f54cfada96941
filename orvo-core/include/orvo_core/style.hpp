#pragma once
// The canvas style: crop, canvas shape, screen size, backdrop, pointer, click
// marks and the main camera's overlay; and the recording profile.

#include "orvo_core/camera.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/shared.hpp"

#include <cstdint>
#include <expected>
#include <optional>

namespace orvo::core {

// A size in pixels.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Percent trimmed from each edge of the source frame; all 0 is the empty crop.
struct Crop {
    std::uint8_t left = 0;
    std::uint8_t right = 0;
    std::uint8_t top = 0;
    std::uint8_t bottom = 0;

    bool is_empty() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }

    // The size of the cropped source: the source size itself for the empty
    // crop, otherwise both sides rounded to even sizes of at least 2.
    PixelSize dimensions(std::uint32_t width, std::uint32_t height) const;

    friend bool operator==(const Crop&, const Crop&) = default;
};

struct CursorStyle {
    bool hidden = false;
    bool raw_motion = false;  // recorded positions without smoothing
    bool hide_idle = false;   // hidden after 1.5 s without movement
    bool touch = false;       // a round touch indicator instead of the arrow
    std::uint16_t size_percent = 100;

    // size_percent inside 50..300; else messages::cursor_size.
    std::expected<void, Error> validate() const;

    friend bool operator==(const CursorStyle&, const CursorStyle&) = default;
};

// The canvas shape: the cropped source's own, 16:9, 9:16, 1:1 or 4:3.
enum class AspectRatio : std::uint8_t { original, landscape, portrait, square, classic };

// What fills the canvas around the screen: the flat colour, one of seven
// gradients of the compositor, or the wallpaper image.
enum class Backdrop : std::uint8_t { solid, aurora, dusk, ocean, amber, forest, mist, ink, image };

struct Style {
    Crop crop;
    AspectRatio aspect = AspectRatio::original;
    std::uint8_t screen_percent = 90;  // of the rectangle that fits the cropped source into the canvas
    CursorStyle cursor;
    bool hide_screen = false;
    bool hide_ink = false;
    bool disable_zoom = false;
    Backdrop backdrop = Backdrop::solid;
    bool show_clicks = false;
    bool click_ripples = false;
    CameraOverlay overlay;                  // of the main camera track
    std::optional<SharedText> wallpaper;    // Base64 text of an image file
    Rgb background_rgb{};                   // the solid backdrop's colour
    std::uint16_t corner_radius_px = 0;     // of the screen rectangle, in canvas pixels

    // The output canvas for a source of width x height: the cropped source for
    // `original`, else the aspect's shape whose longer side is the cropped
    // source's longer side (at most 4096), both sides even.
    PixelSize canvas_size(std::uint32_t width, std::uint32_t height) const;

    // The cursor size, crop (each axis keeps at least 5%) and screen size
    // (30..100) rules, in this order (messages::cursor_size, messages::crop,
    // messages::screen_size).
    std::expected<void, Error> validate_layout() const;
    // The image backdrop needs a wallpaper, and a wallpaper holds at most
    // 491,520 bytes; else messages::wallpaper.
    std::expected<void, Error> validate_wallpaper() const;

    friend bool operator==(const Style&, const Style&) = default;
};

// The recording profile: the longest captured side and the frame rate.
enum class CaptureQuality : std::uint8_t { standard, retina, retina60 };

std::uint32_t max_long_side(CaptureQuality q);  // 1920 or 3840 pixels
std::uint32_t frames_per_second(CaptureQuality q);  // 30 or 60

ORVO_JSON_CODEC(Crop);
ORVO_JSON_CODEC(CursorStyle);
ORVO_JSON_CODEC(AspectRatio);
ORVO_JSON_CODEC(Backdrop);
ORVO_JSON_CODEC(Style);
ORVO_JSON_CODEC(CaptureQuality);

}  // namespace orvo::core
