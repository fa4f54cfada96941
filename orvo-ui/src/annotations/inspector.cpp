#include "orvo_ui/annotations/annotations.hpp"

#include "delete_button.hpp"

#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/design/titles.hpp"
#include "orvo_ui/timeline/time_text.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>

namespace orvo::ui::annotations {

namespace {

constexpr Text kNone{"У цьому записі немає анотацій.", "This recording has no annotations."};
constexpr Text kField{"Анотація запису", "Recorded annotation"};
constexpr Text kChoose{"Виберіть анотацію", "Select an annotation"};
constexpr Text kTiming{"Час на доріжці", "Timing"};
constexpr Text kSourceIn{"Вхід у джерелі", "Source in"};
constexpr Text kSourceOut{"Вихід у джерелі", "Source out"};

std::string entry(const core::InkStroke& s) { return fmt::format("{} · {}", tool_label(s), timeline::time_text(start_of(s))); }

void time_row(tk::Ui& ui, const Text& caption, Tick t) {
    ui.horizontal([&](tk::Ui& row) {
        const tk::Response name = tk::label(row, std::string(caption.get()));
        const tk::Response value = tk::label(row, timeline::time_text(t), row.style().font(tk::kMono));
        row.ctx().record_access({value.id, tk::AccessRole::Other, std::string(caption.get()), false, std::nullopt,
                                 timeline::time_text(t), name.rect.min, value.rect.max});
    });
}

}  // namespace

std::optional<Tick> pick_target(const core::Manifest& m, const core::InkStroke& stroke) {
    const core::Trim window = m.trim.value_or(core::Trim{Tick::zero(), m.duration});
    const Tick start = start_of(stroke);
    auto kept = m.kept_spans_in(window.start, window.end);
    while (const auto part = kept.next()) {
        const Tick a = start.max(part->range.start), b = stroke.end.min(part->range.end);
        if (a < b) return (release_of(stroke).min(b) - Tick{1}).max(a);
    }
    return std::nullopt;
}

clip::Result inspector(tk::Ui& ui, clip::Clip& clip, bool& playing) {
    const std::vector<core::InkStroke>& strokes = clip.project.manifest.ink.get();
    if (strokes.empty()) {
        const tk::Response r = tk::label(ui, std::string(kNone.get()), std::nullopt, ui.visuals().weak_text());
        ui.ctx().record_access({r.id, tk::AccessRole::Other, std::string(kNone.get()), false, std::nullopt, "", r.rect.min, r.rect.max});
        return {};
    }

    std::optional<std::size_t> chosen = clip.selected_annotation;
    std::string face;
    const tk::Response field = design::select_field(ui, kField, [&](tk::Ui& u, tk::ComboBox& combo) {
        combo.selected_text = chosen && *chosen < strokes.size() ? entry(strokes[*chosen]) : std::string(kChoose.get());
        face = combo.selected_text;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            for (std::size_t i = 0; i < strokes.size(); ++i) {
                tk::Button b;
                const std::string text = entry(strokes[i]);
                b.content = {tk::Atom::of_text(text, {})};
                b.selected = chosen == i;
                b.frame_when_inactive = false;
                b.left_align = true;
                b.id_salt = fmt::format("annotation/{}", i);
                const tk::Response r = tk::button(popup, b);
                popup.ctx().record_access({r.id, tk::AccessRole::Button, text, chosen == i, std::nullopt, "", r.rect.min, r.rect.max});
                if (r.clicked) {
                    chosen = i;
                    ImGui::CloseCurrentPopup();
                }
            }
        });
    });
    ui.ctx().record_access({field.id, tk::AccessRole::Button, std::string(kField.get()), false, std::nullopt, face, field.rect.min,
                            field.rect.max});
    if (chosen && chosen != clip.selected_annotation && *chosen < strokes.size()) {
        if (const auto target = pick_target(clip.project.manifest, strokes[*chosen])) clip.seek(*target);
        clip.selected_annotation = chosen;
        playing = false;
    }

    const std::optional<std::size_t> selected = clip.selected_annotation;
    if (selected && *selected < strokes.size()) {
        const core::InkStroke& s = strokes[*selected];
        design::group_heading(ui, std::string(kTiming.get()));
        time_row(ui, kSourceIn, start_of(s));
        time_row(ui, kSourceOut, s.end);
        tk::separator(ui);
    }

    if (delete_button(ui, selected.has_value()) && selected) return clip.remove_annotation(*selected);
    return {};
}

}  // namespace orvo::ui::annotations
