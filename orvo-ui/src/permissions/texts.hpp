#pragma once
// The texts of the permission rows and the permission guide.

#include "orvo_i18n/text.hpp"

namespace orvo::ui::permissions::texts {

inline constexpr Text kAvailableAfterRestart{"Після перезапуску", "Available after restart"};
inline constexpr Text kGranted{"Дозволено", "Allowed"};
inline constexpr Text kNotRequested{"Ще не запитували", "Not requested yet"};
inline constexpr Text kDenied{"Відмовлено", "Denied"};
inline constexpr Text kRestricted{"Обмежено системою", "Restricted by the system"};
inline constexpr Text kNotGranted{"Потрібен дозвіл", "Permission needed"};
inline constexpr Text kUnknown{"Не вдалося перевірити", "Unable to check"};
inline constexpr Text kRestartText{"Дозвіл уже надано. Збережіть роботу, завершіть OrvoPlenk і відкрийте його знову, щоб він почав діяти.",
                                   "Access has been granted. Save your work, then quit and reopen OrvoPlenk to use it."};
inline constexpr Text kRequestAccess{"Запитати дозвіл", "Request access"};
inline constexpr Text kTurnOn{"У системних параметрах увімкніть OrvoPlenk. Якщо macOS запропонує завершити й відкрити програму знову, підтвердьте.",
                              "Turn on OrvoPlenk in System Settings. If macOS offers to quit and reopen the app, confirm."};
inline constexpr Text kMissingFromList{"Якщо OrvoPlenk немає у списку, натисніть «+» і виберіть встановлений OrvoPlenk.app.",
                                       "If OrvoPlenk is missing from the list, click + and select the installed OrvoPlenk.app."};
// Input monitoring on a Wayland desktop: the right to read the kernel's input devices.
inline constexpr Text kInputGroup{
    "Щоб OrvoPlenk бачив кліки, прокручування й клавіші, додайте свого користувача до групи input (sudo usermod -aG input $USER), потім вийдіть із сеансу й увійдіть знову.",
    "To let OrvoPlenk see clicks, scrolling and keys, add your user to the input group (sudo usermod -aG input $USER), then log out and back in."};
inline constexpr Text kShowInFinder{"Показати OrvoPlenk у Finder", "Show OrvoPlenk in Finder"};
inline constexpr Text kChecking{"Перевіряємо дозволи…", "Checking permissions…"};
inline constexpr Text kCheckAgain{"Перевірити знову", "Check again"};
inline constexpr Text kCheckFailed{"Не вдалося перевірити", "Unable to check"};

inline constexpr Text kGuideTitle{"Доступ для запису", "Recording permissions"};
inline constexpr Text kGuideIntro{"Підтвердьте запит macOS для OrvoPlenk. Запис екрана та зум за кліками мають окремі дозволи.",
                                  "Confirm the macOS request for OrvoPlenk. Screen recording and click-to-zoom use separate permissions."};
inline constexpr Text kDone{"Готово", "Done"};
inline constexpr Text kSetUpLater{"Налаштувати пізніше", "Set up later"};

}  // namespace orvo::ui::permissions::texts
