#include "orvo_render/ink_canvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvo::render::ink {

using core::InkTool;

CanvasSize canvas_size(std::uint32_t w, std::uint32_t h) {
    const double o = std::min(1920.0 / std::max({w, h, 1u}), 1.0);
    return {static_cast<std::uint32_t>(std::max(1.0, std::round(w * o))),
            static_cast<std::uint32_t>(std::max(1.0, std::round(h * o)))};
}

double stroke_width(InkTool tool, CanvasSize c) {
    const double base = 0.006 * std::min(c.width, c.height);
    return tool == InkTool::marker ? 0.035 * std::min(c.width, c.height) : base;
}

std::uint8_t stroke_alpha(const core::InkStroke& stroke, Tick t) {
    const double opacity = stroke.opacity_at(t);
    const double scale = stroke.tool == InkTool::marker ? 100.0 : 255.0;
    return static_cast<std::uint8_t>(std::clamp(std::round(opacity * scale), 0.0, 255.0));
}

std::vector<Visible> visible_at(std::span<const core::InkStroke> strokes, Tick t) {
    std::vector<Visible> out;
    auto it = std::partition_point(strokes.begin(), strokes.end(), [&](const core::InkStroke& s) { return s.end <= t; });
    for (; it != strokes.end(); ++it) {
        if (it->points->empty() || it->points->front().at > t) break;
        const std::uint8_t alpha = stroke_alpha(*it, t);
        if (alpha == 0) continue;
        out.push_back({static_cast<std::size_t>(it - strokes.begin()), it->samples_at(t).size(), alpha});
    }
    return out;
}

struct InkCanvas::Surface {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    ~Surface() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

InkCanvas::InkCanvas() = default;
InkCanvas::~InkCanvas() = default;
InkCanvas::InkCanvas(InkCanvas&&) noexcept = default;
InkCanvas& InkCanvas::operator=(InkCanvas&&) noexcept = default;

namespace {

struct Vec {
    double x, y;
};

void dot(cairo_t* cr, Vec p, double width) {
    cairo_new_path(cr);
    cairo_arc(cr, p.x, p.y, width / 2.0, 0.0, 2.0 * M_PI);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

// A rounded rectangle whose corners are cubic quarter-circle approximations.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    const double k = r * 0.44771522;
    cairo_new_path(cr);
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x + w - r, y);
    cairo_curve_to(cr, x + w - k, y, x + w, y + k, x + w, y + r);
    cairo_line_to(cr, x + w, y + h - r);
    cairo_curve_to(cr, x + w, y + h - k, x + w - k, y + h, x + w - r, y + h);
    cairo_line_to(cr, x + r, y + h);
    cairo_curve_to(cr, x + k, y + h, x, y + h - k, x, y + h - r);
    cairo_line_to(cr, x, y + r);
    cairo_curve_to(cr, x, y + k, x + k, y, x + r, y);
    cairo_close_path(cr);
}

void draw_stroke(cairo_t* cr, const core::InkStroke& stroke, std::size_t count, CanvasSize c, double width) {
    const auto& points = *stroke.points;
    auto at = [&](std::size_t i) { return Vec{points[i].x * double(c.width), points[i].y * double(c.height)}; };
    const Vec p = at(0);
    const Vec q = at(count - 1);
    switch (stroke.tool) {
        case InkTool::pen:
        case InkTool::marker: {
            bool moved = false;
            for (std::size_t i = 1; i < count; ++i) {
                const Vec v = at(i);
                if (v.x != p.x || v.y != p.y) moved = true;
            }
            if (!moved) return dot(cr, p, width);
            cairo_new_path(cr);
            cairo_move_to(cr, p.x, p.y);
            for (std::size_t i = 1; i < count; ++i) cairo_line_to(cr, at(i).x, at(i).y);
            break;
        }
        case InkTool::line:
        case InkTool::arrow: {
            const double length = std::hypot(q.x - p.x, q.y - p.y);
            if (length <= 0.01) return dot(cr, p, width);
            cairo_new_path(cr);
            cairo_move_to(cr, p.x, p.y);
            cairo_line_to(cr, q.x, q.y);
            if (stroke.tool == InkTool::arrow) {
                const double tip = std::min(4.5 * width, 0.42 * length);
                const Vec u{(q.x - p.x) / length * tip, (q.y - p.y) / length * tip};
                const Vec base{q.x - u.x, q.y - u.y};
                const Vec n{-u.y, u.x};
                cairo_move_to(cr, base.x + 0.6 * n.x, base.y + 0.6 * n.y);
                cairo_line_to(cr, q.x, q.y);
                cairo_line_to(cr, base.x - 0.6 * n.x, base.y - 0.6 * n.y);
            }
            break;
        }
        case InkTool::rounded_rectangle:
        case InkTool::oval:
        case InkTool::rounded_square:
        case InkTool::circle: {
            const double dx = q.x - p.x, dy = q.y - p.y;
            const bool left = dx < 0 || (dx == 0 && p.x > c.width / 2.0);
            const bool up = dy < 0 || (dy == 0 && p.y > c.height / 2.0);
            double sw = std::abs(dx), sh = std::abs(dy);
            if (stroke.tool == InkTool::rounded_square || stroke.tool == InkTool::circle) {
                sw = sh = std::min(sw, sh);
            } else if (points[count - 1].constrained) {
                const double side = std::max(sw, sh);
                sw = std::min(side, left ? p.x : c.width - p.x);
                sh = std::min(side, up ? p.y : c.height - p.y);
            }
            if (std::min(sw, sh) <= 0.01) return dot(cr, p, width);
            const double x = left ? p.x - sw : p.x;
            const double y = up ? p.y - sh : p.y;
            if (stroke.tool == InkTool::oval || stroke.tool == InkTool::circle) {
                cairo_new_path(cr);
                cairo_save(cr);
                cairo_translate(cr, x + sw / 2.0, y + sh / 2.0);
                cairo_scale(cr, sw / 2.0, sh / 2.0);
                cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * M_PI);
                cairo_restore(cr);
            } else {
                rounded_rect(cr, x, y, sw, sh, 0.2 * std::min(sw, sh));
            }
            break;
        }
    }
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 4.0);
    cairo_stroke(cr);
}

}  // namespace

std::expected<bool, Error> InkCanvas::prepare(std::uint32_t screen_width, std::uint32_t screen_height,
                                             const core::InkStrokes& strokes, Tick t) {
    std::vector<Visible> now = visible_at(*strokes, t);
    if (now == visible_ && strokes.shares_with(strokes_)) return false;
    if (now.empty() && visible_.empty()) return false;
    visible_ = std::move(now);
    strokes_ = strokes;
    if (visible_.empty()) return false;

    if (!surface_) {
        const CanvasSize size = canvas_size(screen_width, screen_height);
        auto surface = std::make_unique<Surface>();
        surface->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width), static_cast<int>(size.height));
        if (cairo_surface_status(surface->surface) != CAIRO_STATUS_SUCCESS)
            return std::unexpected(Error::make(Error::Code::invalid_annotation_canvas));
        surface->cr = cairo_create(surface->surface);
        if (cairo_status(surface->cr) != CAIRO_STATUS_SUCCESS)
            return std::unexpected(Error::make(Error::Code::invalid_annotation_canvas));
        surface_ = std::move(surface);
        size_ = size;
        pixels_.assign(std::size_t{size.width} * size.height * 4, 0);
    }
    cairo_t* cr = surface_->cr;
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    for (const Visible& v : visible_) {
        const core::InkStroke& stroke = (*strokes_)[v.stroke];
        cairo_set_source_rgba(cr, stroke.color[0] / 255.0, stroke.color[1] / 255.0, stroke.color[2] / 255.0, v.alpha / 255.0);
        draw_stroke(cr, stroke, v.points, size_, stroke_width(stroke.tool, size_));
    }
    cairo_surface_flush(surface_->surface);
    // Cairo keeps premultiplied ARGB in native 32-bit words.
    const unsigned char* data = cairo_image_surface_get_data(surface_->surface);
    const int stride = cairo_image_surface_get_stride(surface_->surface);
    for (std::uint32_t y = 0; y < size_.height; ++y)
        for (std::uint32_t x = 0; x < size_.width; ++x) {
            std::uint32_t word;
            std::memcpy(&word, data + static_cast<std::ptrdiff_t>(y) * stride + std::ptrdiff_t{x} * 4, 4);
            std::uint8_t* out = &pixels_[(std::size_t{y} * size_.width + x) * 4];
            out[0] = static_cast<std::uint8_t>(word >> 16);
            out[1] = static_cast<std::uint8_t>(word >> 8);
            out[2] = static_cast<std::uint8_t>(word);
            out[3] = static_cast<std::uint8_t>(word >> 24);
        }
    return true;
}

}  // namespace orvo::render::ink
