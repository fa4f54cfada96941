#pragma once
// The texts of the permission rows and the permission guide.

#include "orvo_i18n/text.hpp"

#include <array>

namespace orvo::ui::permissions::texts {

inline constexpr Text kAvailableAfterRestart{"Після перезапуску", "Available after restart"};
inline constexpr Text kGranted{"Дозволено", "Allowed"};
inline constexpr Text kNotRequested{"Ще не запитували", "Not requested yet"};
inline constexpr Text kDenied{"Відмовлено", "Denied"};
inline constexpr Text kRestricted{"Обмежено системою", "Restricted by the system"};
inline constexpr Text kNotGranted{"Недоступно в цьому сеансі", "Not available in this session"};
inline constexpr Text kUnknown{"Не вдалося перевірити", "Unable to check"};
inline constexpr Text kRestartText{"Дозвіл уже надано. Збережіть роботу, завершіть OrvoPlenk і відкрийте його знову, щоб він почав діяти.",
                                   "Access has been granted. Save your work, then quit and reopen OrvoPlenk to use it."};
inline constexpr Text kRequestAccess{"Запитати дозвіл", "Request access"};
// What stands behind each permission on this system and what the user can do
// about it, shown under a row that is not allowed; in the order of Permission.
inline constexpr std::array<Text, 5> kWhatToDo{{
    {"У цьому сеансі немає дисплея, який OrvoPlenk може прочитати. Запустіть OrvoPlenk у сеансі X11; у Wayland "
     "дозвольте доступ до екрана, коли стільниця запитає.",
     "This session has no display OrvoPlenk can read. Start OrvoPlenk in an X11 desktop session; on Wayland, allow "
     "screen sharing when the desktop asks."},
    {"Сервер дисплея не надає OrvoPlenk подій введення (XInput 2.2). У Wayland додайте свого користувача до групи "
     "input і увійдіть знову.",
     "The display server gives OrvoPlenk no input events (XInput 2.2). On Wayland, add your user to the input group "
     "and log in again."},
    {"Шина доступності (AT-SPI) не відповідає. Увімкніть допоміжні технології в налаштуваннях стільниці й перевірте "
     "знову.",
     "The accessibility bus (AT-SPI) does not answer. Turn on assistive technologies in your desktop’s settings, then "
     "check again."},
    {"Для запису голосу потрібен звуковий сервер (PulseAudio або PipeWire) із джерелом мікрофона. Запустіть його й "
     "перевірте знову.",
     "Recording your voice needs the sound server (PulseAudio or PipeWire) with a microphone source. Start it, then "
     "check again."},
    {"Немає пристрою камери, який OrvoPlenk може відкрити. Підключіть камеру й додайте свого користувача до групи "
     "video, потім увійдіть знову.",
     "There is no camera device OrvoPlenk may open. Connect a camera and add your user to the video group, then log "
     "in again."},
}};
// The screen on a Wayland desktop: its own dialog grants it, and a kept choice answers after.
inline constexpr Text kDesktopDialog{
    "У Wayland стільниця сама запитує у своєму вікні, який екран чи вікно показати, коли запис або попередній перегляд "
    "уперше цього потребує; вибір запам’ятовується.",
    "On Wayland the desktop asks in its own dialog which screen or window to share, the first time a recording or a "
    "preview needs it; the choice is remembered."};
// Input monitoring on a Wayland desktop: the right to read the kernel's input devices.
inline constexpr Text kInputGroup{
    "Щоб OrvoPlenk бачив кліки, прокручування й клавіші, додайте свого користувача до групи input (sudo usermod -aG input $USER), потім вийдіть із сеансу й увійдіть знову.",
    "To let OrvoPlenk see clicks, scrolling and keys, add your user to the input group (sudo usermod -aG input $USER), then log out and back in."};
inline constexpr Text kChecking{"Перевіряємо дозволи…", "Checking permissions…"};
inline constexpr Text kCheckAgain{"Перевірити знову", "Check again"};
inline constexpr Text kCheckFailed{"Не вдалося перевірити", "Unable to check"};

inline constexpr Text kGuideTitle{"Доступ для запису", "Recording permissions"};
inline constexpr Text kGuideIntro{"OrvoPlenk перевіряє, що дозволяє цей сеанс. Запис екрана та зум за кліками залежать від різних частин стільниці.",
                                  "OrvoPlenk checks what this session allows. Screen recording and click-to-zoom depend on separate parts of the desktop."};
inline constexpr Text kDone{"Готово", "Done"};
inline constexpr Text kSetUpLater{"Налаштувати пізніше", "Set up later"};

}  // namespace orvo::ui::permissions::texts
