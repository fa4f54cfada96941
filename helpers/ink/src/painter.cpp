#include "painter.hpp"

#include "stroke_shape.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace orvo::ink_helper {

namespace {

void rounded_box(cairo_t* cr, const Box& b, double r) {
    r = std::min({r, b.width / 2, b.height / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, b.x + b.width - r, b.y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, b.x + b.width - r, b.y + b.height - r, r, 0, M_PI / 2);
    cairo_arc(cr, b.x + r, b.y + b.height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, b.x + r, b.y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void ellipse(cairo_t* cr, const Box& b) {
    cairo_save(cr);
    cairo_translate(cr, b.x + b.width / 2, b.y + b.height / 2);
    cairo_scale(cr, b.width / 2, b.height / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

void draw_stroke(cairo_t* cr, const Stroke& stroke, double opacity, double W, double H, bool blended) {
    const StrokeFigure f = figure_of(stroke, W, H);
    const double alpha = blended ? opacity * f.alpha : 1.0;
    cairo_set_source_rgba(cr, stroke.color[0] / 255.0, stroke.color[1] / 255.0, stroke.color[2] / 255.0, alpha);
    cairo_set_line_width(cr, f.line_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_new_path(cr);
    if (const auto* d = std::get_if<Dot>(&f.shape)) {
        cairo_arc(cr, d->center.x, d->center.y, d->diameter / 2, 0, 2 * M_PI);
        cairo_fill(cr);
        return;
    }
    if (const auto* p = std::get_if<Polylines>(&f.shape)) {
        for (const auto& line : p->lines) {
            cairo_move_to(cr, line.front().x, line.front().y);
            for (std::size_t i = 1; i < line.size(); ++i) cairo_line_to(cr, line[i].x, line[i].y);
        }
    } else if (const auto* r = std::get_if<RoundedBox>(&f.shape)) {
        rounded_box(cr, r->box, r->radius);
    } else if (const auto* e = std::get_if<Ellipse>(&f.shape)) {
        ellipse(cr, e->box);
    }
    cairo_stroke(cr);
}

// The tool pictograms, white, in a square of side s at (x, y).
void pictogram(cairo_t* cr, Tool tool, double x, double y, double s) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, s, s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 0.09);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_new_path(cr);
    switch (tool) {
        case Tool::pen:  // a pencil leaning right, its point at the bottom left
            cairo_move_to(cr, 0.12, 0.88);
            cairo_line_to(cr, 0.2, 0.62);
            cairo_line_to(cr, 0.7, 0.12);
            cairo_line_to(cr, 0.88, 0.3);
            cairo_line_to(cr, 0.38, 0.8);
            cairo_close_path(cr);
            cairo_move_to(cr, 0.6, 0.22);
            cairo_line_to(cr, 0.78, 0.4);
            cairo_stroke(cr);
            break;
        case Tool::marker:  // a broad chisel tip over a line
            cairo_move_to(cr, 0.25, 0.62);
            cairo_line_to(cr, 0.62, 0.12);
            cairo_line_to(cr, 0.88, 0.34);
            cairo_line_to(cr, 0.45, 0.78);
            cairo_close_path(cr);
            cairo_fill_preserve(cr);
            cairo_stroke(cr);
            cairo_move_to(cr, 0.12, 0.9);
            cairo_line_to(cr, 0.6, 0.9);
            cairo_stroke(cr);
            break;
        case Tool::arrow:  // up and to the right
            cairo_move_to(cr, 0.18, 0.82);
            cairo_line_to(cr, 0.82, 0.18);
            cairo_move_to(cr, 0.4, 0.18);
            cairo_line_to(cr, 0.82, 0.18);
            cairo_line_to(cr, 0.82, 0.6);
            cairo_stroke(cr);
            break;
        case Tool::roundedRectangle:
            rounded_box(cr, {0.1, 0.22, 0.8, 0.56}, 0.1);
            cairo_stroke(cr);
            break;
        case Tool::oval:
            ellipse(cr, {0.1, 0.22, 0.8, 0.56});
            cairo_stroke(cr);
            break;
        case Tool::line:
            cairo_move_to(cr, 0.18, 0.82);
            cairo_line_to(cr, 0.82, 0.18);
            cairo_stroke(cr);
            break;
    }
    cairo_restore(cr);
}

void draw_toolbar(cairo_t* cr, const Canvas& canvas) {
    const Toolbar t = canvas.toolbar();
    if (t.box.empty()) return;
    cairo_new_path(cr);
    rounded_box(cr, t.box, 9);
    cairo_set_source_rgba(cr, 0.12, 0.12, 0.12, 0.95);
    cairo_fill(cr);
    const double inset = 0.15 * t.slot_width;
    for (int i = 0; i < kSlotCount; ++i) {
        const Box cell = t.cell(i);
        const Box inner{cell.x + inset, cell.y + inset, cell.width - 2 * inset, cell.height - 2 * inset};
        if (i <= 5) {
            const Tool tool = kTools[static_cast<std::size_t>(i)];
            if (tool == canvas.tool()) {
                cairo_new_path(cr);
                rounded_box(cr, cell, 5);
                cairo_set_source_rgba(cr, 0.4, 0.4, 0.4, 1);
                cairo_fill(cr);
            }
            const double side = std::min(inner.width, inner.height);
            if (side > 0) {
                pictogram(cr, tool, inner.x + (inner.width - side) / 2, inner.y + (inner.height - side) / 2, side);
            }
        } else {
            const Rgb& c = kColors[static_cast<std::size_t>(i - 6)];
            cairo_new_path(cr);
            ellipse(cr, inner);
            cairo_set_source_rgba(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1);
            cairo_fill_preserve(cr);
            if (i - 6 == canvas.color()) {
                cairo_set_source_rgba(cr, 1, 1, 1, 1);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
            }
            cairo_new_path(cr);
        }
    }
}

}  // namespace

void paint_canvas(cairo_t* cr, const Canvas& canvas, std::int64_t now, bool blended) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Opaque drawing has no edge pixels to blend: they would show dark against the screen.
    cairo_set_antialias(cr, blended ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    const double W = canvas.width(), H = canvas.height();
    for (const Stroke& s : canvas.fading()) {
        const double opacity = fade_opacity(s, now, canvas.fade_ns());
        if (opacity > 0) draw_stroke(cr, s, opacity, W, H, blended);
    }
    if (!canvas.drawing()) return;
    for (const Stroke& s : canvas.strokes()) draw_stroke(cr, s, 1, W, H, blended);
    draw_toolbar(cr, canvas);
}

}  // namespace orvo::ink_helper
