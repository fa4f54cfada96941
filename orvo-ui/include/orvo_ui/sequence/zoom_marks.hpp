#pragma once
// What the zoom row paints over its background: the zoom curve, a polyline
// per placed scene, and the keyframe dots. At low zoom thousands of dots
// overlap in a band with the curve running through it. ImGui fills a dot
// with a solid inner polygon and an antialiased rim half a fringe to each
// side of its outline; where the curve and the dots have one opaque colour,
// a pixel whose centre a dot's solid part covers ends in that colour,
// whatever else of the row is drawn on it, so the triangles of rims and
// curve that lie over such pixels only are left out.

#include "orvo_ui/timeline/kept_paint.hpp"

#include <imgui.h>

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace orvo::ui::sequence::zoom_marks {

constexpr float kRadius = 4;
constexpr float kCurveWidth = 1.3f;

// A dot at (from, y), or a run of dots of one height from `from` to `to`
// painted as one capsule.
struct Shape {
    float y = 0, from = 0, to = 0;
};

// Fills one shape whole, as ImGui fills it: a 10-sided polygon (within a
// fifth of a pixel of the circle), or two half polygons joined.
void fill(ImDrawList* list, const Shape& shape, ImU32 colour);

// The row's marks in the order they are painted.
class Marks {
public:
    void curve(std::span<const ImVec2> points);
    void shape(const Shape& s);
    const std::vector<Shape>& shapes() const { return shapes_; }

    // Paints the curves (kCurveWidth wide) and the shapes in their order.
    // With one opaque colour for both and ImGui's antialiased fill, the
    // triangles of curves and rims whose pixels (at `scale` pixels a point)
    // all have their centres in a shape's solid part are left out.
    void paint(ImDrawList* list, ImU32 curve_colour, ImU32 dot_colour, ImVec2 scale) const;

    bool operator==(const Marks& other) const;

private:
    struct Item {
        bool curve;
        std::size_t first, count;  // points of a curve, or the shape's index
    };
    std::vector<ImVec2> points_;
    std::vector<Shape> shapes_;
    std::vector<Item> order_;
};

// What Marks::paint added to a draw list, with what it depends on.
struct Painted {
    Marks marks;
    ImU32 curve_colour = 0, dot_colour = 0;
    ImVec2 scale;
    timeline::KeptVertices added;
};

// Marks::paint; when `kept` is what an earlier call with equal marks,
// colours and scale added to a list with the same drawing settings, its
// vertices and indices are added again instead (a standing or playing frame
// paints the same row). Gives what was added, for the next call; none when
// the paint spread over more than one draw command.
std::shared_ptr<const Painted> paint_again(ImDrawList* list, const Marks& marks, ImU32 curve_colour, ImU32 dot_colour, ImVec2 scale,
                                           const std::shared_ptr<const Painted>& kept);

}  // namespace orvo::ui::sequence::zoom_marks
