#include "stroke_shape.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::ink_helper {

Point shape_corner(Point s, Point e, bool constrained, double width, double height) {
    if (!constrained) return e;
    const bool left = e.x < s.x || (e.x == s.x && s.x > width / 2);
    const bool up = e.y < s.y || (e.y == s.y && s.y > height / 2);
    const double room_x = left ? s.x : width - s.x;
    const double room_y = up ? s.y : height - s.y;
    const double side = std::min({std::max(std::abs(e.x - s.x), std::abs(e.y - s.y)), room_x, room_y});
    return {left ? s.x - side : s.x + side, up ? s.y - side : s.y + side};
}

StrokeFigure figure_of(const Stroke& stroke, double W, double H) {
    StrokeFigure f;
    const bool marker = stroke.tool == Tool::marker;
    f.line_width = std::min(W, H) * (marker ? 0.035 : 0.006);
    f.alpha = marker ? 100.0 / 255.0 : 1.0;
    auto at = [&](const Sample& s) { return Point{s.x * W, s.y * H}; };
    const Point first = at(stroke.points.front());
    const Point last = at(stroke.points.back());
    const Dot dot{first, f.line_width};

    switch (stroke.tool) {
        case Tool::pen:
        case Tool::marker: {
            if (stroke.points.size() < 2) break;
            Polylines p;
            p.lines.emplace_back();
            for (const Sample& s : stroke.points) p.lines.back().push_back(at(s));
            f.shape = std::move(p);
            return f;
        }
        case Tool::line:
            if (last.x == first.x && last.y == first.y) break;
            f.shape = Polylines{{{first, last}}};
            return f;
        case Tool::arrow: {
            const Point d{last.x - first.x, last.y - first.y};
            const double len = std::hypot(d.x, d.y);
            if (!(len > 0.01)) break;
            const double h = std::min(0.42 * len, 4.5 * f.line_width);
            const Point b{d.x * h / len, d.y * h / len};
            const Point base{last.x - b.x, last.y - b.y};
            f.shape = Polylines{{{first, last},
                                 {{base.x - 0.6 * b.y, base.y + 0.6 * b.x}, last, {base.x + 0.6 * b.y, base.y - 0.6 * b.x}}}};
            return f;
        }
        case Tool::roundedRectangle:
        case Tool::oval: {
            const Point c = shape_corner(first, last, stroke.points.back().constrained, W, H);
            const Box box{std::min(first.x, c.x), std::min(first.y, c.y), std::abs(c.x - first.x), std::abs(c.y - first.y)};
            const double smaller = std::min(box.width, box.height);
            if (!(smaller > 0.01)) break;
            if (stroke.tool == Tool::oval) {
                f.shape = Ellipse{box};
            } else {
                f.shape = RoundedBox{box, 0.2 * smaller};
            }
            return f;
        }
    }
    f.shape = dot;
    return f;
}

}  // namespace orvo::ink_helper
