#include "orvo_ui/display_overlay/region_guide.hpp"

#include <cairo.h>

#include <memory>

namespace orvo::ui::display_overlay {

namespace wl = platform::window_layer;

std::array<std::optional<Band>, 4> guide_bands(double sw, double sh, const capture::Region& r) {
    const double x = r.x, y = r.y, w = r.width, h = r.height;
    const std::array<Band, 4> all{{
        {0, 0, sw, y},
        {0, y + h, sw, sh - y - h},
        {0, y, x, h},
        {x + w, y, sw - x - w, h},
    }};
    std::array<std::optional<Band>, 4> out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].width > 0 && all[i].height > 0) out[i] = all[i];
    }
    return out;
}

bool needs_guide(double sw, double sh, const capture::Region& r) {
    // Compared as 32-bit floats, as the display's size is.
    const auto f = [](double v) { return static_cast<float>(v); };
    const float x = f(r.x), y = f(r.y), right = f(r.x) + f(r.width), bottom = f(r.y) + f(r.height);
    if (x > f(sw) || y > f(sh) || right > f(sw) || bottom > f(sh)) return false;
    return !(x == 0 && y == 0 && right == f(sw) && bottom == f(sh));
}

namespace {

void paint_bands(wl::Overlay& window, double sw, double sh, const std::array<std::optional<Band>, 4>& bands) {
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(sw), static_cast<int>(sh));
    cairo_t* cr = cairo_create(picture);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, kBandAlpha / 255.0);
    for (const auto& b : bands) {
        if (b) cairo_rectangle(cr, b->x, b->y, b->width, b->height);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    window.paint(picture);
    cairo_surface_destroy(picture);
}

}  // namespace

void RegionGuide::update(wl::Layer& layer, std::optional<RegionGuide>& slot, const std::optional<GuideTarget>& target) {
    if (!target || !layer.on_main_thread()) {
        slot.reset();
        return;
    }
    // What the server exposed is painted again.
    if (slot) slot->window->pump();
    const auto screens = layer.screens();
    const wl::Screen* screen = nullptr;
    for (const wl::Screen& s : screens) {
        if (wl::screen_id(s) == target->display) {
            screen = &s;
            break;
        }
    }
    if (screen == nullptr) {
        slot.reset();
        return;
    }
    const double sw = screen->frame.width, sh = screen->frame.height;
    if (!needs_guide(sw, sh, target->region)) {
        slot.reset();
        return;
    }
    if (slot && slot->screen_frame == screen->frame && slot->region == target->region && slot->display == target->display) {
        return;
    }
    if (!slot) {
        auto window = wl::Overlay::open(layer, kRegionGuideTitle, screen->frame, kRegionGuideLevel);
        if (!window) return;
        slot.emplace(RegionGuide{std::move(*window), {}, {}, {}, 0});
    }
    RegionGuide& guide = *slot;
    if (guide.window->frame() != screen->frame) guide.window->set_frame(screen->frame);
    guide.bands = guide_bands(sw, sh, target->region);
    paint_bands(*guide.window, sw, sh, guide.bands);
    guide.screen_frame = screen->frame;
    guide.region = target->region;
    guide.display = target->display;
    if (!guide.window->visible()) guide.window->show();
    layer.flush();
}

}  // namespace orvo::ui::display_overlay
