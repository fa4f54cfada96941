// The settings dialog's state, its sheet, rail and footer, and Restore defaults.

#include "orvo_ui/settings/dialog.hpp"

#include "texts.hpp"

#include "orvo_core/utf8.hpp"
#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/icon.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace orvo::ui::settings {

namespace {

constexpr tk::Color32 kApplyFill = tk::Color32::rgb(0xC43E29);
constexpr float kWideBody = 650;
constexpr float kNavButtonHeight = 32;

int grow_text(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(std::size_t(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

bool trimmed_empty(std::string_view query) { return core::utf8::trim_white_space(query).empty(); }

void record(tk::Ui& ui, const tk::Response& r, tk::AccessRole role, std::string label, bool selected = false) {
    tk::AccessInfo info{r.id, role, std::move(label), selected, std::nullopt, r.hover_text, r.rect.min, r.rect.max};
    info.enabled = r.enabled;
    ui.ctx().record_access(std::move(info));
}

}  // namespace

float sheet_width(tk::Vec2 window) { return std::min(866.0f, std::max(300.0f, window.x - 32)); }
float page_height(tk::Vec2 window) { return std::min(406.0f, std::max(150.0f, window.y - 156)); }

Dialog Dialog::create(const Defaults& defaults, tk::ThemePreference theme, DeviceListers listers) {
    Dialog d;
    d.pending = defaults;
    d.language = Language::current();
    d.theme = theme;
    d.listers_ = std::move(listers);
    if (d.pending.capture.recording.devices.microphone) d.refresh_microphones();
    if (d.pending.capture.recording.devices.camera) d.refresh_cameras();
    return d;
}

void Dialog::load_error(const core::AppError& e) { error = fmt::format("{} {}", texts::kLoadError.get(), e.text()); }

std::optional<Section> Dialog::visible_section() const {
    if (trimmed_empty(query)) return section;
    const bool english = Language::current() == Language::English;
    if (matches(section, query, english)) return section;
    for (const Section s : kSections)
        if (matches(s, query, english)) return s;
    return std::nullopt;
}

void Dialog::sidebar(tk::Ui& ui) {
    // The search row.
    tk::Frame search;
    search.inner_margin = {7, 7, 2, 2};
    search.rounding = tk::Corners::same(6);
    search.fill = ui.visuals().text_edit_bg();
    search.stroke = ui.visuals().widgets.inactive.bg_stroke;
    tk::show_frame(ui, search, [&](tk::Ui& frame) {
        frame.centered_row(tk::Layout::LeftToRight, 28, false, [&](tk::Ui& row) {
            const tk::Rect cell = row.allocate({15, 26});
            design::Icon{0xE151}.paint(row, cell.center(), 15, row.visuals().weak_text());
            const float spacing = row.style().spacing.item_spacing.x;
            const float rest = row.available_width();
            const bool with_clear = !query.empty();
            const float field_width = std::max(30.0f, rest - (with_clear ? 20 + spacing : 0));
            const std::string hint(rest < 135 ? texts::kSearch.get() : texts::kSearchSettings.get());
            const tk::Vec2 at = row.next_position();
            ImGui::SetCursorScreenPos({at.x, at.y});
            if (std::exchange(focus_search_, false)) ImGui::SetKeyboardFocusHere();
            ImGui::SetNextItemWidth(field_width);
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4, 7});
            ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
            ImGui::InputTextWithHint("##settings-search", hint.c_str(), query.data(), query.capacity() + 1,
                                     ImGuiInputTextFlags_CallbackResize, grow_text, &query);
            tk::note_focusable_item(row, true);
            ImGui::PopStyleColor();
            ImGui::PopStyleVar();
            const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
            row.allocate({field_width, std::max(28.0f, hi.y - lo.y)});
            tk::AccessInfo field{ImGui::GetID("##settings-search"), tk::AccessRole::Other, hint, false, std::nullopt, query,
                                 {lo.x, lo.y}, {hi.x, hi.y}};
            row.ctx().record_access(std::move(field));
            if (with_clear) {
                tk::Button clear;
                clear.min_size = {20, 28};
                clear.exact_width = 20;
                clear.frame_when_inactive = false;
                clear.id_salt = "settings-search-clear";
                clear.label = std::string(texts::kClearSearch.get());
                tk::Response r = design::Icon{0xE1B2}.centered(row, std::move(clear), 12);
                r.on_hover_text(std::string(texts::kClearSearch.get()));
                record(row, r, tk::AccessRole::Button, std::string(texts::kClearSearch.get()));
                if (r.clicked) {
                    query.clear();
                    focus_search_ = true;
                }
            }
        });
    });
    ui.add_space(10);
    // The page list, group by group.
    geometry.listed.clear();
    geometry.separators.clear();
    const bool searching = !trimmed_empty(query);
    const bool english = Language::current() == Language::English;
    const std::optional<Section> visible = visible_section();
    tk::ScrollArea area;
    area.id_salt = "settings-navigation";
    area.max_height = std::max(0.0f, geometry.page_height - 16 - (ui.next_position().y - geometry.rail.min.y));
    tk::scroll_area(ui, area, [&](tk::Ui& list) {
        bool any = false;
        int group_shown = 0;
        for (const Section s : kSections) {
            if (searching && !matches(s, query, english)) continue;
            if (group(s) != group_shown) {
                if (any) {
                    list.add_space(2);
                    const tk::Vec2 at = list.next_position();
                    tk::separator(list);
                    geometry.separators.push_back({at, {at.x + list.max_width(), list.next_position().y}});
                    list.add_space(2);
                }
                group_shown = group(s);
            }
            any = true;
            const std::string name(title(s).get());
            tk::Button b;
            b.content = {design::Icon{icon(s)}.atom(16), tk::Atom::of_text(name, {})};
            b.gap = 8;
            b.exact_width = list.available_width();
            b.min_size = {0, kNavButtonHeight};
            b.left_align = true;
            b.selected = visible == s;
            b.frame_when_inactive = false;
            b.id_salt = fmt::format("settings-nav/{}", int(s));
            b.label = name;
            // A title longer than the rail ends in an ellipsis; the whole title shows on hover.
            b.truncate = true;
            tk::Response r = tk::button(list, std::move(b));
            if (list.text_size(name, list.style().font(tk::kButton)).x + 16 + 8 + 2 * list.style().spacing.button_padding.x >
                r.rect.width())
                r.on_hover_text(name);
            record(list, r, tk::AccessRole::Button, name, visible == s);
            geometry.listed.push_back(s);
            if (r.clicked) section = s;
        }
    });
}

Outcome Dialog::show(tk::Context& ctx, permissions::Permissions* permissions) {
    Outcome outcome = Outcome::Keep;
    const tk::Vec2 window = ctx.viewport().inner_size;
    const float sheet = sheet_width(window);
    const float height = page_height(window);
    const tk::ModalResponse modal = tk::show_modal(ctx, design::dialog::sheet("settings", ctx), [&](tk::Ui& ui) {
        // 1. The body width; no vertical spacing.
        design::dialog::prepare(ui, sheet);
        const float w = ui.max_width();
        geometry.sheet_width = sheet;
        geometry.body_width = w;
        geometry.page_height = height;
        // 2. The header.
        if (design::dialog::header(ui, design::Icon{0xE245}, std::string(texts::kSettings.get()), true)) outcome = Outcome::Close;
        // 3. Rail and page share exactly w x height.
        const tk::Vec2 top = ui.next_position();
        const tk::Rect area = ui.allocate({w, height});
        const bool wide = w >= kWideBody;
        const float rail_width = wide ? 198 : 184;
        const float gap = wide ? 24 : 14;
        geometry.gap = gap;
        geometry.rail = {area.min, {area.min.x + rail_width, area.max.y}};
        ImDrawList* painter = ui.painter();
        const tk::Color32 rail_fill = ui.visuals().faint_bg_color;
        painter->AddRectFilled({geometry.rail.min.x, geometry.rail.min.y}, {geometry.rail.max.x, geometry.rail.max.y},
                               rail_fill.packed());
        const tk::Stroke edge = ui.visuals().widgets.noninteractive.bg_stroke;
        painter->AddLine({geometry.rail.max.x, area.min.y}, {geometry.rail.max.x, area.max.y}, edge.color.packed(),
                         std::max(1.0f, edge.width));
        // 4. The rail's content.
        ImGui::PushID("settings-rail");
        tk::Ui rail = ui.child_at({top.x + 12, top.y + 16}, rail_width - 24, tk::Layout::TopDown);
        rail.spacing().item_spacing.y = 3;
        sidebar(rail);
        ImGui::PopID();
        // 5. The visible page.
        const std::optional<Section> visible = visible_section();
        // 6. The page area between its gaps.
        const float page_left = geometry.rail.max.x + 1 + gap;
        const float page_right = area.max.x - gap;
        geometry.page = {{page_left, area.min.y}, {page_right, area.max.y}};
        ImGui::PushID("settings-content");
        tk::Ui page = ui.child_at({page_left, area.min.y}, std::max(1.0f, page_right - page_left), tk::Layout::TopDown);
        page.spacing().item_spacing.y = 6;
        tk::ScrollArea scroll;
        scroll.id_salt = visible ? fmt::format("settings-page/{}", int(*visible)) : std::string("settings-page/none");
        scroll.max_height = height;
        tk::scroll_area(page, scroll, [&](tk::Ui& body) {
            body.add_space(16);
            if (!visible) {
                const std::string none(texts::kNoMatch.get());
                record(body, tk::label(body, none), tk::AccessRole::Other, none);
                const std::string clear(texts::kClearSearch.get());
                tk::Button b;
                b.content = {tk::Atom::of_text(clear, {})};
                b.id_salt = "settings-clear-search";
                const tk::Response r = tk::button(body, std::move(b));
                record(body, r, tk::AccessRole::Button, clear);
                if (r.clicked) query.clear();
            } else {
                fields(body, *visible, permissions);
            }
            if (!error.empty()) {
                const tk::Response r = tk::label(body, error, std::nullopt, body.visuals().error_fg_color);
                record(body, r, tk::AccessRole::Other, error);
            }
            body.add_space(16);
        });
        ImGui::PopID();
        // 7. The footer, right to left.
        geometry.restore_shown = false;
        design::dialog::footer(ui, [&](tk::Ui& row) {
            row.spacing().item_spacing = {8, 5};
            const std::string apply(texts::kApply.get());
            const tk::Response a = design::Icon{0xE06C}.filled_action(apply, kApplyFill, false).show(row);
            record(row, a, tk::AccessRole::Button, apply);
            if (a.clicked) outcome = Outcome::Apply;
            const std::string cancel(texts::kCancel.get());
            tk::Button c;
            c.content = {tk::Atom::of_text(cancel, {})};
            c.id_salt = "settings-cancel";
            const tk::Response r = tk::button(row, std::move(c));
            record(row, r, tk::AccessRole::Button, cancel);
            if (r.clicked) outcome = Outcome::Close;
            if (visible && *visible != Section::Permissions) {
                // At the footer's left end, in the room the two buttons leave.
                const float left_edge = a.rect.max.x - row.max_width();
                const float room = std::max(0.0f, r.rect.min.x - row.spacing().item_spacing.x - left_edge);
                tk::Ui left = row.child_at({left_edge, a.rect.min.y}, room, tk::Layout::LeftToRight, false, a.rect.height());
                const std::string restore(texts::kRestoreDefaults.get());
                tk::Button b = design::Icon{0xE2A1}.quiet(restore);
                b.id_salt = "settings-restore";
                const tk::Response rr = tk::button(left, std::move(b));
                record(left, rr, tk::AccessRole::Button, restore);
                geometry.restore_shown = true;
                if (rr.clicked) reset(*visible);
            }
        });
    });
    if (modal.should_close) outcome = Outcome::Close;
    return outcome;
}

void Dialog::reset(Section page) {
    error.clear();
    capture::Devices& d = pending.capture.recording.devices;
    switch (page) {
        case Section::General:
            language = Language::Ukrainian;
            theme = tk::ThemePreference::System;
            break;
        case Section::KeyboardShortcuts:
            pending.shortcuts = Bindings{};
            awaiting_chord.reset();
            break;
        case Section::Recording:
            pending.capture.folder.reset();
            pending.capture.shortcut_display_under_pointer = false;
            pending.capture.recording.mode = capture_setup::Mode::display;
            pending.capture.recording.sources = {};
            pending.capture.recording.limit.reset();
            pending.capture.recording.start_delay = 0;
            d.hide_controls = true;
            d.click_ripples = true;
            d.quality = core::CaptureQuality::standard;
            break;
        case Section::AutoZoom:
            d.auto_zoom = core::AutoZoomSettings{};
            d.typing_zoom = true;
            break;
        case Section::Audio:
            d.system_audio = true;
            d.microphone = true;
            d.click_sounds = false;
            d.microphone_id.reset();
            refresh_microphones();
            break;
        case Section::Camera:
            d.camera = true;
            d.camera_id.reset();
            d.camera_background = core::CameraBackground::original();
            d.presenter_mode = core::PresenterMode::off;
            pending.mini_self_view = false;
            pending.mini_camera_position = MiniCameraPosition::above;
            pending.capture.recording.recording_self_view.reset();
            refresh_cameras();
            break;
        case Section::Annotations:
            d.live_ink = true;
            d.ink_disappearance = core::InkDisappearance::fade;
            break;
        case Section::Export:
            pending.export_.folder.reset();
            pending.export_.format = encode::ExportFormat::mp4;
            pending.export_.options = encode::ExportOptions{};
            break;
        case Section::Permissions: break;
    }
}

}  // namespace orvo::ui::settings
