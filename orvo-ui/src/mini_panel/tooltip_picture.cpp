#include "tooltip_picture.hpp"

#include "orvo_ui/design/install.hpp"

#include <cmath>

namespace orvo::ui::mini_panel {

namespace {
constexpr double kTextSize = 12;
constexpr double kPadX = 8, kPadY = 5;
}  // namespace

display_overlay::Picture tooltip_picture(const std::string& text) {
    cairo_font_face_t* face = display_overlay::embedded_face(design::kInterData);
    if (face == nullptr) return nullptr;
    // Measured on a scratch surface, then drawn on one of the box's size.
    auto scratch = display_overlay::blank_picture(1, 1);
    if (!scratch) return nullptr;
    cairo_t* m = cairo_create(scratch.get());
    cairo_set_font_face(m, face);
    cairo_set_font_size(m, kTextSize);
    cairo_text_extents_t ink;
    cairo_font_extents_t font;
    cairo_text_extents(m, text.c_str(), &ink);
    cairo_font_extents(m, &font);
    cairo_destroy(m);
    const int w = static_cast<int>(std::ceil(ink.x_advance + 2 * kPadX));
    const int h = static_cast<int>(std::ceil(font.ascent + font.descent + 2 * kPadY));
    auto picture = display_overlay::blank_picture(w, h);
    if (!picture) return nullptr;
    cairo_t* cr = cairo_create(picture.get());
    display_overlay::rounded_rectangle(cr, 0.5, 0.5, w - 1, h - 1, 5);
    cairo_set_source_rgba(cr, 0.12, 0.12, 0.14, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, kTextSize);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, kPadX, kPadY + font.ascent);
    cairo_show_text(cr, text.c_str());
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(picture.get());
    return ok ? std::move(picture) : nullptr;
}

}  // namespace orvo::ui::mini_panel
