#pragma once
// The fixed texts of the editor shell, Ukrainian first.

#include "orvo_i18n/text.hpp"

#include <string_view>

namespace orvo::ui::shell::texts {

inline constexpr std::string_view gpu_unavailable = "GPU renderer unavailable";
inline constexpr std::string_view main_thread_required = "AppKit main thread required";
inline constexpr std::string_view open_a_project_first = "open a project first";
inline constexpr std::string_view missing_project_folder = "missing project folder";
inline constexpr std::string_view app_title = "OrvoPlenk";

inline constexpr Text settings_unreadable{"Не вдалося прочитати параметри запису й експорту.",
                                          "Could not read the recording and export settings."};
inline constexpr Text settings_not_saved{"Не вдалося зберегти налаштування.", "Could not save settings."};
inline constexpr Text project_moved{"Проєкт переміщено або видалено. Відкрийте його з нового розташування.",
                                    "This project was moved or deleted. Open it from its new location."};
inline constexpr Text save_conflict{
    "Інший редактор змінив проєкт. Ваші правки залишаються відкритими. Ви можете зберегти локальний монтаж в "
    "окремий JSON у папці проєкту, а потім відкрити проєкт повторно.",
    "Another editor changed this project. Your edits are still open. You can save your edits as a separate JSON "
    "file in the project folder, then reopen the project."};
inline constexpr Text changes_saved{"Зміни збережено", "Changes saved"};
inline constexpr Text open_folder_title{"Відкрити папку .orvoplenk", "Open a .orvoplenk project folder"};

// Status bar.
inline constexpr Text dismiss_message{"Приховати повідомлення", "Dismiss message"};
inline constexpr Text show_in_folder{"Показати в теці", "Show in folder"};

// Home screen.
inline constexpr Text subtitle{"Запис і монтаж екрана", "Screen recorder and editor"};
inline constexpr Text record_screen{"Записати екран", "Record screen"};
inline constexpr Text open_project{"Відкрити проєкт…", "Open project…"};
inline constexpr Text browser_recording{"Запис у браузері", "Browser recording"};
inline constexpr Text recent_projects{"Нещодавні проєкти", "Recent projects"};
inline constexpr Text clear_list{"Очистити список", "Clear list"};
inline constexpr Text clear_list_hover{"Прибрати назви з історії цього комп’ютера", "Clear project names from this computer’s history"};

// Update guard.
inline constexpr Text update_check{"Перевірити оновлення…", "Check for Updates…"};
inline constexpr Text update_automatic{"Автоматично перевіряти оновлення", "Automatically Check for Updates"};
inline constexpr Text update_busy{"Завершіть поточну дію, збережіть зміни й знову перевірте оновлення.",
                                  "Finish your current task, save your changes, then check for updates again."};
inline constexpr Text update_other_copy{"Закрийте інші запущені копії OrvoPlenk і повторіть перевірку оновлень.",
                                        "Quit other running copies of OrvoPlenk, then check for updates again."};

// Tour.
inline constexpr Text tour_label{"Знайомство з OrvoPlenk", "OrvoPlenk tour"};
inline constexpr Text tour_start{"Почати тур", "Start tour"};
inline constexpr Text tour_finish{"Завершити", "Finish"};
inline constexpr Text tour_next{"Далі", "Next"};
inline constexpr Text tour_back{"Назад", "Back"};
inline constexpr Text tour_remind{"Нагадати наступного запуску", "Remind me next launch"};
inline constexpr Text tour_skip{"Пропустити тур", "Skip tour"};
inline constexpr Text tour_practice{"Налаштувати пробний запис", "Set up a practice recording"};
inline constexpr Text tour_straight{"Перейти до монтажу", "Go straight to editing"};
inline constexpr Text tour_modes[3] = {{"Екран", "Screen"}, {"Вікно", "Window"}, {"Область", "Region"}};
inline constexpr Text tour_mode_texts[3] = {
    {"Екран записує весь вибраний дисплей. Підійде, коли ви переходите між застосунками.",
     "Screen captures an entire display. Use it when you switch between apps."},
    {"Записуйте лише вибране вікно. Знайдіть його за назвою або мініатюрою.",
     "Window captures one window. Find it by its title or thumbnail."},
    {"Область записує прямокутник екрана. Окресліть його на мініатюрі або введіть точні межі.",
     "Region captures part of a display. Drag a rectangle on the thumbnail or enter its exact bounds."}};
inline constexpr Text tour_skip_hover{"Тур можна знову відкрити в меню «Проєкт».", "You can replay the tour from the Project menu."};

}  // namespace orvo::ui::shell::texts

namespace orvo::ui::shell::texts {

// Recovery drafts.
inline constexpr std::string_view missing_settings_directory = "Missing settings directory";
inline constexpr std::string_view oversized_draft = "Oversized draft";
inline constexpr std::string_view draft_directory = "draft directory";
inline constexpr std::string_view draft_worker_stopped = "draft worker stopped";
inline constexpr std::string_view missing_base_revision = "missing base revision";
inline constexpr std::string_view source_media_changed = "Source media changed";
inline constexpr std::string_view missing_project_directory = "Missing project directory";
inline constexpr std::string_view missing_asset_parent = "Missing asset parent";
inline constexpr Text draft_failed{"Не вдалося зберегти або прочитати чернетку", "Could not save or read the recovery draft"};
inline constexpr Text recovered_copy{"Проєкт змінився. Монтаж відновлено в окремій копії.",
                                     "The project changed. Your edits were recovered in a separate copy."};

}  // namespace orvo::ui::shell::texts
