#include "orvo_ui/inspector/sections.hpp"

#include "controls.hpp"
#include "texts.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/inspector/fields.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace orvo::ui::inspector {

namespace {

constexpr std::uint16_t kRecordingDefaultsIcon = 0xE2A1;
constexpr std::uint16_t kAutomaticZoomIcon = 0xE1B6;
constexpr std::uint16_t kAddIcon = 0xE13D;

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The drop-down of the keys; the chosen index when the user picked another key.
std::optional<std::size_t> key_list(tk::Ui& ui, const std::vector<core::ZoomKeyframe>& keys,
                                    std::optional<std::size_t> selected) {
    std::optional<std::size_t> chosen;
    std::string shown;
    const tk::Response r = design::select_field(ui, texts::kKeyframes, [&](tk::Ui& u, tk::ComboBox& combo) {
        combo.selected_text = selected ? key_entry(keys[*selected]) : std::string(texts::kSelectKeyframe.get());
        shown = combo.selected_text;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                ImGui::PushID(int(i));
                const std::string text = key_entry(keys[i]);
                tk::Button b;
                b.content = {tk::Atom::of_text(text, {})};
                b.selected = selected == i;
                b.frame_when_inactive = false;
                b.left_align = true;
                b.id_salt = "key";
                if (controls::button(popup, b, text).clicked) {
                    if (selected != i) chosen = i;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::PopID();
            }
        });
    });
    controls::record(ui, r, tk::AccessRole::Button, std::string(texts::kKeyframes.get()), false, std::nullopt, shown);
    return chosen;
}

// A label and a drag field in a wrapped row.
bool captioned_number(tk::Ui& ui, const std::string& id, const std::string& caption, double& value,
                      const controls::Number& n) {
    bool changed = false;
    ui.centered_row(tk::Layout::LeftToRight, ui.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
        tk::label(row, caption);
        changed = controls::number(row, id, caption, value, n);
    });
    return changed;
}

clip::Result auto_zoom_group(tk::Ui& ui, clip::Clip& clip, const core::AutoZoomSettings& recording,
                             core::AutoZoomSettings& working) {
    clip::Result result;
    design::disclosure(ui, texts::kAutoZoomSettings, "inspector_auto_zoom", false, [&](tk::Ui& inner) {
        const core::AutoZoomSettings before = working;
        auto_zoom_fields(inner, working);
        if (!(working == before))
            if (result = clip.set_auto_zoom_settings(working); !result) return;
        if (!(working == recording)) {
            if (controls::icon_button(inner, design::Icon{kRecordingDefaultsIcon}, std::string(texts::kUseDefaults.get()),
                                      true)
                    .clicked) {
                working = recording;
                if (result = clip.set_auto_zoom_settings(std::nullopt); !result) return;
            }
        }
        controls::wrapped_text(inner, std::string(texts::kRebuildHint.get()));
    });
    return result;
}

// The editor of key i; whether the keys were replaced.
clip::Result key_editor(tk::Ui& ui, clip::Clip& clip, std::vector<core::ZoomKeyframe> keys, std::size_t i) {
    core::ZoomKeyframe& key = keys[i];
    const core::ZoomKeyframe stored = key;
    const Tick low = i > 0 ? keys[i - 1].at + Tick{1} : Tick::zero();
    const Tick high = i + 1 < keys.size() ? keys[i + 1].at - Tick{1} : clip.project.manifest.duration;
    if (auto v = seconds_field(ui, std::string(texts::kKeyframeTime.get()), key.at, low, high)) {
        key.at = *v;
        clip.seek(key.at);
    }

    controls::Number scale;
    scale.min = 1.0;
    scale.max = std::max(16.0, stored.scale);
    scale.speed = 0.025f;
    scale.decimals = 2;
    scale.suffix = "×";
    captioned_number(ui, "scale", std::string(texts::kScale.get()), key.scale, scale);

    if (i > 0) controls::check(ui, key.instant, std::string(texts::kJump.get()));

    if (const Tick* click = key.target.as_click()) {
        controls::text(ui, click_target_time(click->to_seconds()));
    } else if (const core::Point* p = key.target.as_point()) {
        core::Point point = *p;
        controls::Number coordinate;
        coordinate.min = 0.0;
        coordinate.max = 1.0;
        coordinate.speed = 0.005f;
        coordinate.decimals = 2;
        coordinate.width = 72;
        bool moved = false;
        ui.centered_row(tk::Layout::LeftToRight, ui.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
            const std::string caption(texts::kTarget.get());
            tk::label(row, caption);
            coordinate.prefix = "X ";
            moved |= controls::number(row, "target_x", caption + " X", point.x, coordinate);
            coordinate.prefix = "Y ";
            moved |= controls::number(row, "target_y", caption + " Y", point.y, coordinate);
        });
        if (moved) key.target = core::ZoomTarget::point(point);
    }

    const std::optional<core::Point> pointer = clip.project.frame_state_at(clip.source_playhead).cursor;
    if (controls::text_button(ui, std::string(texts::kTargetToCursor.get()), pointer.has_value())
            .clicked &&
        pointer)
        key.target = core::ZoomTarget::point(*pointer);

    if (controls::icon_button(ui, controls::kDeleteIcon, std::string(texts::kDeleteKeyframe.get()), true).clicked) {
        std::vector<core::ZoomKeyframe> kept = clip.project.manifest.zoom;
        kept.erase(kept.begin() + std::ptrdiff_t(i));
        const std::optional<std::size_t> selection =
            kept.empty() ? std::nullopt : std::optional<std::size_t>(std::min(i, kept.size() - 1));
        return clip.zoom(std::move(kept), selection);
    }
    if (!(key == stored)) return clip.zoom(std::move(keys), i);
    return {};
}

clip::Result cursor_group(tk::Ui& ui, clip::Clip& clip) {
    clip::Result result;
    design::disclosure(ui, texts::kCursorAndClicks, "inspector_cursor", false, [&](tk::Ui& inner) {
        core::Style style = clip.project.manifest.style;
        controls::check(inner, style.cursor.hidden, std::string(texts::kHideCursor.get()));
        inner.vertical([&](tk::Ui& block) {
            block.set_enabled(!style.cursor.hidden);
            controls::check(block, style.cursor.hide_idle, std::string(texts::kHideIdle.get()));
            controls::check(block, style.cursor.raw_motion, std::string(texts::kRawMotion.get()));
            controls::check(block, style.cursor.touch, std::string(texts::kTouch.get()));
            controls::Number size;
            size.min = 50;
            size.max = 300;
            size.decimals = 0;
            size.suffix = "%";
            size.slider = true;
            size.width = 120;
            double percent = style.cursor.size_percent;
            if (controls::labelled_number(block, "cursor_size", std::string(texts::kCursorSize.get()), percent, size,
                                          block.style().spacing.interact_size.y, true))
                style.cursor.size_percent = std::uint16_t(std::clamp(std::lround(percent), 50L, 300L));
        });
        controls::check(inner, style.click_ripples, std::string(texts::kClickRipples.get()));
        tk::Response labels = tk::checkbox(inner, style.show_clicks, std::string(texts::kButtonLabels.get()));
        labels.on_hover_text(std::string(texts::kButtonLabelsHover.get()));
        controls::record(inner, labels, tk::AccessRole::Toggle, std::string(texts::kButtonLabels.get()), false,
                         style.show_clicks);
        if (!(style == clip.project.manifest.style))
            if (auto r = clip.style(std::move(style)); !r) result = std::unexpected(r.error());
    });
    return result;
}

}  // namespace

std::string zoom_hint(const tk::Context& ctx) {
    const GestureKey key = Bindings::installed(ctx)->zoom_area;
    return replaced(std::string(texts::kZoomHint.get()), "Shift", shortcuts::gesture_word(key));
}

std::string key_entry(const core::ZoomKeyframe& key) {
    const double ms = std::round(std::max(0.0, key.at.to_seconds()) * 1000);
    const auto total = static_cast<long long>(std::min(ms, 9.2e18));
    return fmt::format("{:02}:{:02}.{:03}  ·  {:.2f}×", total / 60000, (total / 1000) % 60, total % 1000, key.scale);
}

clip::Result zoom(tk::Ui& ui, clip::Clip& clip, const core::AutoZoomSettings& recording_zoom) {
    controls::wrapped_text(ui, zoom_hint(ui.ctx()));

    core::AutoZoomSettings working = clip.project.manifest.auto_zoom.value_or(recording_zoom);
    if (auto r = auto_zoom_group(ui, clip, recording_zoom, working); !r) return r;

    if (controls::icon_button(ui, design::Icon{kAutomaticZoomIcon}, std::string(texts::kAutomaticZoom.get()), false,
                              clip.project.has_zoom_input, std::string(texts::kAutomaticZoomHover.get()))
            .clicked &&
        clip.project.has_zoom_input)
        if (auto r = clip.rebuild_auto_zoom(working); !r) return r;

    if (!clip.project.manifest.zoom.empty())
        if (auto chosen = key_list(ui, clip.project.manifest.zoom, clip.selected_key)) {
            clip.selected_key = *chosen;
            clip.seek(clip.project.manifest.zoom[*chosen].at);
        }
    if (controls::icon_button(ui, design::Icon{kAddIcon}, std::string(texts::kAddKeyframe.get()), false, true,
                              std::string(texts::kAddKeyframeHover.get()))
            .clicked)
        if (auto r = clip.add_key(); !r) return r;

    const std::vector<core::ZoomKeyframe>& keys = clip.project.manifest.zoom;
    if (clip.selected_key && *clip.selected_key < keys.size())
        if (auto r = key_editor(ui, clip, keys, *clip.selected_key); !r) return r;

    return cursor_group(ui, clip);
}

}  // namespace orvo::ui::inspector
