#pragma once
// The menu bar's texts and messages.

#include "orvo_i18n/text.hpp"

namespace orvo::ui::window_menu::texts {

inline constexpr Text app{"OrvoPlenk", "OrvoPlenk"};
inline constexpr Text file{"Файл", "File"};
inline constexpr Text edit{"Монтаж", "Edit"};
inline constexpr Text view{"Вигляд", "View"};
inline constexpr Text window{"Вікно", "Window"};
inline constexpr Text help{"Довідка", "Help"};
inline constexpr Text language{"Мова / Language", "Language"};

inline constexpr Text about{"Про OrvoPlenk", "About OrvoPlenk"};
inline constexpr Text settings{"Налаштування…", "Settings…"};
inline constexpr Text hide{"Сховати OrvoPlenk", "Hide OrvoPlenk"};
inline constexpr Text quit{"Завершити OrvoPlenk", "Quit OrvoPlenk"};
inline constexpr Text record{"Записати екран…", "Record screen…"};
inline constexpr Text pause{"Призупинити запис", "Pause recording"};
inline constexpr Text resume{"Продовжити запис", "Resume recording"};
inline constexpr Text stop{"Зупинити запис", "Stop recording"};
inline constexpr Text import_video{"Імпортувати відео…", "Import video…"};
inline constexpr Text open{"Відкрити проєкт…", "Open project…"};
inline constexpr Text save{"Зберегти", "Save"};
inline constexpr Text export_{"Експортувати…", "Export…"};
inline constexpr Text save_png{"Зберегти кадр як PNG…", "Save frame as PNG…"};
inline constexpr Text home{"До початкового екрана", "Back to home"};
inline constexpr Text undo{"Скасувати зміну", "Undo"};
inline constexpr Text redo{"Повторити зміну", "Redo"};
inline constexpr Text copy_frame{"Скопіювати кадр", "Copy current frame"};
inline constexpr Text split{"Розрізати в позиції відтворення", "Split at playhead"};
inline constexpr Text inspector{"Показати / сховати інспектор", "Show / hide inspector"};
inline constexpr Text palette{"Меню команд", "Command menu"};
inline constexpr Text mini{"Показати мініпанель", "Show mini panel"};
inline constexpr Text ukrainian{"Українська", "Українська"};
inline constexpr Text english{"English", "English"};
inline constexpr Text minimize{"Згорнути", "Minimize"};
inline constexpr Text zoom{"Змінити розмір", "Zoom"};
inline constexpr Text full_screen{"Повноекранний режим", "Enter Full Screen"};
inline constexpr Text tour{"Знайомство з OrvoPlenk", "OrvoPlenk tour"};
inline constexpr Text keys{"Клавіатурні скорочення", "Keyboard shortcuts"};
inline constexpr Text mcp{"Підключення MCP", "MCP setup"};

inline constexpr Text about_release{"Версія {} ({})", "Version {} ({})"};

// An action's chord that names a key the menu cannot show.
inline constexpr std::string_view key_not_shown = "the menu cannot show this key";

}  // namespace orvo::ui::window_menu::texts
