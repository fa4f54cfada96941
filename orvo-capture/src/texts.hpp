#pragma once
// The two-language texts of the capture sources.

#include "orvo_i18n/text.hpp"

namespace orvo::capture::texts {

inline constexpr Text display{"Екран {}", "Display {}"};
inline constexpr Text main_display{"Екран {} · головний", "Display {} · main"};
inline constexpr Text window{"Вікно {}", "Window {}"};
inline constexpr Text screen_access{
    "Дозвольте запис екрана для застосунку в Системних параметрах → Приватність і безпека, потім відкрийте його знову",
    "Allow screen recording in System Settings → Privacy & Security, then reopen the app"};

}  // namespace orvo::capture::texts
