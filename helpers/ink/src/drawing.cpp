#include "drawing.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::ink_helper {

namespace {

constexpr std::array<std::string_view, 6> kToolTexts{"pen", "marker", "arrow", "rounded_rectangle", "oval", "line"};

double clamp_fraction(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

bool is_shape(Tool tool) { return tool == Tool::roundedRectangle || tool == Tool::oval; }

}  // namespace

std::string_view tool_text(Tool tool) { return kToolTexts[static_cast<std::size_t>(tool)]; }

std::optional<Tool> tool_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kToolTexts.size(); ++i) {
        if (kToolTexts[i] == text) return kTools[i];
    }
    return std::nullopt;
}

Toolbar toolbar_for(double width, double height) {
    Toolbar t;
    t.columns = width >= 246 ? 10 : 5;
    t.rows = (kSlotCount + t.columns - 1) / t.columns;
    t.slot_width = std::min({32.0, (width - 6) / t.columns, height / (t.rows + 2)});
    if (std::isnan(t.slot_width) || t.slot_width < 12) return t;
    t.box.width = t.columns * t.slot_width + 2;
    t.box.height = t.rows * t.slot_width + 2;
    t.box.x = (width - t.box.width) / 2;
    t.box.y = std::min(t.slot_width / 3, 10.0);
    return t;
}

Box Toolbar::cell(int slot) const {
    const int column = slot % columns;
    const int row = slot / columns;
    return {box.x + 2 + column * slot_width, box.y + 3 + row * slot_width, slot_width - 4, slot_width - 4};
}

ToolbarHit hit_toolbar(const Toolbar& t, Point p) {
    ToolbarHit hit;
    if (!t.box.contains(p)) return hit;
    hit.inside = true;
    const double column = std::trunc((p.x - t.box.x - 1) / t.slot_width);
    const double row = std::trunc((p.y - t.box.y - 1) / t.slot_width);
    if (column < t.columns && row < t.rows) {
        // A press in the first point still counts as column or row 0 (truncation toward zero).
        hit.slot = static_cast<int>(row) * t.columns + static_cast<int>(column);
    }
    return hit;
}

double fade_opacity(const Stroke& stroke, std::int64_t now, std::int64_t fade_ns) {
    double t = fade_ns > 0 ? static_cast<double>(now - stroke.end) / static_cast<double>(fade_ns) : 1.0;
    if (std::isnan(t)) t = 0;
    t = std::clamp(t, 0.0, 1.0);
    return 1 - t * t * (3 - 2 * t);
}

Tool Canvas::effective_tool(std::uint64_t flags) const {
    if (held(keys_.arrow, flags)) return Tool::arrow;
    if (held(keys_.marker, flags) && !is_shape(tool_)) return Tool::marker;
    return tool_;
}

Sample Canvas::sample(Point p, Tool tool, std::uint64_t flags, std::int64_t now) const {
    Sample s;
    s.at = now;
    s.x = clamp_fraction(width_ >= 1 ? p.x / width_ : p.x);
    s.y = clamp_fraction(height_ >= 1 ? p.y / height_ : p.y);
    s.constrained = is_shape(tool) && held(keys_.marker, flags);
    return s;
}

void Canvas::append(const Sample& sample, Stroke& stroke) {
    const Sample& last = stroke.points.back();
    if (last.x == sample.x && last.y == sample.y && last.constrained == sample.constrained) return;
    if (samples_ > kMaxSamples - 1) {
        limited_ = true;
        return;
    }
    stroke.points.push_back(sample);
    ++samples_;
}

void Canvas::press(Point p, std::uint64_t flags, std::int64_t now) {
    if (!held_) return;
    const ToolbarHit hit = hit_toolbar(toolbar(), p);
    if (hit.inside) {
        if (hit.slot) {
            if (*hit.slot <= 5) {
                tool_ = kTools[static_cast<std::size_t>(*hit.slot)];
            } else {
                color_ = *hit.slot - 6;
            }
        }
        return;
    }
    if (count_ > kMaxStrokes - 1 || samples_ > kMaxSamples - 1) {
        limited_ = true;
        return;
    }
    Stroke stroke;
    stroke.tool = effective_tool(flags);
    stroke.color = kColors[static_cast<std::size_t>(color_)];
    stroke.points.push_back(sample(p, stroke.tool, flags, now));
    strokes_.push_back(std::move(stroke));
    current_ = strokes_.size() - 1;
    ++count_;
    ++samples_;
}

void Canvas::drag(Point p, std::uint64_t flags, std::int64_t now) {
    if (!held_ || !current_) return;
    Stroke& stroke = strokes_[*current_];
    append(sample(p, stroke.tool, flags, now), stroke);
}

void Canvas::release(Point p, std::uint64_t flags, std::int64_t now) {
    drag(p, flags, now);
    current_.reset();
}

std::vector<Stroke> Canvas::end_drawing(std::int64_t now) {
    std::vector<Stroke> done = std::move(strokes_);
    strokes_.clear();
    current_.reset();
    held_ = false;
    for (Stroke& s : done) s.end = std::max(now, s.points.back().at + 1);
    if (fade_ns_ > 0) fading_.insert(fading_.end(), done.begin(), done.end());
    return done;
}

void Canvas::refresh_constraint(bool marker_held, std::int64_t now) {
    if (!held_ || !current_) return;
    Stroke& stroke = strokes_[*current_];
    if (!is_shape(stroke.tool) || stroke.points.empty()) return;
    const Sample& last = stroke.points.back();
    if (last.constrained == marker_held) return;
    append(Sample{now, last.x, last.y, marker_held}, stroke);
}

bool Canvas::expire(std::int64_t now) {
    if (fading_.empty()) return false;
    std::erase_if(fading_, [&](const Stroke& s) { return now - s.end >= fade_ns_; });
    return true;
}

}  // namespace orvo::ink_helper
