// The key-binding editor.

#include "orvo_ui/bindings/editor.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "texts.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/titles.hpp"
#include "orvo_ui/design/wrapped_text.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

namespace orvo::ui::bindings_editor {

namespace {

using tk::Key;

constexpr std::array<Key, 81> kKeys = [] {
    std::array<Key, 81> keys{};
    std::size_t n = 0;
    for (const Key k : {Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight, Key::ArrowUp, Key::Escape, Key::Tab, Key::Backspace,
                        Key::Enter, Key::Delete, Key::Home, Key::End, Key::PageUp, Key::PageDown, Key::Space, Key::Comma,
                        Key::Minus, Key::Period, Key::Equals, Key::Semicolon, Key::OpenBracket, Key::CloseBracket,
                        Key::Backtick, Key::Backslash, Key::Slash, Key::Quote})
        keys[n++] = k;
    for (int i = 0; i < 10; ++i) keys[n++] = Key(int(Key::Num0) + i);
    for (int i = 0; i < 26; ++i) keys[n++] = Key(int(Key::A) + i);
    for (int i = 0; i < 20; ++i) keys[n++] = Key(int(Key::F1) + i);
    return keys;
}();

struct Group {
    Action first;
    Text title;
};
constexpr std::array<Group, 7> kGroups{{
    {Action::toggle, {"Глобальні", "Global"}},
    {Action::record, {"Проєкт", "Project"}},
    {Action::play, {"Таймлайн", "Timeline"}},
    {Action::larger, {"Масштаб інтерфейсу", "Interface scale"}},
    {Action::next_control, {"Навігація в діалогах", "Dialog navigation"}},
    {Action::next_result, {"Меню команд", "Command menu"}},
    {Action::quit, {"Інші команди", "Other commands"}},
}};

// The modifier toggles in their order: the Linux key on the chord bit.
constexpr std::array<std::pair<std::uint8_t, const char*>, 4> kModifiers{{
    {kControl, "Super"}, {kOption, "Alt"}, {kShift, "Shift"}, {kCommand, "Ctrl"}}};

constexpr Text kAssign{"Призначити", "Assign"};
constexpr Text kUnassign{"Прибрати", "Unassign"};
constexpr Text kKey{"Клавіша", "Key"};
constexpr Text kDrawing{"Запис із увімкненим малюванням", "Recording with drawing enabled"};

constexpr std::array<GestureKey, 4> kGestureKeys{GestureKey::option, GestureKey::shift, GestureKey::command, GestureKey::control};

void record(tk::Ui& ui, const tk::Response& r, tk::AccessRole role, std::string label, bool selected = false) {
    tk::AccessInfo info{r.id, role, std::move(label), selected, std::nullopt, "", r.rect.min, r.rect.max};
    info.enabled = r.enabled;
    ui.ctx().record_access(std::move(info));
}

bool text_button(tk::Ui& ui, const std::string& text, bool selected, const std::string& salt) {
    tk::Button b;
    b.content = {tk::Atom::of_text(text, {})};
    b.selected = selected;
    b.id_salt = salt;
    const tk::Response r = tk::button(ui, std::move(b));
    record(ui, r, tk::AccessRole::Button, text, selected);
    return r.clicked;
}

// A drop-down over labelled entries; the index chosen in this frame.
std::optional<std::size_t> drop_down(tk::Ui& ui, const std::string& salt, const std::string& shown, const std::string& label,
                                     std::size_t count, const std::function<std::string(std::size_t)>& entry) {
    std::optional<std::size_t> chosen;
    tk::ComboBox combo;
    combo.id_salt = salt;
    combo.selected_text = shown;
    combo.width = 130;
    const tk::Response r = tk::combo_box(ui, combo, [&](tk::Ui& list) {
        for (std::size_t i = 0; i < count; ++i) {
            tk::Button b;
            b.content = {tk::Atom::of_text(entry(i), {})};
            b.frame_when_inactive = false;
            b.left_align = true;
            b.id_salt = salt + "/" + std::to_string(i);
            const tk::Response e = tk::button(list, b);
            record(list, e, tk::AccessRole::Button, e.label);
            if (e.clicked) {
                chosen = i;
                ImGui::CloseCurrentPopup();
            }
        }
    });
    tk::AccessInfo info{r.id, tk::AccessRole::Other, label, false, std::nullopt, shown, r.rect.min, r.rect.max};
    ui.ctx().record_access(std::move(info));
    return chosen;
}

// A row of a title on the left and its control on the right: the control first, then the title
// in the width the control leaves, ending in an ellipsis (the whole title on hover) when longer.
void titled_row(tk::Ui& ui, const std::string& title, const std::function<void(tk::Ui&)>& control) {
    ui.horizontal([&](tk::Ui& row) {
        const tk::Vec2 start = row.next_position();
        tk::Ui right = row.child_at(start, row.available_width(), tk::Layout::RightToLeft, false,
                                    row.style().spacing.interact_size.y);
        control(right);
        const float room = std::max(1.0f, right.min_rect().min.x - start.x - row.style().spacing.item_spacing.x);
        const std::string shown = tk::ellipsized_text(row, title, row.style().font(tk::kBody), room);
        tk::Response r = tk::label(row, shown);
        if (shown != title) r.on_hover_text(title);
        row.take(right);
    });
}

void edit_row(tk::Ui& ui, Bindings& bindings, Action action, std::optional<Action>& open) {
    Chord chord = proposed_chord(bindings, action);
    const Chord before = chord;
    const bool unassigned = !bindings.get(action);
    ui.centered_row(tk::Layout::LeftToRight, ui.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
        for (const auto& [bit, word] : kModifiers)
            if (text_button(row, word, (chord.mods & bit) != 0, std::string("modifier/") + word)) chord.mods ^= bit;
        const auto picked = drop_down(row, "key", std::string(shortcuts::key_label(chord.key)), std::string(kKey.get()),
                                      kKeys.size(), [](std::size_t i) { return std::string(shortcuts::key_label(kKeys[i])); });
        if (picked) chord.key = kKeys[*picked];
        bool assigned = false;
        if (unassigned && text_button(row, std::string(kAssign.get()), false, "assign")) {
            bindings.commands[action] = before;
            assigned = true;
        }
        if (!assigned && !(chord == before)) bindings.commands[action] = chord;
        if (text_button(row, std::string(kUnassign.get()), false, "unassign")) {
            bindings.commands[action] = std::nullopt;
            open.reset();
        }
    });
}

}  // namespace

std::span<const tk::Key> key_list() { return kKeys; }

Chord proposed_chord(const Bindings& bindings, Action action) {
    if (auto c = bindings.get(action)) return *c;
    if (auto d = default_chord(action)) return *d;
    return Chord{kCommand, Key::R};
}

void fields(tk::Ui& ui, Bindings& bindings, std::optional<Action>& open, RecordShortcutReach reach) {
    const Text& note = reach == RecordShortcutReach::own_windows ? bindings_texts::kOwnWindowsNote : bindings_texts::kGlobalNote;
    design::wrapped_text(ui, std::string(note.get()), ui.style().font(tk::kSmall), ui.visuals().weak_text());
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const Action a = Action(i);
        for (const Group& g : kGroups)
            if (g.first == a) design::group_heading(ui, std::string(g.title.get()));
        ImGui::PushID(int(i));
        const bool editing = open == a;
        const std::string title(ui::title(a).get());
        titled_row(ui, title, [&](tk::Ui& right) {
            tk::Button b;
            b.content = {tk::Atom::of_text(bindings.name(a), {}), design::Icon{0xE4F0}.atom(12)};
            b.selected = editing;
            b.id_salt = "chord";
            b.label = title;
            const tk::Response r = tk::button(right, std::move(b));
            tk::AccessInfo info{r.id, tk::AccessRole::Button, title, editing, std::nullopt, bindings.name(a), r.rect.min, r.rect.max};
            right.ctx().record_access(std::move(info));
            if (r.clicked) open = editing ? std::nullopt : std::optional<Action>(a);
        });
        if (open == a) edit_row(ui, bindings, a, open);
        ImGui::PopID();
    }
    design::group_heading(ui, std::string(kDrawing.get()));
    struct GestureRow {
        Text text;
        GestureKey* field;
    };
    const std::array<GestureRow, 6> rows{{
        {{"Показати палітру до відпускання клавіші", "Show the palette until the key is released"}, &bindings.recording.draw},
        {{"Маркер / рівні сторони", "Highlight / constrain shape"}, &bindings.recording.marker},
        {{"Намалювати стрілку", "Draw an arrow"}, &bindings.recording.arrow},
        {{"Акцент на камері (двічі праву клавішу)", "Presenter focus (double-tap right modifier)"}, &bindings.recording.presenter},
        {{"Квадрат, коло або лінія вздовж осі", "Draw a square, circle or axis-aligned line"}, &bindings.shape},
        {{"Наблизити вибрану область", "Zoom to a selected area"}, &bindings.zoom_area},
    }};
    for (const GestureRow& g : rows) {
        const std::string text(g.text.get());
        titled_row(ui, text, [&](tk::Ui& right) {
            const auto picked = drop_down(right, "gesture/" + text, std::string(shortcuts::gesture_word(*g.field)), text,
                                          kGestureKeys.size(),
                                          [](std::size_t i) { return std::string(shortcuts::gesture_word(kGestureKeys[i])); });
            if (picked) *g.field = kGestureKeys[*picked];
        });
    }
    // No link to the system's keyboard settings: this desktop has no such pane to open.
    if (auto valid = bindings.validate(); !valid) {
        design::wrapped_text(ui, valid.error(), std::nullopt, ui.visuals().error_fg_color);
    }
}

}  // namespace orvo::ui::bindings_editor
