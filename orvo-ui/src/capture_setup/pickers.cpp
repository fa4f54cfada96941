// The recording option pickers.

#include "orvo_ui/capture_setup/pickers.hpp"

#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/form/choice.hpp"
#include "picker_texts.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

namespace orvo::ui::capture_setup {

namespace {

constexpr tk::Color32 kSwitchOn{196, 62, 41, 255};

constexpr std::array<std::pair<core::CaptureQuality, Text>, 3> kQualities{{
    {core::CaptureQuality::standard, {"1080p · 30 fps", "1080p · 30 fps"}},
    {core::CaptureQuality::retina, {"Retina · 30 fps", "Retina · 30 fps"}},
    {core::CaptureQuality::retina60, {"Retina · 60 fps", "Retina · 60 fps"}},
}};

constexpr std::array<std::pair<std::optional<std::uint64_t>, Text>, 7> kStops{{
    {std::nullopt, texts::kManual},
    {3, {"3 с", "3 s"}},
    {5, {"5 с", "5 s"}},
    {10, {"10 с", "10 s"}},
    {30, {"30 с", "30 s"}},
    {60, {"60 с", "60 s"}},
    {120, {"120 с", "120 s"}},
}};

constexpr std::array<std::uint64_t, 4> kDelays{0, 3, 5, 10};
constexpr std::uint64_t kLongestDelay = 60;

std::string seconds_text(std::uint64_t seconds) {
    if (seconds == 0) return std::string(texts::kImmediately.get());
    return fmt::format("{} {}", seconds, texts::kSecondsUnit.get());
}

void record(tk::Ui& ui, const tk::Response& r, tk::AccessRole role, std::string label, bool selected = false,
            std::optional<bool> on = std::nullopt, std::string description = {}) {
    ui.ctx().record_access({r.id, role, std::move(label), selected, on, std::move(description), r.rect.min, r.rect.max});
}

// `n` equal columns across the ui's available width, each drawn by `column(i, ui)`.
template <class F>
void columns(tk::Ui& ui, int n, F&& column) {
    const float available = ui.available_width();
    const float gap = ui.style().spacing.item_spacing.x;
    const float width = (available - gap * float(n - 1)) / float(n);
    const tk::Vec2 at = ui.next_position();
    float bottom = at.y;
    for (int i = 0; i < n; ++i) {
        tk::Ui cell = ui.child_at({at.x + float(i) * (width + gap), at.y}, width, tk::Layout::TopDown);
        column(i, cell);
        bottom = std::max(bottom, cell.min_rect().max.y);
    }
    ui.take_rect({at, {at.x + available, bottom}});
}

}  // namespace

const Text& quality_text(core::CaptureQuality quality) {
    for (const auto& [q, text] : kQualities)
        if (q == quality) return text;
    return kQualities.front().second;
}

void mode_picker(tk::Ui& ui, Mode& mode) {
    struct Entry {
        Mode value;
        design::Icon icon;
        Text text;
    };
    static constexpr std::array<Entry, 3> kModes{{
        {Mode::display, {0xE11D}, texts::kScreen},
        {Mode::window, {0xE426}, texts::kWindow},
        {Mode::region, {0xE257}, texts::kRegion},
    }};
    ui.horizontal([&](tk::Ui& row) {
        row.spacing().item_spacing.x = 2;
        row.spacing().button_padding = {7, 3};
        for (const Entry& e : kModes) {
            const std::string text(e.text.get());
            const bool selected = mode == e.value;
            tk::Button b = selected ? e.icon.button(text) : e.icon.quiet(text);
            b.selected = selected;
            b.id_salt = std::string("mode/") + std::string(e.text.en);
            const tk::Response r = tk::button(row, std::move(b));
            record(row, r, tk::AccessRole::Button, text, selected);
            if (r.clicked) mode = e.value;
        }
    });
}

tk::Response quality_picker(tk::Ui& ui, tk::ComboBox& combo, core::CaptureQuality& quality) {
    return form::choice<core::CaptureQuality>(ui, combo, kQualities, quality);
}

tk::Response start_timer(tk::Ui& ui, tk::ComboBox& combo, std::uint64_t& seconds) {
    combo.selected_text = seconds_text(seconds);
    combo.closes_on_click_inside = false;
    bool changed = false;
    tk::Response r = tk::combo_box(ui, combo, [&](tk::Ui& list) {
        for (const std::uint64_t preset : kDelays) {
            tk::Button b;
            b.content = {tk::Atom::of_text(seconds_text(preset), {})};
            b.selected = seconds == preset;
            b.frame_when_inactive = false;
            b.left_align = true;
            b.id_salt = combo.id_salt + "/delay/" + std::to_string(preset);
            const tk::Response entry = tk::button(list, b);
            record(list, entry, tk::AccessRole::Button, entry.label, b.selected);
            if (entry.clicked) {
                changed = changed || seconds != preset;
                seconds = preset;
                ImGui::CloseCurrentPopup();
            }
        }
        tk::separator(list);
        list.horizontal([&](tk::Ui& row) {
            const std::string caption(texts::kCustomDelay.get());
            tk::label(row, caption);
            const tk::Vec2 at = row.next_position();
            ImGui::SetCursorScreenPos({at.x, at.y});
            ImGui::SetNextItemWidth(std::max(60.0f, row.available_width()));
            const std::uint64_t low = 0, high = kLongestDelay;
            const std::string format = fmt::format("%llu {}", texts::kSecondsUnit.get());
            ImGui::PushID((combo.id_salt + "/custom").c_str());
            const std::uint64_t before = seconds;
            ImGui::DragScalar("##custom_delay", ImGuiDataType_U64, &seconds, 1.0f, &low, &high, format.c_str(),
                              ImGuiSliderFlags_AlwaysClamp);
            tk::note_focusable_item(row, false);
            seconds = std::min(seconds, kLongestDelay);
            changed = changed || seconds != before;
            const ImGuiID field = ImGui::GetCurrentContext()->LastItemData.ID;
            const bool closing = ImGui::IsItemDeactivated() &&
                                 (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter));
            ImGui::PopID();
            const tk::Rect rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                                {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
            row.take_rect(rect);
            row.ctx().record_access({field, tk::AccessRole::Other, caption, false, std::nullopt, "", rect.min, rect.max});
            if (closing) ImGui::CloseCurrentPopup();
        });
    });
    r.changed = changed;
    record(ui, r, tk::AccessRole::Other, combo.selected_text, false, std::nullopt, combo.selected_text);
    return r;
}

tk::Response auto_stop(tk::Ui& ui, tk::ComboBox& combo, std::optional<std::uint64_t>& seconds) {
    // A value outside the list (the settings refuse one) still shows its seconds.
    if (seconds) combo.selected_text = seconds_text(*seconds);
    return form::choice<std::optional<std::uint64_t>>(ui, combo, kStops, seconds);
}

void recording_format(tk::Ui& ui, RecordingOptions& options) {
    const auto quality = [&](tk::Ui& u) {
        design::select_field(u, texts::kQuality, [&](tk::Ui& f, tk::ComboBox& combo) {
            return quality_picker(f, combo, options.devices.quality);
        });
    };
    const auto delay = [&](tk::Ui& u) {
        design::select_field(u, texts::kStartDelay, [&](tk::Ui& f, tk::ComboBox& combo) {
            return start_timer(f, combo, options.start_delay);
        });
    };
    const auto stop = [&](tk::Ui& u) {
        design::select_field(u, texts::kAutoStop, [&](tk::Ui& f, tk::ComboBox& combo) {
            return auto_stop(f, combo, options.limit);
        });
    };
    if (ui.available_width() >= kFormatColumns) {
        columns(ui, 3, [&](int i, tk::Ui& cell) {
            if (i == 0) quality(cell);
            if (i == 1) delay(cell);
            if (i == 2) stop(cell);
        });
        return;
    }
    quality(ui);
    design::field_pair(ui, delay, stop);
}

tk::Response input_switch(tk::Ui& ui, design::Icon icon, const Text& label, bool& flag) {
    const float width = ui.available_width();
    const bool with_icon = width >= kSwitchIcon;
    const float gap = with_icon ? 6 : 4;
    const std::string text(label.get());
    const tk::FontId font = ui.style().font(tk::kButton);
    const float padding = ui.style().spacing.button_padding.x;
    const bool on = flag;

    tk::Button b;
    b.gap = gap;
    b.min_size = {width, 36};
    b.exact_width = width;
    b.left_align = true;
    b.id_salt = std::string("input_switch/") + std::string(label.en);
    b.label = text;
    float used = 2 * padding + ui.text_size(text, font).x + 25 + gap * 2;
    if (with_icon) {
        b.content.push_back(icon.atom(15));
        used += 15 + gap;
    }
    b.content.push_back(tk::Atom::of_text(text, font));
    b.content.push_back(tk::Atom::painted({std::max(0.0f, width - used), 1}, [](const tk::Ui&, const tk::Rect&, tk::Color32) {}));
    const tk::Color32 off = ui.visuals().weak_text();
    b.content.push_back(tk::Atom::painted({25, 15}, [on, off](const tk::Ui& u, const tk::Rect& r, tk::Color32) {
        ImDrawList* list = u.painter();
        const tk::Vec2 c = r.center();
        const ImVec2 lo{c.x - 12.5f, c.y - 7.5f}, hi{c.x + 12.5f, c.y + 7.5f};
        const tk::Color32 track = on ? kSwitchOn : off;
        list->AddRectFilled(lo, hi, IM_COL32(track.r, track.g, track.b, track.a), 8);
        const float knob_x = on ? hi.x - 7.5f : lo.x + 7.5f;
        list->AddCircleFilled({knob_x, c.y}, 5, IM_COL32(255, 255, 255, 255));
    }));
    tk::Response r = tk::button(ui, std::move(b));
    if (r.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
    if (r.clicked) {
        flag = !flag;
        r.changed = true;
    }
    record(ui, r, tk::AccessRole::Toggle, text, false, flag);
    return r;
}

void switches(tk::Ui& ui, const std::array<std::optional<SwitchItem>, 3>& items) {
    columns(ui, 3, [&](int i, tk::Ui& cell) {
        const auto& item = items[std::size_t(i)];
        if (item && item->flag) input_switch(cell, item->icon, item->label, *item->flag);
    });
}

std::array<std::optional<SwitchItem>, 3> input_items(capture::Devices& devices) {
    return {SwitchItem{texts::kSystemAudio, {0xE55A}, &devices.system_audio},
            SwitchItem{texts::kMicrophone, {0xE118}, &devices.microphone},
            SwitchItem{texts::kWebcam, {0xE064}, &devices.camera}};
}

}  // namespace orvo::ui::capture_setup
