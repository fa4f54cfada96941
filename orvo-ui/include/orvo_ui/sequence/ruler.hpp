#pragma once
// The sequence view's first row: the "Tracks" header cell and the time ruler
// with labels at round steps, the guide-step dots, scrubbing and step picking.

#include "orvo_ui/sequence/view.hpp"

#include <functional>
#include <string>
#include <vector>

namespace orvo::ui::sequence {

// The label step in seconds for a ruler `width` points wide over `span`
// seconds with labels `label_width` wide: the first of K, 2K, 5K, 10K (K a
// power of ten) that is at least the span over the labels that fit.
double ruler_step(double span, float width, float label_width);

// What the ruler draws over its visible fractions lo .. hi (0..1) of its
// width: the times (seconds) of the labelled steps and of the quarter-step
// ticks; the end label is always drawn. `text_width` measures a label.
struct RulerMarks {
    double step = 0;
    std::vector<double> labels;
    std::vector<double> minor;
};
RulerMarks ruler_marks(Tick span, float left, float width, double lo, double hi,
                       const std::function<float(const std::string&)>& text_width);

// Draws the ruler row; the y of its bottom.
float ruler(tk::Ui& ui, Tick span, const clip::Clip& clip, Pending& pending);

}  // namespace orvo::ui::sequence
