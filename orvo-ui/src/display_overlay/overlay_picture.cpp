#include "overlay_picture.hpp"

#include "orvo_ui/design/install.hpp"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <numbers>
#include <string>

namespace orvo::ui::display_overlay {

Picture blank_picture(int width, int height) {
    Picture p(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(p.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return p;
}

cairo_font_face_t* embedded_face(std::string_view data_name) {
    // Faces live for the run: cairo keeps using the FreeType faces behind them.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    static std::map<std::string, cairo_font_face_t*, std::less<>> faces;
    if (library == nullptr) return nullptr;
    if (auto it = faces.find(data_name); it != faces.end()) return it->second;
    const auto bytes = design::embedded_font(data_name);
    FT_Face ft = nullptr;
    cairo_font_face_t* face = nullptr;
    if (!bytes.empty() && FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft) == 0) {
        face = cairo_ft_font_face_create_for_ft_face(ft, 0);
        if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) face = nullptr;
    }
    faces.emplace(std::string(data_name), face);
    return face;
}

void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    constexpr double q = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -q, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, q);
    cairo_arc(cr, x + r, y + h - r, r, q, 2 * q);
    cairo_arc(cr, x + r, y + r, r, 2 * q, 3 * q);
    cairo_close_path(cr);
}

}  // namespace orvo::ui::display_overlay
