#pragma once
// Drawing the pictures of the overlay windows with cairo: owned image
// surfaces, rounded rectangles and the design system's embedded Inter.

#include <cairo.h>

#include <memory>
#include <string_view>

namespace orvo::ui::display_overlay {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Picture = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A transparent ARGB32 picture; none when cairo cannot make it.
Picture blank_picture(int width, int height);

// A cairo face of an embedded font (by its data name), made once for the run; null when it fails.
cairo_font_face_t* embedded_face(std::string_view data_name);

void rounded_rectangle(cairo_t* cr, double x, double y, double width, double height, double radius);

}  // namespace orvo::ui::display_overlay
