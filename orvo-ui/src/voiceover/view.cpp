#include "orvo_ui/voiceover/view.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/spinner.hpp"
#include "orvo_ui/toolkit/style.hpp"

#include <imgui.h>

#include <algorithm>

namespace orvo::ui::voiceover {

namespace {

constexpr float kSlot = 18;
constexpr float kSpinner = 16;
constexpr float kBarHeight = 4;

// A label that accessibility reads under its text.
void text(tk::Ui& ui, const std::string& s, const tk::FontId& font, tk::Color32 color) {
    const tk::Response r = tk::label(ui, s, font, color);
    ui.ctx().record_access({r.id, tk::AccessRole::Other, s, false, std::nullopt, "", r.rect.min, r.rect.max});
}

tk::Response reported_button(tk::Ui& ui, tk::Button b, const std::string& name) {
    const tk::Response r = tk::button(ui, std::move(b));
    ui.ctx().record_access(
        {r.id, tk::AccessRole::Button, name, false, std::nullopt, "", r.rect.min, r.rect.max, r.enabled});
    return r;
}

}  // namespace

bool transport(tk::Ui& ui, Take& take, Tick playhead) {
    const bool recording = take.recording();
    bool cancel = false;
    bool finish = false;
    const tk::Visuals& v = ui.visuals();
    float row_width = 0;
    ui.horizontal_wrapped([&](tk::Ui& row) {
        if (!recording) {
            const tk::Rect slot = row.allocate({kSpinner, kSpinner});
            design::paint_spinner(row.painter(), row.ctx().time(), slot.center(), kSpinner, v.text_color());
            row.ctx().request_repaint();
            text(row, std::string((take.stopping() ? kAdding : kPreparing).get()), row.style().font(tk::kBody),
                 v.text_color());
        } else {
            const tk::Rect slot = row.allocate({kSlot, kSlot});
            design::Icon{kRecordGlyph}.paint(row, slot.center(), kSlot, kRecordColor);
            text(row, std::string(kRecording.get()), row.style().font(tk::kBody), v.widgets.active.fg_stroke.color);
        }
        text(row, readout(playhead, take.end()), row.style().font(tk::kMono), v.text_color());
        tk::Button done = design::Icon{kFinishGlyph}.button(std::string(kFinish.get()));
        done.enabled = recording;
        finish = reported_button(row, std::move(done), std::string(kFinish.get())).clicked;
        tk::Button no;
        no.content = {tk::Atom::of_text(std::string(input::kCancel.get()), {})};
        cancel = reported_button(row, std::move(no), std::string(input::kCancel.get())).clicked;
        row_width = row.min_rect().width();
    });
    if (recording && shortcuts::key(ui.ctx(), tk::Key::Space, false)) finish = true;
    if (ui.ctx().consume_key(0, tk::Key::Escape)) cancel = true;
    if (finish && recording) take.finish();

    const tk::Rect bar = ui.allocate({std::max(row_width, ui.available_width()), kBarHeight});
    const float fill = progress(playhead, take.start(), take.end());
    ImDrawList* list = ui.painter();
    list->AddRectFilled({bar.min.x, bar.min.y}, {bar.max.x, bar.max.y}, v.extreme_bg_color.packed(), kBarHeight / 2);
    if (fill > 0) {
        list->AddRectFilled({bar.min.x, bar.min.y}, {bar.min.x + bar.width() * fill, bar.max.y},
                            v.selection.bg_fill.packed(), kBarHeight / 2);
    }
    return cancel;
}

tk::Rect preview_rect(const tk::Rect& area, std::pair<std::uint32_t, std::uint32_t> canvas) {
    if (canvas.first == 0 || canvas.second == 0) return {area.center(), area.center()};
    const float scale = std::max(0.0f, std::min(area.width() / float(canvas.first), area.height() / float(canvas.second)));
    const tk::Vec2 size{float(canvas.first) * scale, float(canvas.second) * scale};
    const tk::Vec2 c = area.center();
    return {{c.x - size.x / 2, c.y - size.y / 2}, {c.x + size.x / 2, c.y + size.y / 2}};
}

}  // namespace orvo::ui::voiceover
