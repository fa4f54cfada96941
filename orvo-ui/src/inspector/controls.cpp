#include "controls.hpp"

#include "orvo_ui/design/titles.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace orvo::ui::inspector::controls {

namespace {

// The decimals to show: all of them, or as few as still show the value rounded to them.
int decimals_for(double value, const Number& n) {
    if (!n.trim_zeros) return n.decimals;
    const double scale = std::pow(10.0, n.decimals);
    const double full = std::round(value * scale);
    for (int d = 0; d < n.decimals; ++d) {
        const double step = std::pow(10.0, n.decimals - d);
        if (std::fmod(full, step) == 0) return d;
    }
    return n.decimals;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace

float widest_shown_width(const tk::Ui& ui, const Number& n, double value) {
    const tk::FontId font = ui.style().font(tk::kBody);
    float widest = 0;
    for (const double v : {n.min, n.max, value}) widest = std::max(widest, ui.text_size(shown(v, n), font).x);
    return widest;
}

std::string shown(double value, const Number& n) {
    return n.prefix + fmt::format("{:.{}f}", value, decimals_for(value, n)) + n.suffix;
}

bool number(tk::Ui& ui, const std::string& id, const std::string& label, double& value, const Number& n) {
    const tk::Rect rect = ui.allocate({n.width, ImGui::GetFrameHeight()});
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    ImGui::SetNextItemWidth(n.width);
    const std::string format = escaped(n.prefix) + "%." + std::to_string(decimals_for(value, n)) + "f" + escaped(n.suffix);
    ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp;
    if (n.trim_zeros) flags |= ImGuiSliderFlags_NoRoundToFormat;
    if (n.logarithmic) flags |= ImGuiSliderFlags_Logarithmic;
    ImGui::PushID(id.c_str());
    ImGui::BeginDisabled(!ui.enabled());
    const double low = n.min, high = n.max;
    bool changed = n.slider ? tk::slider(ImGuiDataType_Double, "##value", &value, &low, &high, format.c_str(), flags)
                            : ImGui::DragScalar("##value", ImGuiDataType_Double, &value, n.speed, &low, &high, format.c_str(), flags);
    const std::uint32_t item = ImGui::GetItemID();
    tk::note_focusable_item(ui, false);
    ImGui::EndDisabled();
    ImGui::PopID();
    if (changed && !std::isnan(value)) value = std::clamp(value, low, high);
    // The field's text, at the widest value of its range, fits inside its frame.
    const std::string text = shown(value, n);
    tk::note_if_cut(ui, rect, text);
    if (widest_shown_width(ui, n, value) + ImGui::GetStyle().FramePadding.x > n.width) ui.ctx().note_cut_text(text);
    ui.ctx().record_access(
        {item, tk::AccessRole::Other, label, false, std::nullopt, shown(value, n), rect.min, rect.max, ui.enabled()});
    return changed;
}

bool labelled_number(tk::Ui& ui, const std::string& id, const std::string& label, double& value, const Number& n,
                     float height, bool truncate) {
    bool changed = false;
    ui.centered_row(tk::Layout::RightToLeft, height, false, [&](tk::Ui& row) {
        changed = number(row, id, label, value, n);
        const tk::FontId font = row.style().font(tk::kBody);
        const float room = std::max(0.0f, row.available_width());
        const std::string text = truncate ? tk::ellipsized_text(row, label, font, room) : label;
        tk::Response caption = tk::label(row, text);
        if (text != label) caption.on_hover_text(label);
    });
    return changed;
}

void record(tk::Ui& ui, const tk::Response& r, tk::AccessRole role, const std::string& name, bool selected,
            std::optional<bool> on, std::string value) {
    ui.ctx().record_access({r.id, role, name, selected, on, value.empty() ? r.hover_text : std::move(value), r.rect.min,
                            r.rect.max, r.enabled});
}

tk::Response check(tk::Ui& ui, bool& value, const std::string& label) {
    tk::Response r = tk::checkbox(ui, value, label);
    record(ui, r, tk::AccessRole::Toggle, label, false, value);
    return r;
}

tk::Response button(tk::Ui& ui, tk::Button b, const std::string& name, const std::string& hover) {
    const bool selected = b.selected;
    tk::Response r = tk::button(ui, std::move(b));
    if (!hover.empty()) r.on_hover_text(hover);
    record(ui, r, tk::AccessRole::Button, name, selected);
    return r;
}

tk::Response icon_button(tk::Ui& ui, design::Icon icon, const std::string& label, bool quiet, bool enabled,
                         const std::string& hover) {
    tk::Button b = quiet ? icon.quiet(label) : icon.button(label);
    b.enabled = enabled;
    return button(ui, std::move(b), label, hover);
}

void heading(tk::Ui& ui, const std::string& text) {
    design::group_heading(ui, text);
    const tk::Rect used = ui.min_rect();
    ui.ctx().record_access({0, tk::AccessRole::Other, text, false, std::nullopt, "", {used.min.x, used.max.y}, used.max});
}

tk::Response text_button(tk::Ui& ui, const std::string& label, bool enabled) {
    tk::Button b;
    b.content = {tk::Atom::of_text(label, {})};
    b.enabled = enabled;
    return button(ui, std::move(b), label);
}

tk::Response text(tk::Ui& ui, const std::string& text) {
    tk::Response r = tk::label(ui, text);
    record(ui, r, tk::AccessRole::Other, text);
    return r;
}

void wrapped_text(tk::Ui& ui, const std::string& text, std::optional<tk::Color32> color) {
    const tk::FontId font = ui.style().font(tk::kBody);
    const float line = ui.text_size("Ag", font).y;
    const tk::Vec2 start = ui.next_position();
    ui.centered_row(tk::Layout::LeftToRight, line, true, [&](tk::Ui& row) {
        row.spacing().item_spacing.x = row.text_size(" ", font).x;
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t to = text.find(' ', from);
            if (to == std::string::npos) to = text.size();
            if (to > from) tk::label(row, text.substr(from, to - from), std::nullopt, color);
            from = to + 1;
        }
    });
    const tk::Rect used = ui.min_rect();
    ui.ctx().record_access({0, tk::AccessRole::Other, text, false, std::nullopt, "", start, used.max});
}

}  // namespace orvo::ui::inspector::controls
