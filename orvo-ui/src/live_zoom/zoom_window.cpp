#include "../display_overlay/overlay_picture.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/live_zoom/selection_store.hpp"
#include "orvo_ui/live_zoom/zoom_panel.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvo::ui::live_zoom {

namespace wl = platform::window_layer;
namespace x11 = platform::x11;

namespace {

constexpr double kMinSelection = 5;
constexpr double kHintSize = 13;
const wl::Rect kParked{0, 0, 2, 2};

std::unique_ptr<ZoomWindow>& the_window() {
    static std::unique_ptr<ZoomWindow> w;
    return w;
}

struct PngReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::expected<void, x11::X11Error> ZoomWindow::start(wl::Layer& layer) {
    auto w = wl::Overlay::open(layer, kZoomTitle, kParked, kZoomLevel, true);
    if (!w) return std::unexpected(std::move(w.error()));
    the_window().reset(new ZoomWindow(std::move(*w)));
    the_window()->park();
    return {};
}

ZoomWindow* ZoomWindow::find() { return the_window().get(); }

void ZoomWindow::stop() { the_window().reset(); }

ZoomWindow::~ZoomWindow() {
    if (image_ != nullptr) cairo_surface_destroy(image_);
}

void ZoomWindow::start_picking(const wl::Rect& frame, const std::string& hint) {
    hint_ = hint;
    picking_ = true;
    dragging_ = false;
    selection_ = {};
    window_->set_frame(frame);
    window_->panel().set_input_everywhere();
    redraw();
    window_->show();
    // Shown first: a grab needs a viewable window.
    const bool pointer = window_->panel().grab_pointer(x11::CursorShape::crosshair).has_value();
    keyboard_ = pointer && window_->panel().grab_keyboard().has_value();
}

void ZoomWindow::hide() {
    dragging_ = false;
    selection_ = {};
    window_->panel().release_pointer();
    window_->hide();
}

void ZoomWindow::park() {
    picking_ = false;
    keyboard_ = false;
    hide();
    if (image_ != nullptr) cairo_surface_destroy(image_);
    image_ = nullptr;
    window_->panel().set_input({});
    window_->set_title(kZoomTitle);
    window_->set_frame(kParked);
    redraw();
    window_->show();
}

bool ZoomWindow::set_image(const std::vector<std::uint8_t>& png) {
    PngReader reader{&png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png, &reader);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    if (image_ != nullptr) cairo_surface_destroy(image_);
    image_ = image;
    picking_ = false;
    keyboard_ = false;
    window_->panel().release_pointer();
    window_->panel().set_input({});
    if (window_->visible()) redraw();
    return true;
}

std::pair<int, int> ZoomWindow::image_size() const {
    if (image_ == nullptr) return {0, 0};
    return {cairo_image_surface_get_width(image_), cairo_image_surface_get_height(image_)};
}

void ZoomWindow::show_preview(const wl::Rect& frame) {
    if (window_->frame() != frame) window_->set_frame(frame);
    redraw();
    window_->show();
}

void ZoomWindow::redraw() {
    const wl::Rect& f = window_->frame();
    const double w = f.width, h = f.height;
    auto picture = display_overlay::blank_picture(static_cast<int>(w), static_cast<int>(h));
    if (!picture) return;
    cairo_t* cr = cairo_create(picture.get());
    if (picking_) {
        // Everything outside the selection is dimmed.
        cairo_rectangle(cr, 0, 0, w, h);
        if (selection_[2] > 0 && selection_[3] > 0) cairo_rectangle(cr, selection_[0], selection_[1], selection_[2], selection_[3]);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
        cairo_fill(cr);
        if (selection_[2] > 0 && selection_[3] > 0) {
            cairo_rectangle(cr, selection_[0] + 0.5, selection_[1] + 0.5, selection_[2] - 1, selection_[3] - 1);
            cairo_set_source_rgba(cr, 1.0, 0.63, 0.55, 1);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        } else if (cairo_font_face_t* face = display_overlay::embedded_face(design::kInterMediumData)) {
            cairo_set_font_face(cr, face);
            cairo_set_font_size(cr, kHintSize);
            cairo_text_extents_t ink;
            cairo_font_extents_t font;
            cairo_text_extents(cr, hint_.c_str(), &ink);
            cairo_font_extents(cr, &font);
            const double text_h = font.ascent + font.descent;
            const double pill_x = std::max(0.0, (w - ink.x_advance - 24) / 2);
            display_overlay::rounded_rectangle(cr, pill_x, 20, ink.x_advance + 24, text_h + 14, 8);
            cairo_set_source_rgba(cr, 0.12, 0.12, 0.12, 0.96);
            cairo_fill(cr);
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
            cairo_move_to(cr, pill_x + 12, 27 + font.ascent);
            cairo_show_text(cr, hint_.c_str());
        }
    } else if (image_ != nullptr) {
        display_overlay::rounded_rectangle(cr, 0, 0, w, h, 8);
        cairo_set_source_rgba(cr, 0.08, 0.08, 0.08, 1);
        cairo_fill(cr);
        display_overlay::rounded_rectangle(cr, 3, 3, w - 6, h - 6, 6);
        cairo_clip(cr);
        const double iw = cairo_image_surface_get_width(image_), ih = cairo_image_surface_get_height(image_);
        cairo_translate(cr, 3, 3);
        cairo_scale(cr, (w - 6) / iw, (h - 6) / ih);
        cairo_set_source_surface(cr, image_, 0, 0);
        cairo_paint(cr);
    } else {
        // Parked: almost invisible.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.005);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    window_->paint(picture.get());
}

void ZoomWindow::finish_drag(double x, double y) {
    const wl::Rect& f = window_->frame();
    const double px = std::clamp(x, 0.0, f.width), py = std::clamp(y, 0.0, f.height);
    selection_ = {std::min(anchor_[0], px), std::min(anchor_[1], py), std::abs(px - anchor_[0]), std::abs(py - anchor_[1])};
}

void ZoomWindow::pump() {
    for (const x11::PanelEvent& e : window_->pump()) {
        if (!picking_) continue;
        using K = x11::PanelEvent::Kind;
        const wl::Rect& f = window_->frame();
        if (e.kind == K::key && e.key == x11::PanelEvent::Key::escape) {
            hide();
            return;
        }
        if (e.kind == K::press && e.button == 1) {
            anchor_ = {std::clamp(double(e.x), 0.0, f.width), std::clamp(double(e.y), 0.0, f.height)};
            selection_ = {};
            dragging_ = true;
            redraw();
        } else if (e.kind == K::motion && dragging_) {
            finish_drag(e.x, e.y);
            redraw();
        } else if (e.kind == K::release && e.button == 1 && dragging_) {
            finish_drag(e.x, e.y);
            dragging_ = false;
            if (selection_[2] >= kMinSelection && selection_[3] >= kMinSelection) {
                std::vector<DefaultsValue> rect{{selection_[0] / f.width}, {selection_[1] / f.height},
                                                {selection_[2] / f.width}, {selection_[3] / f.height}};
                set_volatile_domain(kSelectionDomain, {{kSelectionKey, DefaultsValue{std::move(rect)}}});
                hide();
                return;
            }
            redraw();
        }
    }
}

}  // namespace orvo::ui::live_zoom
