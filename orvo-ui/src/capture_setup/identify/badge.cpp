#include "badge.hpp"

#include "orvo_ui/capture_setup/identify.hpp"
#include "orvo_ui/design/install.hpp"

#include <string>

namespace orvo::ui::capture_setup::identify {

namespace {
constexpr double kCornerRadius = 20;
constexpr double kNumberSize = 78;
}  // namespace

display_overlay::Picture badge_picture(double sw, double sh, std::size_t number) {
    auto picture = display_overlay::blank_picture(static_cast<int>(sw), static_cast<int>(sh));
    // The number in the heaviest weight of the embedded Inter.
    cairo_font_face_t* face = display_overlay::embedded_face(design::kInterSemiBoldData);
    if (!picture || face == nullptr) return nullptr;
    cairo_t* cr = cairo_create(picture.get());
    const double x = (sw - kBadgeWidth) / 2, y = (sh - kBadgeHeight) / 2;
    display_overlay::rounded_rectangle(cr, x, y, kBadgeWidth, kBadgeHeight, kCornerRadius);
    cairo_set_source_rgba(cr, 0.12, 0.12, 0.16, 0.96);
    cairo_fill(cr);
    // The 1-point border inside the badge's edge.
    display_overlay::rounded_rectangle(cr, x + 0.5, y + 0.5, kBadgeWidth - 1, kBadgeHeight - 1, kCornerRadius - 0.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.32);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    const std::string text = std::to_string(number);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, kNumberSize);
    cairo_text_extents_t ink;
    cairo_text_extents(cr, text.c_str(), &ink);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, (sw - ink.width) / 2 - ink.x_bearing, (sh - ink.height) / 2 - ink.y_bearing);
    cairo_show_text(cr, text.c_str());
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(picture.get());
    return ok ? std::move(picture) : nullptr;
}

}  // namespace orvo::ui::capture_setup::identify
