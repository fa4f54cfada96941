// The item's pictures: the product mark decoded from its SVG, the clock badge
// and the menu, drawn with cairo.

#include "pictures.hpp"

#include "orvo_ui/design/install.hpp"
#include "orvo_encode/guide.hpp"

#include "../display_overlay/overlay_picture.hpp"

#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>

namespace orvo::ui::status_item {

namespace {

using display_overlay::Picture;
using Kind = capture::session::Phase::Kind;

constexpr double kBadgeFontSize = 13;
constexpr double kMenuFontSize = 13;
constexpr int kMenuWidth = 240;
constexpr int kMenuRow = 22;
constexpr int kMenuSeparator = 9;

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Cairo = std::unique_ptr<cairo_t, ContextDeleter>;

platform::tray::Picture pixels_of(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    platform::tray::Picture p;
    p.width = cairo_image_surface_get_width(surface);
    p.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        std::memcpy(p.pixels.data() + static_cast<std::size_t>(y) * p.width, data + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(p.width) * 4);
    }
    return p;
}

void set_source(cairo_t* cr, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

}  // namespace

bool draw_mark(cairo_t* cr, double x, double y, double width, double height) {
    const std::string_view svg = encode::guide::brand_mark_svg();
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (handle == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    const RsvgRectangle viewport{x, y, width, height};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != 0;
    if (error != nullptr) g_error_free(error);
    g_object_unref(handle);
    return drawn;
}

std::expected<platform::tray::Picture, core::AppError> mark_picture(int size) {
    Picture surface = display_overlay::blank_picture(size, size);
    if (!surface) return std::unexpected(core::AppError{std::string(kInvalidImage), {}});
    Cairo cr(cairo_create(surface.get()));
    if (!draw_mark(cr.get(), 0, 0, size, size)) return std::unexpected(core::AppError{std::string(kInvalidImage), {}});
    cr.reset();
    return pixels_of(surface.get());
}

Badge clock_badge(Kind phase, const std::string& time) {
    Badge b;
    cairo_font_face_t* face = display_overlay::embedded_face(design::kPlexMonoData);
    // 1. The label's measured size.
    {
        Picture probe = display_overlay::blank_picture(1, 1);
        Cairo cr(cairo_create(probe.get()));
        if (face != nullptr) cairo_set_font_face(cr.get(), face);
        cairo_set_font_size(cr.get(), kBadgeFontSize);
        cairo_text_extents_t te;
        cairo_text_extents(cr.get(), time.c_str(), &te);
        cairo_font_extents_t fe;
        cairo_font_extents(cr.get(), &fe);
        b.text_width = te.x_advance;
        b.text_height = fe.ascent + fe.descent;
    }
    // 2. The picture's size and the sign's left edge.
    const int width = static_cast<int>(std::ceil(b.text_width)) + 42;
    const int height = std::max(static_cast<int>(std::ceil(b.text_height)) + 2, 18);
    b.sign_x = static_cast<int>(std::ceil(b.text_width)) + 30;
    const double mid = height / 2.0;
    Picture surface = display_overlay::blank_picture(width, height);
    if (!surface) return b;
    Cairo cr(cairo_create(surface.get()));
    cairo_t* c = cr.get();
    // 3. The rounded body.
    display_overlay::rounded_rectangle(c, 0, 0, width, height, height / 2.0);
    cairo_set_source_rgb(c, 0.14, 0.14, 0.16);
    cairo_fill(c);
    // 4. The colour mark.
    (void)draw_mark(c, 5, mid - 8.5, 17, 17);
    // 5. The state sign.
    const double sx = b.sign_x;
    switch (phase) {
        case Kind::PauseRequested:
        case Kind::Paused:
            cairo_set_source_rgb(c, 1.0, 0.76, 0.29);
            display_overlay::rounded_rectangle(c, sx, mid - 3.5, 2, 7, 1);
            display_overlay::rounded_rectangle(c, sx + 4, mid - 3.5, 2, 7, 1);
            cairo_fill(c);
            break;
        case Kind::Recording:
            cairo_set_source_rgb(c, 1.0, 0.40, 0.44);
            cairo_arc(c, sx + 3, mid, 3, 0, 2 * M_PI);
            cairo_fill(c);
            break;
        case Kind::Countdown:
        case Kind::Starting:
            cairo_set_source_rgb(c, 1, 1, 1);
            cairo_set_line_width(c, 1.5);
            cairo_arc(c, sx + 0.5 + 2.5, mid, 2.5, 0, 2 * M_PI);
            cairo_stroke(c);
            break;
        case Kind::Stopping: break;
    }
    // 6. The time, its box placed at the rounded middle (measured from the bottom).
    const double bottom = std::round((height - b.text_height) / 2.0);
    const double top = height - bottom - b.text_height;
    if (face != nullptr) cairo_set_font_face(c, face);
    cairo_set_font_size(c, kBadgeFontSize);
    cairo_font_extents_t fe;
    cairo_font_extents(c, &fe);
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_move_to(c, 25, top + fe.ascent);
    cairo_show_text(c, time.c_str());
    cr.reset();
    b.picture = pixels_of(surface.get());
    return b;
}

Menu menu_picture(const View& view) {
    Menu m;
    int height = kMenuRow;  // the header
    for (std::size_t i = 0; i < view.items.size(); ++i) {
        if (separator_before(view.items[i].command)) height += kMenuSeparator;
        if (view.items[i].shown) height += kMenuRow;
    }
    height += 8;
    Picture surface = display_overlay::blank_picture(kMenuWidth, height);
    if (!surface) return m;
    Cairo cr(cairo_create(surface.get()));
    cairo_t* c = cr.get();
    set_source(c, 0x242429);
    cairo_paint(c);
    cairo_font_face_t* face = display_overlay::embedded_face(design::kInterData);
    if (face != nullptr) cairo_set_font_face(c, face);
    cairo_set_font_size(c, kMenuFontSize);
    cairo_font_extents_t fe;
    cairo_font_extents(c, &fe);
    const auto text_at = [&](int top, const std::string& text) {
        cairo_move_to(c, 14, top + (kMenuRow - (fe.ascent + fe.descent)) / 2 + fe.ascent);
        cairo_show_text(c, text.c_str());
    };
    int y = 4;
    set_source(c, 0x8E8E96);  // the disabled header
    text_at(y, view.title);
    y += kMenuRow;
    for (std::size_t i = 0; i < view.items.size(); ++i) {
        const Item& item = view.items[i];
        if (separator_before(item.command)) {
            set_source(c, 0x45454D);
            cairo_rectangle(c, 8, y + kMenuSeparator / 2, kMenuWidth - 16, 1);
            cairo_fill(c);
            y += kMenuSeparator;
        }
        if (!item.shown) continue;
        set_source(c, item.enabled ? 0xF4F4F5 : 0x8E8E96);
        text_at(y, item.text);
        if (item.enabled) m.rows.push_back(platform::tray::MenuRow{y, y + kMenuRow, i});
        y += kMenuRow;
    }
    cr.reset();
    m.picture = pixels_of(surface.get());
    return m;
}

bool separator_before(shell::Command c) { return c == shell::Command::ShowEditor || c == shell::Command::Settings; }

}  // namespace orvo::ui::status_item
