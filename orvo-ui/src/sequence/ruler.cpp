#include "orvo_ui/sequence/ruler.hpp"

#include "orvo_ui/design/install.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/timeline/time_text.hpp"
#include "orvo_i18n/text.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace orvo::ui::sequence {

namespace {

constexpr Text kTracks{"Доріжки", "Tracks"};
constexpr float kHeight = 22;

// A count of steps, limited to 0 .. 2^32 - 1 (a NaN gives 0).
double count(double v) { return v >= 0 ? std::min(v, 4294967295.0) : 0.0; }

}  // namespace

double ruler_step(double span, float width, float label_width) {
    const double fit = std::floor(double(width) / (1.5 * double(label_width) + 10));
    const double least = span / std::max(fit, 1.0);
    if (!(least > 0) || !std::isfinite(least)) return 0;
    const double k = std::pow(10.0, std::floor(std::log10(least)));
    for (const double step : {k, 2 * k, 5 * k})
        if (step >= least) return step;
    return 10 * k;
}

RulerMarks ruler_marks(Tick span, float left, float width, double lo, double hi,
                       const std::function<float(const std::string&)>& text_width) {
    RulerMarks marks;
    const float w = text_width(timeline::time_text(span));
    const double span_s = span.to_seconds();
    marks.step = ruler_step(span_s, width, w);
    const double step = marks.step;
    if (!(step > 0)) return marks;
    const timeline::TimeAxis axis{left, std::max(width, 1.0f), span};
    const double last = count(std::floor(span_s / step));
    const double i0 = count(std::floor(lo * span_s / step));
    const double hi_steps = count(std::ceil(hi * span_s / step));
    const double i1 = std::min(last, hi_steps);
    const double j_end = std::min(4 * hi_steps + 1, 4 * (last + 1));
    for (double j = std::max(4 * i0, 1.0); j < j_end && j * step / 4 < span_s; ++j)
        if (std::fmod(j, 4) != 0) marks.minor.push_back(j * step / 4);
    const float end_left = left + width - w;
    for (double k = i0; k <= i1; ++k) {
        const double t = k * step;
        const float x = axis.x_at(Tick::from_seconds(t));
        const float tw = text_width(timeline::time_text(Tick::from_seconds(t)));
        const float right_end = k == 0 ? x + tw : x + tw / 2;
        if (right_end + 8 < end_left) marks.labels.push_back(t);
    }
    return marks;
}

float ruler(tk::Ui& ui, Tick span, const clip::Clip& clip, Pending& pending) {
    const tk::Visuals& vis = ui.visuals();
    float bottom = 0;
    ui.horizontal([&](tk::Ui& row) {
        const tk::Rect cell = row.allocate({timeline::kHeaderWidth, kHeight});
        const tk::FontId heading{12, design::kInterSemiBold};
        const std::string title(kTracks.get());
        const tk::Vec2 title_size = row.text_size(title, heading);
        tk::note_if_cut(row, {{cell.min.x, cell.min.y}, {cell.min.x + title_size.x, cell.max.y}}, title);
        if (title_size.x > cell.width() + 0.5f) row.ctx().note_cut_text(title);
        row.painter()->AddText(row.font(heading), row.ctx().font_line_size(heading),
                               {cell.min.x, cell.center().y - title_size.y / 2}, vis.text_color().packed(), title.c_str(),
                               title.c_str() + title.size());

        const tk::Rect r = row.allocate({std::max(row.available_width(), 1.0f), kHeight});
        const tk::Response resp = tk::interact(row, tk::id_of("sequence-ruler"), r, tk::Sense::ClickAndDrag);
        bottom = r.max.y;
        const timeline::TimeAxis axis{r.min.x, std::max(r.width(), 1.0f), span};
        ImDrawList* list = row.painter();
        const tk::FontId mono{12, tk::kMonospace};
        const tk::Color32 weak = vis.weak_text();
        auto text_at = [&](const std::string& text, float x, float anchor) {
            const tk::Vec2 s = row.text_size(text, mono);
            list->AddText(row.font(mono), row.ctx().font_line_size(mono), {x - s.x * anchor, r.min.y}, weak.packed(),
                          text.c_str(), text.c_str() + text.size());
            return s.x;
        };
        const std::string end_text = timeline::time_text(span);
        const tk::Rect clip_r = row.clip_rect();
        const double lo = std::clamp(double((clip_r.min.x - r.min.x) / r.width()), 0.0, 1.0);
        const double hi = std::clamp(double((clip_r.max.x - r.min.x) / r.width()), 0.0, 1.0);
        const RulerMarks marks =
            ruler_marks(span, r.min.x, r.width(), lo, hi, [&](const std::string& text) { return row.text_size(text, mono).x; });
        const tk::Color32 minor = vis.widgets.noninteractive.bg_stroke.color;
        for (const double t : marks.minor) {
            const float x = axis.x_at(Tick::from_seconds(t));
            list->AddLine({x, r.max.y - 3}, {x, r.max.y}, minor.packed(), 1);
        }
        for (const double t : marks.labels) {
            const float x = axis.x_at(Tick::from_seconds(t));
            text_at(timeline::time_text(Tick::from_seconds(t)), x, t == 0 ? 0.0f : 0.5f);
            list->AddLine({x, r.max.y - 5}, {x, r.max.y}, weak.packed(), 1);
        }
        text_at(end_text, r.max.x, 1.0f);
        list->AddLine({r.max.x - 0.5f, r.max.y - 5}, {r.max.x - 0.5f, r.max.y}, weak.packed(), 1);

        const core::Manifest& m = clip.project.manifest;
        const auto order = m.guide_order();
        const tk::Color32 accent = vis.selection.stroke.color;
        for (const core::GuideEntry& e : order) list->AddCircleFilled({axis.x_at(e.output), r.max.y - 3}, 3, accent.packed(), 12);

        const bool clicked = resp.clicked && !resp.keyboard_activated;
        if ((clicked || resp.dragged || resp.drag_started) && resp.interact_pointer)
            pending.seek = axis.pointer_time(resp.interact_pointer->x);
        if (clicked && resp.interact_pointer && resp.interact_pointer->y >= r.max.y - 9) {
            const float px = resp.interact_pointer->x;
            const core::GuideEntry* nearest = nullptr;
            float best = 0;
            for (const core::GuideEntry& e : order) {
                const float d = std::abs(axis.x_at(e.output) - px);
                if (nearest == nullptr || d < best) {
                    nearest = &e;
                    best = d;
                }
            }
            if (nearest != nullptr && best <= 6) {
                pending.selected_step = m.steps[nearest->index].at;
                pending.seek = nearest->output;
                pending.section = inspector::Section::Steps;
            }
        }
    });
    return bottom;
}

}  // namespace orvo::ui::sequence
