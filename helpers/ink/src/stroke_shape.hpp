#pragma once
// The figure one stroke makes on a view of a given size: its line width and
// paint alpha, and the outline as polylines, a rounded rectangle or an oval,
// or a dot when the stroke has no extent.

#include "drawing.hpp"

#include <variant>
#include <vector>

namespace orvo::ink_helper {

struct Dot {
    Point center;
    double diameter = 0;
};
// Open polylines, each stroked with round caps and joins.
struct Polylines {
    std::vector<std::vector<Point>> lines;
};
struct RoundedBox {
    Box box;
    double radius = 0;
};
struct Ellipse {
    Box box;
};

struct StrokeFigure {
    double line_width = 0;
    double alpha = 1;  // the paint's alpha at full opacity
    std::variant<Dot, Polylines, RoundedBox, Ellipse> shape;
};

StrokeFigure figure_of(const Stroke& stroke, double width, double height);

// The far corner of a shape stroke from its first point s to its last e:
// e itself, or for a constrained shape the corner of a square toward the
// drag (toward the view's centre when the drag has not moved along an axis),
// as large as the drag and the room to the view's edges allow.
Point shape_corner(Point s, Point e, bool constrained, double width, double height);

}  // namespace orvo::ink_helper
