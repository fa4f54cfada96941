#include "orvo_core/style.hpp"

#include "orvo_core/rule_messages.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::core {

ORVO_JSON_DEFINE(Crop, json::record<Crop>("Crop",
    json::defaulted("left", &Crop::left),
    json::defaulted("right", &Crop::right),
    json::defaulted("top", &Crop::top),
    json::defaulted("bottom", &Crop::bottom)))

ORVO_JSON_DEFINE(CursorStyle, json::record<CursorStyle>("CursorStyle",
    json::defaulted("hidden", &CursorStyle::hidden),
    json::defaulted("raw_motion", &CursorStyle::raw_motion),
    json::defaulted("hide_idle", &CursorStyle::hide_idle),
    json::defaulted("touch", &CursorStyle::touch),
    json::defaulted("size_percent", &CursorStyle::size_percent)))

ORVO_JSON_DEFINE(AspectRatio, json::enumeration<AspectRatio>("AspectRatio",
    "original", "landscape", "portrait", "square", "classic"))

ORVO_JSON_DEFINE(Backdrop, json::enumeration<Backdrop>("Backdrop",
    "solid", "aurora", "dusk", "ocean", "amber", "forest", "mist", "ink", "image"))

ORVO_JSON_DEFINE(Style, json::record<Style>("Style",
    json::omittable("crop", &Style::crop),
    json::omittable("aspect", &Style::aspect),
    json::omittable("screen_percent", &Style::screen_percent),
    json::omittable("cursor", &Style::cursor),
    json::omittable("hide_screen", &Style::hide_screen),
    json::omittable("hide_ink", &Style::hide_ink),
    json::omittable("disable_zoom", &Style::disable_zoom),
    json::defaulted("backdrop", &Style::backdrop),
    json::defaulted("show_clicks", &Style::show_clicks),
    json::omittable("click_ripples", &Style::click_ripples),
    json::defaulted("overlay", &Style::overlay),
    json::omittable("wallpaper", &Style::wallpaper),
    json::required("background_rgb", &Style::background_rgb),
    json::required("corner_radius_px", &Style::corner_radius_px)))

ORVO_JSON_DEFINE(CaptureQuality, json::enumeration<CaptureQuality>("CaptureQuality",
    "standard", "retina", "retina60"))

namespace {

constexpr std::uint32_t kMaxFixedSide = 4096;
constexpr std::size_t kMaxWallpaperBytes = 491'520;

// Twice the half size h rounded half away from zero, at least 2. The half is
// kept at most 2^31 - 1 so that the doubled size still fits 32 bits.
std::uint32_t even_size(double half) {
    constexpr double kMaxHalf = 2'147'483'647.0;
    const double r = std::round(half);
    const double clamped = r >= 1.0 ? std::min(r, kMaxHalf) : 1.0;  // NaN and below 1 give 1
    return static_cast<std::uint32_t>(clamped) * 2U;
}

// Width and height of each fixed aspect ratio.
struct Ratio {
    std::uint32_t a;
    std::uint32_t b;
};

Ratio ratio_of(AspectRatio aspect) {
    switch (aspect) {
        case AspectRatio::landscape: return {16, 9};
        case AspectRatio::portrait: return {9, 16};
        case AspectRatio::square: return {1, 1};
        case AspectRatio::classic: return {4, 3};
        case AspectRatio::original: break;
    }
    return {1, 1};
}

}  // namespace

PixelSize Crop::dimensions(std::uint32_t width, std::uint32_t height) const {
    if (is_empty()) return {width, height};
    const double kept_x = 1.0 - static_cast<double>(left + right) / 100.0;
    const double kept_y = 1.0 - static_cast<double>(top + bottom) / 100.0;
    return {even_size(static_cast<double>(width) * kept_x * 0.5), even_size(static_cast<double>(height) * kept_y * 0.5)};
}

PixelSize Style::canvas_size(std::uint32_t width, std::uint32_t height) const {
    const PixelSize cropped = crop.dimensions(width, height);
    if (aspect == AspectRatio::original) return cropped;
    const std::uint64_t longer = std::min(std::max(cropped.width, cropped.height), kMaxFixedSide);
    const Ratio r = ratio_of(aspect);
    const double m = static_cast<double>(std::max(r.a, r.b));
    return {even_size(static_cast<double>(longer * r.a) / m * 0.5), even_size(static_cast<double>(longer * r.b) / m * 0.5)};
}

std::expected<void, Error> CursorStyle::validate() const {
    if (size_percent >= 50 && size_percent <= 300) return {};
    return std::unexpected(Error::invalid(messages::cursor_size));
}

std::expected<void, Error> Style::validate_layout() const {
    if (auto r = cursor.validate(); !r) return r;
    if (crop.left + crop.right > 95 || crop.top + crop.bottom > 95) {
        return std::unexpected(Error::invalid(messages::crop));
    }
    if (screen_percent < 30 || screen_percent > 100) return std::unexpected(Error::invalid(messages::screen_size));
    return {};
}

std::expected<void, Error> Style::validate_wallpaper() const {
    const bool missing = backdrop == Backdrop::image && !wallpaper;
    if (!missing && (!wallpaper || (*wallpaper)->size() <= kMaxWallpaperBytes)) return {};
    return std::unexpected(Error::invalid(messages::wallpaper));
}

std::uint32_t max_long_side(CaptureQuality q) { return q == CaptureQuality::standard ? 1920 : 3840; }

std::uint32_t frames_per_second(CaptureQuality q) { return q == CaptureQuality::retina60 ? 60 : 30; }

}  // namespace orvo::core
