#pragma once
// The two-language texts of the key bindings.

#include "orvo_i18n/text.hpp"

#include <array>

namespace orvo::ui::bindings_texts {

// The record shortcut's note on the shortcuts page: the keys reach every program,
// or (a Wayland desktop without global shortcuts) only the editor's own windows.
inline constexpr Text kGlobalNote{
    "Глобальна комбінація працює в будь-якому застосунку, поки OrvoPlenk відкритий. Запис почнеться з останніми параметрами.",
    "The global shortcut works in any app while OrvoPlenk is running. Recording uses your last settings."};
inline constexpr Text kOwnWindowsNote{
    "Цей робочий стіл не пропонує глобальних комбінацій: комбінація запису працює, поки вікно OrvoPlenk у фокусі. Запис почнеться з останніми параметрами.",
    "This desktop offers no global shortcuts: the record shortcut works while an OrvoPlenk window has the focus. Recording uses your last settings."};
// What the desktop shows for the live-zoom Escape among the program's shortcuts.
inline constexpr Text kZoomEscape{"Вийти з наближення", "Zoom back out"};

// In action order.
inline constexpr std::array<Text, 39> titles{{
    {"Почати / зупинити запис", "Start / stop recording"},
    {"Записати екран…", "Record screen…"},
    {"Відкрити проєкт", "Open project"},
    {"Зберегти", "Save"},
    {"Експортувати…", "Export…"},
    {"Меню команд", "Command menu"},
    {"Налаштування", "Settings"},
    {"Показати / сховати інспектор", "Show / hide inspector"},
    {"Скасувати зміну", "Undo"},
    {"Повторити зміну", "Redo"},
    {"Розрізати в позиції відтворення", "Split at playhead"},
    {"Зберегти кадр як PNG…", "Save frame as PNG…"},
    {"Скопіювати кадр", "Copy current frame"},
    {"Відтворення / пауза", "Play / pause"},
    {"Попередній кадр", "Previous frame"},
    {"Наступний кадр", "Next frame"},
    {"Видалити вибраний елемент таймлайну", "Delete selected timeline item"},
    {"Видалити виділене (друга клавіша)", "Delete selection (alternate)"},
    {"Вказівник", "Selection tool"},
    {"Збільшити інтерфейс", "Increase interface size"},
    {"Збільшити інтерфейс (друга комбінація)", "Zoom in (alternate)"},
    {"Зменшити інтерфейс", "Decrease interface size"},
    {"Повернути масштаб 100 %", "Reset to 100%"},
    {"Наступний елемент", "Next control"},
    {"Попередній елемент", "Previous control"},
    {"Натиснути вибрану кнопку", "Activate the focused button"},
    {"Закрити діалог або меню", "Dismiss a dialog or menu"},
    {"Наступний результат", "Next command result"},
    {"Попередній результат", "Previous command result"},
    {"Завершити OrvoPlenk", "Quit OrvoPlenk"},
    {"Призупинити запис", "Pause recording"},
    {"Продовжити запис", "Resume recording"},
    {"Зупинити запис", "Stop recording"},
    {"Імпортувати відео…", "Import video…"},
    {"До початкового екрана", "Back to home"},
    {"Показати мініпанель", "Show mini panel"},
    {"Знайомство з OrvoPlenk", "OrvoPlenk tour"},
    {"Клавіатурні скорочення", "Keyboard shortcuts"},
    {"Підключення MCP", "MCP setup"},
}};

inline constexpr Text unassigned{"Не призначено", "Unassigned"};

// The checks' messages; the keys are named as this machine's keyboard names them.
inline constexpr Text distinct_gestures{"Для малювання, маркера та стрілки виберіть три різні клавіші.",
                                        "Choose three different modifiers for drawing, highlighting and arrows."};
inline constexpr Text unsupported{"Непідтримувана комбінація клавіш.", "Unsupported key combination."};
inline constexpr Text needs_modifier{"Додайте Ctrl, Alt або Super чи виберіть функціональну клавішу.",
                                     "Add Ctrl, Alt or Super, or choose a function key."};
inline constexpr Text navigation_key{
    "Для навігації виберіть Tab, Enter, Esc, функціональну клавішу або комбінацію з Super чи Ctrl.",
    "For navigation, choose Tab, Enter, Esc, a function key or a combination with Super or Ctrl."};
inline constexpr Text result_key{"Виберіть стрілку вгору або вниз, функціональну клавішу чи комбінацію з Super або Ctrl.",
                                 "Choose an up or down arrow, a function key, or a shortcut with Super or Ctrl."};

}  // namespace orvo::ui::bindings_texts
