#include "orvo_ui/onboarding/live.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/toolkit/style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvo::ui::onboarding::live {

LiveGuide LiveGuide::make(const capture::Devices& devices) {
    LiveGuide guide;
    guide.steps.push_back(kPointer);
    if (devices.typing_zoom) guide.steps.push_back(kTypingZoom);
    if (devices.camera) guide.steps.push_back(kCamera);
    if (devices.microphone) guide.steps.push_back(kMicrophone);
    if (devices.system_audio) guide.steps.push_back(kSystemAudio);
    if (devices.live_ink) guide.steps.push_back(kDrawing);
    guide.steps.push_back(kPause);
    guide.steps.push_back(kStop);
    return guide;
}

std::string LiveGuide::position() const { return fmt::format("{} / {}", current + 1, steps.size()); }

std::string LiveGuide::hint(const tk::Context& ctx) const { return shortcuts::ink_text(ctx, steps.at(current)); }

namespace {

// A label that accessibility reads under its text.
void text(tk::Ui& ui, const std::string& s, const tk::FontId& font, tk::Color32 color) {
    const tk::Response r = tk::label(ui, s, font, color);
    ui.ctx().record_access({r.id, tk::AccessRole::Other, s, false, std::nullopt, "", r.rect.min, r.rect.max});
}

}  // namespace

bool show(const LiveGuide& guide, tk::Ui& ui, float height, std::optional<tk::Rect>* shortened) {
    bool next = false;
    const tk::FontId body = ui.style().font(tk::kBody);
    const float top = ui.next_position().y;
    ui.horizontal([&](tk::Ui& row) {
        text(row, std::string(kTitle.get()), body, row.visuals().widgets.active.fg_stroke.color);
        text(row, guide.position(), body, row.visuals().weak_text());
        if (!guide.on_last()) {
            tk::Ui right = row.child_at(row.next_position(), row.available_width(), tk::Layout::RightToLeft, false,
                                        row.style().spacing.interact_size.y);
            tk::Button small;
            small.content = {tk::Atom::of_text(std::string(kNext.get()), body)};
            small.min_size = {0, 0};
            const tk::Response r = tk::button(right, std::move(small));
            right.ctx().record_access({r.id, tk::AccessRole::Button, std::string(kNext.get()), false, std::nullopt, "",
                                       r.rect.min, r.rect.max, right.enabled()});
            next = r.clicked;
            row.take(right);
        }
    });
    // The lines that fit below the title row, one at least.
    const std::string hint = guide.hint(ui.ctx());
    const float room = height - (ui.next_position().y - top);
    const float line = ui.ctx().font_line_size(body) + ui.spacing().item_spacing.y;
    const std::size_t fit = std::isfinite(room) ? std::size_t(std::max(1.0f, std::floor((room + ui.spacing().item_spacing.y) / line)))
                                                : SIZE_MAX;
    const bool cut = design::wrapped_lines(ui, hint, body, ui.available_width()).size() > fit;
    const tk::Rect area = design::wrapped_text(ui, hint, body, std::nullopt, fit);
    if (shortened) *shortened = cut ? std::optional(area) : std::nullopt;
    return next;
}

}  // namespace orvo::ui::onboarding::live
