// The command palette: its table of titles, matching, the selection's keys
// and the dialog that shows them.

#include "orvo_ui/shell/palette.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/utf8.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

namespace orvo::ui::shell {

namespace {

constexpr float kWidth = 480;
constexpr float kRowHeight = 30;

struct Entry {
    Command command;
    Text title;
};

// In the order the palette lists them.
constexpr std::array<Entry, 23> kEntries{{
    {Command::ImportVideo, {"Імпортувати відео…", "Import video…"}},
    {Command::BrowserRecording, {"Запис у браузері", "Browser recording"}},
    {Command::StitchProjects, {"Об’єднати проєкти…", "Stitch projects…"}},
    {Command::OpenProject, {"Відкрити проєкт", "Open project"}},
    {Command::Save, {"Зберегти зміни", "Save changes"}},
    {Command::SavePng, {"Зберегти кадр як PNG…", "Save frame as PNG…"}},
    {Command::SplitAtPlayhead, {"Розрізати в позиції відтворення", "Split at playhead"}},
    {Command::RedactArea, {"Закрити ділянку", "Redact area"}},
    {Command::BlurArea, {"Розмити ділянку", "Blur area"}},
    {Command::SpotlightArea, {"Підсвітити ділянку", "Spotlight area"}},
    {Command::ToggleInspector, {"Показати інспектор", "Show inspector"}},
    {Command::Undo, {"Скасувати зміну", "Undo"}},
    {Command::Redo, {"Повторити зміну", "Redo"}},
    {Command::CopyFrame, {"Скопіювати кадр", "Copy current frame"}},
    {Command::Export, {"Експортувати", "Export"}},
    {Command::RecordScreen, {"Записати екран", "Record screen"}},
    {Command::RecordAtEnd, {"Записати в кінець проєкту", "Record at end of project"}},
    {Command::Settings, {"Налаштування…", "Settings…"}},
    {Command::ShowMiniPanel, {"Показати мініпанель", "Show mini panel"}},
    {Command::KeyboardShortcuts, {"Клавіатурні скорочення", "Keyboard shortcuts"}},
    {Command::McpSetup, {"Підключення MCP", "MCP setup"}},
    {Command::Tour, {"Знайомство з OrvoPlenk", "OrvoPlenk tour"}},
    {Command::BackToHome, {"До початкового екрана", "Back to home"}},
}};

constexpr bool table_follows_order() {
    for (std::size_t i = 0; i < kEntries.size(); ++i)
        if (kEntries[i].command != kPaletteOrder[i]) return false;
    return true;
}
static_assert(table_follows_order());

constexpr Text kTitle{"Меню команд", "Command menu"};
constexpr Text kHint{"Знайти команду", "Search commands"};
constexpr Text kNothing{"Команд не знайдено", "No matching commands"};

int grow_query(ImGuiInputTextCallbackData* data) {
    auto* text = static_cast<std::string*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        text->resize(std::size_t(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

bool enter_pressed(const tk::Context& ctx) {
    for (const tk::Event& e : ctx.input().events) {
        if (const auto* k = std::get_if<tk::KeyEvent>(&e); k && k->pressed && k->key == tk::Key::Enter) return true;
    }
    return false;
}

}  // namespace

const Text& palette_title(Command c) {
    for (const Entry& e : kEntries)
        if (e.command == c) return e.title;
    static constexpr Text none{"", ""};
    return none;
}

std::vector<Command> palette_matches(std::string_view query, const std::function<bool(Command)>& enabled) {
    const std::string needle = core::utf8::to_lower(core::utf8::trim_white_space(query));
    std::vector<Command> out;
    for (const Entry& e : kEntries) {
        if (!enabled(e.command)) continue;
        if (core::utf8::to_lower(e.title.get()).find(needle) != std::string::npos) out.push_back(e.command);
    }
    return out;
}

std::size_t palette_step(std::size_t selected, std::size_t count, bool next, bool previous) {
    const std::size_t last = count == 0 ? 0 : count - 1;
    if (next) selected = std::min(selected, last) + 1;
    selected = std::min(selected, last);
    if (previous && selected > 0) --selected;
    return selected;
}

Palette::Outcome Palette::show(tk::Context& ctx, const std::function<bool(Command)>& enabled) {
    Outcome out;
    bool close_clicked = false;
    const tk::ModalResponse modal = tk::show_modal(ctx, design::dialog::sheet("command_menu", ctx), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, kWidth);
        close_clicked = design::dialog::header(ui, design::Icon{0xE151}, std::string(kTitle.get()), true);
        design::dialog::body(ui, [&](tk::Ui& body) {
            // The result keys first: a matching press is taken out before the field sees it.
            const bool next = Bindings::pressed(ctx, Action::next_result, true);
            const bool previous = Bindings::pressed(ctx, Action::previous_result, true);
            const float width = body.available_width();
            const tk::Vec2 at = body.next_position();
            ImGui::SetCursorScreenPos({at.x, at.y});
            // The field takes the keys on the first frame; the result keys belong to
            // the palette, so after one of them the field keeps the keyboard.
            if (!focused || next || previous) {
                ImGui::SetKeyboardFocusHere();
                focused = true;
            }
            ImGui::SetNextItemWidth(width);
            const std::string hint(kHint.get());
            const bool changed = ImGui::InputTextWithHint("##command_search", hint.c_str(), query.data(),
                                                          query.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                                          grow_query, &query);
            tk::note_focusable_item(body, true);
            const ImVec2 field_min = ImGui::GetItemRectMin(), field_max = ImGui::GetItemRectMax();
            field = tk::Rect{{field_min.x, field_min.y}, {field_max.x, field_max.y}};
            // The field is named by its hint.
            ctx.record_access({ImGui::GetID("##command_search"), tk::AccessRole::Other, hint, false, std::nullopt, query,
                               field.min, field.max});
            body.allocate({width, field_max.y - field_min.y});
            if (changed) selected = 0;

            const std::vector<Command> matches = palette_matches(query, enabled);
            selected = palette_step(selected, matches.size(), next, previous);
            if (selected < matches.size() && enter_pressed(ctx)) out.chosen = matches[selected];

            rows.clear();
            if (matches.empty()) {
                tk::label(body, std::string(kNothing.get()));
                return;
            }
            const float window_height = ctx.viewport().inner_size.y;
            tk::ScrollArea area;
            area.id_salt = "command_list";
            area.max_height = std::clamp(window_height - 170, 60.0f, 380.0f);
            if (next || previous) area.scroll_to_y = std::max(0.0f, float(selected) * kRowHeight - kRowHeight);
            tk::scroll_area(body, area, [&](tk::Ui& list) {
                list.spacing().item_spacing.y = 0;
                for (std::size_t i = 0; i < matches.size(); ++i) {
                    tk::Button row;
                    row.content.push_back(tk::Atom::of_text(std::string(palette_title(matches[i]).get()), {}));
                    row.exact_width = list.available_width();
                    row.min_size = {0, kRowHeight};
                    row.left_align = true;
                    row.frame_when_inactive = false;
                    row.selected = i == selected;
                    row.id_salt = "command_row_" + std::to_string(int(matches[i]));
                    const tk::Response r = tk::button(list, std::move(row));
                    rows.push_back(r.rect);
                    if (r.clicked && !out.chosen) out.chosen = matches[i];
                }
            });
        });
    });
    if (out.chosen) {
        out.closed = true;
    } else if (close_clicked || modal.should_close) {
        out.closed = true;
    }
    return out;
}

}  // namespace orvo::ui::shell
