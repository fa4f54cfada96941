#include "orvo_ui/inspector/fields.hpp"

#include "controls.hpp"
#include "texts.hpp"

#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/design/titles.hpp"

#include <imgui.h>

#include <cmath>
#include <vector>

namespace orvo::ui::inspector {

namespace {

constexpr float kSecondsWidth = 104;
constexpr float kAutoZoomRow = 30;
constexpr float kAutoZoomWidth = 84;

// One row of the automatic zoom setting: the field holds `stored` / factor.
void auto_zoom_row(tk::Ui& ui, const Text& label, std::uint16_t& stored, double factor, const controls::Number& n) {
    const std::string scope(label.en);
    ImGui::PushID(scope.c_str());
    double shown = double(stored) / factor;
    if (controls::labelled_number(ui, "field", std::string(label.get()), shown, n, kAutoZoomRow, false))
        stored = stored_value(shown, factor);
    ImGui::PopID();
}

}  // namespace

Tick ticks_in_bounds(double seconds, Tick min, Tick max) { return Tick::from_seconds(seconds).clamp(min, max); }

std::uint16_t stored_value(double shown, double factor) {
    const double v = std::round(shown * factor);
    if (!(v > 0)) return 0;
    if (v >= 65535) return 65535;
    return std::uint16_t(v);
}

std::optional<Tick> seconds_field(tk::Ui& ui, const std::string& label, Tick value, Tick min, Tick max) {
    double seconds = value.to_seconds();
    controls::Number n;
    n.min = min.to_seconds();
    n.max = max.to_seconds();
    n.speed = 0.01f;
    n.decimals = 3;
    n.suffix = std::string(texts::kSecondsSuffix.get());
    n.width = std::min(kSecondsWidth, ui.available_width() / 2);
    ImGui::PushID("seconds_field");
    const bool changed =
        controls::labelled_number(ui, label, label, seconds, n, ui.style().spacing.interact_size.y, true);
    ImGui::PopID();
    if (!changed) return std::nullopt;
    return ticks_in_bounds(seconds, min, max);
}

void auto_zoom_fields(tk::Ui& ui, core::AutoZoomSettings& settings) {
    controls::Number scale;
    scale.min = 1.0;
    scale.max = 4.0;
    scale.speed = 0.01f;
    scale.decimals = 2;
    scale.trim_zeros = true;
    scale.suffix = "×";
    scale.width = kAutoZoomWidth;
    auto_zoom_row(ui, texts::kMaximumZoom, settings.max_scale_percent, 100, scale);
    design::group_heading(ui, std::string(texts::kHoldZoom.get()));
    controls::Number hold;
    hold.min = 0.0;
    hold.max = 30.0;
    hold.speed = 0.1f;
    hold.decimals = 1;
    hold.trim_zeros = true;
    hold.suffix = std::string(texts::kSecondsSuffix.get());
    hold.width = kAutoZoomWidth;
    auto_zoom_row(ui, texts::kAfterMouse, settings.mouse_hold_ms, 1000, hold);
    auto_zoom_row(ui, texts::kAfterTyping, settings.typing_hold_ms, 1000, hold);
}

void select_audio_track(tk::Ui& ui, clip::Clip& clip) {
    const auto& tracks = clip.project.manifest.audio;
    std::vector<std::string> labels;
    labels.reserve(tracks.size());
    for (const core::AudioTrack& t : tracks) labels.push_back(clip::audio_label(t));
    if (clip.selected_audio && *clip.selected_audio >= tracks.size()) clip.selected_audio.reset();
    if (tracks.empty()) return;
    std::string shown;
    const tk::Response r = design::select_field(ui, texts::kAudioTrack, [&](tk::Ui& u, tk::ComboBox& combo) {
        combo.selected_text = clip.selected_audio ? labels[*clip.selected_audio] : std::string(texts::kSelectTrack.get());
        shown = combo.selected_text;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            for (std::size_t i = 0; i < labels.size(); ++i) {
                ImGui::PushID(int(i));
                tk::Button b;
                b.content = {tk::Atom::of_text(labels[i], {})};
                b.selected = clip.selected_audio == i;
                b.frame_when_inactive = false;
                b.left_align = true;
                b.id_salt = "track";
                if (controls::button(popup, b, labels[i]).clicked) {
                    clip.selected_audio = i;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::PopID();
            }
        });
    });
    controls::record(ui, r, tk::AccessRole::Button, std::string(texts::kAudioTrack.get()), false, std::nullopt, shown);
}

}  // namespace orvo::ui::inspector
