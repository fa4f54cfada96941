#include "dialog_sources.hpp"

#include "texts.hpp"

#include "orvo_capture/capture_backend.hpp"
#include "orvo_platform/screen_stream.hpp"
#include "orvo_platform/wayland_globals.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace orvo::capture::dialog_sources {
namespace {

using platform::portal::SourceType;

std::uint32_t still_side(double side, double scale) {
    const double v = std::round(side * scale);
    if (!(v >= 1.0)) return 1;
    return static_cast<std::uint32_t>(std::min(v, 4294967295.0));
}

}  // namespace

std::vector<Source> sources() {
    Source screen;
    screen.name = texts::dialog_screen.get();
    screen.key = SourceKey::display_id(0);
    screen.target = {CaptureTarget::Display{0}};
    if (auto kept = backend::kept_size(SourceType::monitor)) {
        std::tie(screen.width, screen.height) = *kept;
    } else if (auto outputs = platform::wayland::output_sizes(); outputs && outputs->size() == 1) {
        // One output: the dialog can offer no other.
        screen.width = outputs->front().width;
        screen.height = outputs->front().height;
    }
    Source window;
    window.name = texts::dialog_window.get();
    window.key = SourceKey::window(WindowKey{0, std::nullopt, std::string()});
    window.target = {CaptureTarget::Window{0}};
    if (auto kept = backend::kept_size(SourceType::window)) std::tie(window.width, window.height) = *kept;
    return {std::move(screen), std::move(window)};
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, Error> size_of(const std::vector<Source>& sources,
                                                                      const CaptureTarget& target) {
    if (const auto* region = std::get_if<CaptureTarget::Region>(&target.value))
        return std::pair{region->width, region->height};
    const bool window = std::holds_alternative<CaptureTarget::Window>(target.value);
    for (const Source& s : sources) {
        if (std::holds_alternative<CaptureTarget::Window>(s.target.value) != window) continue;
        if (s.width == 0 || s.height == 0) break;
        return std::pair{s.width, s.height};
    }
    return std::unexpected(Error(texts::size_chosen_in_dialog));
}

std::expected<StillImage, Error> still(const CaptureTarget& target, std::uint32_t longer_edge) {
    static const std::atomic<bool> never{false};
    auto cast = backend::start_cast(target, never);
    if (!cast) return std::unexpected(std::move(cast.error()));
    auto resolved = backend::resolve_on_cast(target, *cast);
    if (!resolved) return std::unexpected(std::move(resolved.error()));

    const double w = resolved->frame.width, h = resolved->frame.height;
    const double scale = std::min(static_cast<double>(longer_edge) / std::max(w, h), 1.0);
    platform::ScreenStreamConfig config;
    config.source = platform::ScreenStreamConfig::Portal{*cast};
    if (resolved->region)
        config.source_rect = platform::x11::Area{
            static_cast<std::int32_t>(resolved->region->x), static_cast<std::int32_t>(resolved->region->y),
            static_cast<std::uint32_t>(resolved->region->width), static_cast<std::uint32_t>(resolved->region->height)};
    config.width = still_side(w, scale);
    config.height = still_side(h, scale);

    std::optional<StillImage> image;
    auto seen = backend::first_frame(std::move(config), [&](const platform::ScreenFrame& frame) {
        StillImage still{frame.width, frame.height, std::vector<std::uint8_t>(std::size_t{frame.width} * frame.height * 4)};
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            const std::uint8_t* from = frame.pixels.data() + y * frame.stride;
            std::uint8_t* to = still.rgba.data() + std::size_t{y} * frame.width * 4;
            for (std::uint32_t x = 0; x < frame.width; ++x, from += 4, to += 4) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = 255;
            }
        }
        image = std::move(still);
    });
    if (!seen) return std::unexpected(std::move(seen.error()));
    return std::move(*image);
}

}  // namespace orvo::capture::dialog_sources
