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

// English only.
inline constexpr std::string_view settings_object = "settings object";
inline constexpr std::string_view path_not_utf8 = "path contains invalid UTF-8 characters";

}  // namespace orvo::ui::settings_texts
