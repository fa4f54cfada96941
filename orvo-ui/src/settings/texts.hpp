#pragma once
// The fixed texts of the settings file.

#include "orvo_i18n/text.hpp"

#include <string_view>

namespace orvo::ui::settings_texts {

inline constexpr Text could_not_save{"Не вдалося зберегти налаштування.", "Could not save settings."};
inline constexpr Text could_not_read{"Не вдалося прочитати параметри запису й експорту.",
                                     "Could not read the recording and export settings."};
inline constexpr Text no_home{"Не вдалося знайти домашню папку", "Couldn’t find the home folder"};
inline constexpr Text cannot_create{"Не вдалося створити {}", "Couldn’t create {}"};

inline constexpr Text pointer_display_unavailable{"Екран під курсором недоступний. Виберіть екран для запису.",
                                                  "The display under the pointer is unavailable. Choose a display to record."};
inline constexpr Text saved_source_unavailable{"Виберіть джерело для запису. Збережене джерело недоступне.",
                                               "Choose a recording source. The saved source is unavailable."};
inline constexpr Text default_screen{"Екран", "Screen"};
inline constexpr Text studio_port_busy{
    "Не вдалося відкрити локальний порт WebStudio. Перевірте, чи WebStudio вже відкрито в іншому екземплярі OrvoPlenk.",
    "Could not open the local WebStudio port. Check whether WebStudio is already running in another OrvoPlenk instance."};

// English only.
inline constexpr std::string_view settings_directory = "settings directory";
inline constexpr std::string_view settings_object = "settings object";
inline constexpr std::string_view path_not_utf8 = "path contains invalid UTF-8 characters";

}  // namespace orvo::ui::settings_texts
