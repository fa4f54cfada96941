// The sections of the keyboard shortcut reference: their order around the
// menu groups, every row with the default bindings in both languages, and
// the rows that follow rebound keys and gesture keys.

#include "orvo_ui/bindings/reference.hpp"
#include "orvo_ui/bindings/bindings.hpp"

#include <gtest/gtest.h>

namespace {

using namespace orvo::ui;
using namespace orvo::ui::shortcuts;
using orvo::Language;
using tk::Key;

struct InLanguage {
    explicit InLanguage(Language l) { Language::activate(l); }
    ~InLanguage() { Language::activate(Language::Ukrainian); }
};

std::vector<std::string> titles(const std::vector<Group>& gs) {
    std::vector<std::string> out;
    for (const Group& g : gs) out.push_back(g.title);
    return out;
}

const Group& group(const std::vector<Group>& gs, std::string_view title) {
    for (const Group& g : gs)
        if (g.title == title) return g;
    static const Group none;
    ADD_FAILURE() << "no group " << title;
    return none;
}

std::vector<Group> menu() {
    return {{"OrvoPlenk", {{"Quit OrvoPlenk", "Ctrl + Q"}}},
            {"File", {{"Save", "Ctrl + S"}}},
            {"Edit", {{"Undo", "Ctrl + Z"}}},
            {"View", {{"Command menu", "Ctrl + K"}}},
            {"Window", {{"Minimize", "Ctrl + M"}}},
            {"Help", {{"Keyboard shortcuts", "Ctrl + /"}}}};
}

TEST(ReferenceOrder, MenuHeadBuiltInGroupsThenApplicationAndWindowMenus) {
    InLanguage en(Language::English);
    tk::Context ctx;
    const std::vector<std::string> built = {"Timeline", "Preview editing", "Recording", "Recording with drawing enabled",
                                            "Command menu", "Dialog navigation"};
    auto expected = std::vector<std::string>{"File", "Edit", "View", "Help"};
    expected.insert(expected.end(), built.begin(), built.end());
    expected.insert(expected.end(), {"OrvoPlenk", "Window"});
    EXPECT_EQ(titles(groups(ctx, menu())), expected);

    // Installing the bindings sets the custom zoom flag and brings in the scale group.
    Bindings{}.install(ctx);
    expected.insert(expected.begin() + 10, "Interface scale");
    EXPECT_EQ(titles(groups(ctx, menu())), expected);

    // Without menu groups (or with empty ones) the reference starts at the timeline.
    const std::vector<Group> empty = {{"File", {}}, {"Window", {}}};
    const auto only = groups(ctx, empty);
    ASSERT_FALSE(only.empty());
    EXPECT_EQ(only.front().title, "Timeline");
    EXPECT_EQ(only.back().title, "Interface scale");
    EXPECT_EQ(groups(ctx, {}), only);
}

TEST(ReferenceOrder, UkrainianWindowMenuGoesLast) {
    tk::Context ctx;
    const std::vector<Group> uk = {{"Вікно", {{"Згорнути", "Ctrl + M"}}}, {"Файл", {{"Зберегти", "Ctrl + S"}}}};
    const auto gs = groups(ctx, uk);
    EXPECT_EQ(gs.front().title, "Файл");
    EXPECT_EQ(gs.back().title, "Вікно");
}

using Rows = std::vector<std::pair<std::string, std::string>>;

TEST(ReferenceRows, DefaultsInEnglish) {
    InLanguage en(Language::English);
    tk::Context ctx;
    Bindings{}.install(ctx);
    const std::vector<Group> expected = {
        {"Timeline",
         Rows{{"Play / pause", "Space"},
              {"Previous frame", "←"},
              {"Next frame", "→"},
              {"Delete selected timeline item", "Delete / Backspace"}}},
        {"Preview editing",
         Rows{{"Selection tool", "V / Esc"},
              {"Draw a square, circle or axis-aligned line", "Shift + drag"},
              {"Zoom to a selected area", "Shift + drag"},
              {"Zoom at the pointer", "Scroll"},
              {"Pan the frame", "drag"}}},
        {"Recording",
         Rows{{"Start / stop recording", "Super + Shift + R"},
              {"Confirm a custom start delay", "Enter"},
              {"Enlarge the camera (Auto or Shortcut mode)", "Right Shift twice"}}},
        {"Recording with drawing enabled",
         Rows{{"Show the palette until the key is released", "Hold Alt"},
              {"Draw with the selected tool", "Alt + drag"},
              {"Highlight (with pen, marker, arrow or line)", "Alt + Shift + drag"},
              {"Draw a square or circle (with rectangle or oval)", "Alt + Shift + drag"},
              {"Draw an arrow", "Alt + Ctrl + drag"}}},
        {"Command menu", Rows{{"Next command result", "↓"}, {"Previous command result", "↑"}}},
        {"Dialog navigation",
         Rows{{"Next control", "Tab"},
              {"Previous control", "Shift + Tab"},
              {"Activate the focused button", "Enter / Space"},
              {"Dismiss a dialog or menu", "Esc"},
              {"Postpone the tour until next launch", "Esc"}}},
        {"Interface scale",
         Rows{{"Increase interface size", "Ctrl + ="}, {"Decrease interface size", "Ctrl + -"}, {"Reset to 100%", "Ctrl + 0"}}},
    };
    EXPECT_EQ(groups(ctx, {}), expected);
}

TEST(ReferenceRows, DefaultsInUkrainian) {
    tk::Context ctx;
    Bindings{}.install(ctx);
    const std::vector<Group> expected = {
        {"Таймлайн",
         Rows{{"Відтворення / пауза", "Space"},
              {"Попередній кадр", "←"},
              {"Наступний кадр", "→"},
              {"Видалити вибраний елемент таймлайну", "Delete / Backspace"}}},
        {"Редагування у прев’ю",
         Rows{{"Вказівник", "V / Esc"},
              {"Квадрат, коло або лінія вздовж осі", "Shift + перетягування"},
              {"Наблизити вибрану область", "Shift + перетягування"},
              {"Змінити зум під курсором", "Прокручування"},
              {"Посунути кадр", "перетягування"}}},
        {"Запис",
         Rows{{"Почати / зупинити запис", "Super + Shift + R"},
              {"Підтвердити власний час таймера", "Enter"},
              {"Збільшити камеру (режим «Авто» або «Клавіша»)", "Правий Shift двічі"}}},
        {"Запис із увімкненим малюванням",
         Rows{{"Показати палітру до відпускання клавіші", "Утримувати Alt"},
              {"Малювати вибраним інструментом", "Alt + перетягування"},
              {"Виділити маркером (з олівцем, маркером, стрілкою чи лінією)", "Alt + Shift + перетягування"},
              {"Намалювати квадрат чи коло (з прямокутником чи овалом)", "Alt + Shift + перетягування"},
              {"Намалювати стрілку", "Alt + Ctrl + перетягування"}}},
        {"Меню команд", Rows{{"Наступний результат", "↓"}, {"Попередній результат", "↑"}}},
        {"Навігація в діалогах",
         Rows{{"Наступний елемент", "Tab"},
              {"Попередній елемент", "Shift + Tab"},
              {"Натиснути вибрану кнопку", "Enter / Пробіл"},
              {"Закрити діалог або меню", "Esc"},
              {"Відкласти знайомство до наступного запуску", "Esc"}}},
        {"Масштаб інтерфейсу",
         Rows{{"Збільшити інтерфейс", "Ctrl + ="}, {"Зменшити інтерфейс", "Ctrl + -"}, {"Повернути масштаб 100 %", "Ctrl + 0"}}},
    };
    EXPECT_EQ(groups(ctx, {}), expected);
}

TEST(ReferenceRows, FollowTheInstalledBindings) {
    struct Case {
        const char* what;
        Language language;
        Bindings bindings;
        const char* group;
        std::size_t row;
        const char* keys;
    };
    Bindings play_unbound;
    play_unbound.commands[Action::play] = std::nullopt;
    Bindings dismiss_super_w;
    dismiss_super_w.commands[Action::dismiss] = Chord{kControl, Key::W};
    Bindings no_delete;
    no_delete.commands[Action::delete_] = std::nullopt;
    no_delete.commands[Action::backspace] = std::nullopt;
    Bindings no_backspace;
    no_backspace.commands[Action::backspace] = std::nullopt;
    Bindings presenter_super;
    presenter_super.recording.presenter = GestureKey::control;
    Bindings swapped;
    swapped.recording.draw = GestureKey::shift;
    swapped.recording.marker = GestureKey::option;
    Bindings toggle_moved;
    toggle_moved.commands[Action::toggle] = Chord{kCommand | kOption, Key::F9};
    Bindings toggle_unbound;
    toggle_unbound.commands[Action::toggle] = std::nullopt;
    Bindings preview_keys;
    preview_keys.shape = GestureKey::option;
    preview_keys.zoom_area = GestureKey::command;
    Bindings confirm_moved;
    confirm_moved.commands[Action::confirm] = Chord{kCommand, Key::Enter};
    Bindings dismiss_unbound;
    dismiss_unbound.commands[Action::dismiss] = std::nullopt;
    Bindings larger_moved;
    larger_moved.commands[Action::larger] = Chord{kCommand | kShift, Key::Num9};

    const auto E = Language::English, U = Language::Ukrainian;
    const Case cases[] = {
        {"play unbound", E, play_unbound, "Timeline", 0, "Unassigned"},
        {"play unbound", U, play_unbound, "Таймлайн", 0, "Не призначено"},
        {"dismiss on Super + W", E, dismiss_super_w, "Preview editing", 0, "V / Super + W"},
        {"dismiss on Super + W", E, dismiss_super_w, "Dialog navigation", 3, "Super + W"},
        {"dismiss on Super + W", E, dismiss_super_w, "Dialog navigation", 4, "Super + W"},
        {"dismiss unbound", U, dismiss_unbound, "Редагування у прев’ю", 0, "V / Не призначено"},
        {"both delete keys unbound", E, no_delete, "Timeline", 3, "Unassigned"},
        {"both delete keys unbound", U, no_delete, "Таймлайн", 3, "Не призначено"},
        {"backspace unbound", E, no_backspace, "Timeline", 3, "Delete"},
        {"presenter on Super", E, presenter_super, "Recording", 2, "Right Super twice"},
        {"presenter on Super", U, presenter_super, "Запис", 2, "Правий Super двічі"},
        {"draw and marker swapped", E, swapped, "Recording with drawing enabled", 0, "Hold Shift"},
        {"draw and marker swapped", E, swapped, "Recording with drawing enabled", 2, "Shift + Alt + drag"},
        {"draw and marker swapped", E, swapped, "Recording with drawing enabled", 4, "Shift + Ctrl + drag"},
        {"toggle moved", E, toggle_moved, "Recording", 0, "Ctrl + Alt + F9"},
        {"toggle unbound", E, toggle_unbound, "Recording", 0, "Unassigned"},
        {"preview gesture keys", E, preview_keys, "Preview editing", 1, "Alt + drag"},
        {"preview gesture keys", E, preview_keys, "Preview editing", 2, "Ctrl + drag"},
        {"confirm moved", E, confirm_moved, "Dialog navigation", 2, "Ctrl + Enter / Space"},
        {"confirm moved", E, confirm_moved, "Recording", 1, "Ctrl + Enter"},
        {"larger moved", E, larger_moved, "Interface scale", 0, "Ctrl + Shift + 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InLanguage language(c.language);
        tk::Context ctx;
        c.bindings.install(ctx);
        const auto built = groups(ctx, {});
        const Group& g = group(built, c.group);
        ASSERT_LT(c.row, g.entries.size());
        EXPECT_EQ(g.entries[c.row].second, c.keys);
    }
}

TEST(ReferenceRows, BuiltGroupsKeepTheirLanguageUntilBuiltAgain) {
    tk::Context ctx;
    std::vector<Group> shown;
    {
        InLanguage en(Language::English);
        shown = groups(ctx, menu());
    }
    // Ukrainian is current again: what was built stays English, a new build is Ukrainian.
    EXPECT_EQ(group(shown, "Timeline").entries[0].first, "Play / pause");
    const auto rebuilt = groups(ctx, {});
    EXPECT_EQ(rebuilt.front().title, "Таймлайн");
    EXPECT_EQ(rebuilt.front().entries[0].first, "Відтворення / пауза");
}

}  // namespace
