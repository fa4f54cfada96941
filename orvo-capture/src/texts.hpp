#pragma once
// The two-language texts of the capture sources, takes and helpers.

#include "orvo_encode/outside_programs.hpp"
#include "orvo_i18n/text.hpp"

namespace orvo::capture::texts {

inline constexpr Text display{"Екран {}", "Display {}"};
inline constexpr Text main_display{"Екран {} · головний", "Display {} · main"};
inline constexpr Text window{"Вікно {}", "Window {}"};
// Nothing can record the screen through X11; the hole is the reason, one of those below.
inline constexpr Text no_display{
    "Немає дисплея для запису: {}. Запустіть запис у графічному сеансі (у Wayland дозвольте доступ до екрана, коли стільниця запитає)",
    "No display to record: {}. Record from a desktop session (on Wayland, allow screen sharing when the desktop asks)"};
inline constexpr Text display_unset{"змінну DISPLAY не задано", "DISPLAY is not set"};
inline constexpr Text display_not_opened{"не вдалося відкрити дисплей X11 «{}» (DISPLAY)",
                                         "the X11 display “{}” (DISPLAY) could not be opened"};
inline constexpr Text display_not_readable{"не вдалося прочитати екран дисплея X11 «{}» (DISPLAY)",
                                           "the screen of the X11 display “{}” (DISPLAY) could not be read"};
// A Wayland session whose desktop offers no screen sharing to applications.
inline constexpr Text no_screen_sharing{
    "У цьому сеансі Wayland немає служби спільного доступу до екрана. Встановіть xdg-desktop-portal і серверну частину "
    "для своєї стільниці (xdg-desktop-portal-gnome, xdg-desktop-portal-kde або xdg-desktop-portal-wlr), потім увійдіть у "
    "сеанс знову",
    "This Wayland session has no screen-sharing service. Install xdg-desktop-portal and the back-end for your desktop "
    "(xdg-desktop-portal-gnome, xdg-desktop-portal-kde or xdg-desktop-portal-wlr), then log in again"};


// A helper program that no place holds: its name, then the places it was looked for.
inline constexpr Text helper_missing{"Не знайдено допоміжної програми {}: її шукали тут: {}. Установіть OrvoPlenk знову.",
                                     "The helper program {} is missing: it was looked for at {}. Install OrvoPlenk again."};

// The camera helper's client.
inline constexpr Text list_cameras_failed{"Не вдалося отримати список камер", "Couldn’t list cameras"};
inline constexpr Text webcam_error{"Помилка вебкамери. {}", "Webcam error. {}"};
inline constexpr Text camera_setup_canceled{"Підготовку камери скасовано", "Camera setup canceled"};
inline constexpr Text webcam_not_ready{"Вебкамера не готова. Перевірте, чи може ваш користувач відкрити пристрій камери (група video).",
                                       "The webcam isn’t ready. Check that your user may open the camera device (the video group)."};
inline constexpr Text webcam_not_finished{"Вебкамера не завершила запис", "The webcam didn’t finish recording"};
// The recording session.
inline constexpr Text cannot_save_to{"Папка {} недоступна для збереження. Виберіть іншу в налаштуваннях OrvoPlenk.",
                                     "Cannot save to {}. Choose another folder in OrvoPlenk settings."};
inline constexpr Text takes_kept{"Завершені частини запису збережено в {}", "Completed recording takes were saved in {}"};
inline constexpr Text recording_stopped_unexpectedly{"Потік запису аварійно завершився",
                                                     "The recording stopped unexpectedly"};

}  // namespace orvo::capture::texts

namespace orvo::capture::texts {

inline constexpr Text pointer_interrupted{"Запис подій миші було перервано. Збережено відео та доступні події.",
                                          "Mouse tracking was interrupted. The video and available events were saved."};
inline constexpr Text system_pointer{
    "Відео збережено із системним курсором. Для автоматичних зумів сервер дисплея має дозволити OrvoPlenk читати "
    "події введення (у Wayland додайте свого користувача до групи input).",
    "Video saved with the system pointer. For automatic zooms, the display server must let OrvoPlenk read input "
    "events (on Wayland, add your user to the input group)."};
// A desktop whose screen sharing draws the pointer into the picture and gives no place of it.
inline constexpr Text pointer_in_picture{
    "Відео збережено з курсором у зображенні: спільний доступ до екрана цього робочого столу не передає положення "
    "курсора окремо, тож його рухи не записано, а автоматичні зуми й ефекти курсора для цього дубля недоступні.",
    "Video saved with the pointer in the picture: this desktop’s screen sharing doesn’t give the pointer’s position "
    "apart, so its moves weren’t recorded, and automatic zooms and pointer effects are unavailable for this take."};
inline constexpr Text permission_request_ended{"Запит доступу до пристроїв завершено", "Device permission request ended"};

inline constexpr Text setup_canceled{"Підготовку запису скасовано", "Recording setup canceled"};
inline constexpr Text no_first_samples{"Немає перших семплів від вибраного екрана або мікрофона",
                                       "No samples received from the selected screen or microphone"};
inline constexpr Text microphone_disconnected{"Вибраний мікрофон від’єднано", "The selected microphone was disconnected"};
inline constexpr Text camera_stopped_unexpectedly{
    "Камера неочікувано зупинилася; її запис закінчується там, де вона зупинилася",
    "The camera stopped unexpectedly; its recording ends where it stopped"};
inline constexpr Text typing_zoom_stopped_unexpectedly{
    "Зум під час введення неочікувано зупинився; введення записано до того місця, де він зупинився",
    "The typing zoom stopped unexpectedly; typing is recorded up to where it stopped"};
inline constexpr Text drawing_stopped_unexpectedly{
    "Малювання наживо неочікувано зупинилося; штрихи, намальовані до того, збережено",
    "Live drawing stopped unexpectedly; the strokes drawn until then are kept"};
inline constexpr Text take_kept_for_recovery{
    "Запис зупинено: файл запису не вдалося записати. Записане до того лишилося в теці; звільніть місце й знову запустіть запис у те саме місце, щоб його відновити",
    "The recording stopped: a file of the take could not be written. What was recorded until then is kept in the folder; free space and run record again into the same place to recover it"};
inline constexpr Text no_common_interval{"Не вдалося отримати спільний інтервал запису",
                                         "Couldn’t determine a common recording interval"};
// A take whose screen stream could not take every frame of its rate.
inline constexpr Text frames_not_kept{
    "Кадрів записано: {} з {}. Цей комп’ютер не встигав записувати екран такого розміру.",
    "Recorded {} of {} frames: this computer could not keep up at this size."};
// The sound server, by what stopped it from being used.
inline constexpr Text sound_server_not_running{
    "Звуковий сервер не працює. Запустіть PulseAudio або PipeWire (наприклад, systemctl --user start pipewire-pulse "
    "або pulseaudio --start) і почніть запис знову.",
    "The sound server isn’t running. Start PulseAudio or PipeWire (for example systemctl --user start pipewire-pulse, "
    "or pulseaudio --start), then record again."};
inline constexpr Text sound_server_refused{
    "Звуковий сервер не дозволив OrvoPlenk під’єднатися. Записуйте від імені користувача, для якого працює сервер, і "
    "перевірте, що його ключ доступу (~/.config/pulse/cookie) той самий, що й у сервера.",
    "The sound server refused OrvoPlenk’s connection. Record as the user the server runs for, and check that its "
    "access cookie (~/.config/pulse/cookie) is the server’s own."};
inline constexpr Text sound_server_stopped{
    "Звуковий сервер зупинився. Запустіть PulseAudio або PipeWire знову і почніть запис знову.",
    "The sound server stopped. Start PulseAudio or PipeWire again, then record again."};
inline constexpr Text sound_server_no_output{
    "Звуковий сервер не має виходу, звук якого можна записати. Виберіть пристрій виведення в налаштуваннях звуку "
    "стільниці і почніть запис знову.",
    "The sound server has no output whose sound can be recorded. Choose an output device in the desktop’s sound "
    "settings, then record again."};
inline constexpr Text sound_server_no_microphone{
    "Звуковий сервер не має мікрофона. Під’єднайте мікрофон або виберіть його в налаштуваннях звуку стільниці і "
    "почніть запис знову.",
    "The sound server has no microphone. Connect one or choose it in the desktop’s sound settings, then record again."};
inline constexpr Text sound_server_timed_out{
    "Звуковий сервер не відповів вчасно. Перезапустіть PulseAudio або PipeWire і почніть запис знову.",
    "The sound server didn’t answer in time. Restart PulseAudio or PipeWire, then record again."};
inline constexpr Text sound_server_failed{"Помилка звукового сервера: {}", "Sound server error: {}"};
inline constexpr Text sound_server_stopped_during_take{
    "Звуковий сервер зупинився під час запису; звук закінчується там, де він зупинився. Запустіть PulseAudio або "
    "PipeWire знову перед наступним записом.",
    "The sound server stopped during the take; its sound ends where it stopped. Start PulseAudio or PipeWire again "
    "before the next take."};
inline constexpr Text no_audio_samples{
    "Від вибраного аудіопристрою не надійшли семпли. Перевірте джерело у звуковому сервері (PulseAudio або PipeWire).",
    "The selected audio device supplied no samples. Check the source in the sound server (PulseAudio or PipeWire)."};

}  // namespace orvo::capture::texts

namespace orvo::capture::texts {

// The drawing overlay and the region picker.
inline constexpr Text ink_not_saved{"Не вдалося зберегти малюнки ({})", "Could not save the recording annotations ({})"};
inline constexpr Text ink_no_layer_shell{
    "Малювання наживо недоступне: цей робочий стіл не дає поверхонь над усіма вікнами (layer shell), як-от GNOME. Запис іде без малювання.",
    "Live drawing is unavailable: this desktop offers no surfaces above every window (layer shell), as with GNOME. The take is recorded without drawing."};
inline constexpr Text ink_no_input_devices{
    "Малювання наживо недоступне: клавішу малювання видно лише з пристроїв введення, а їх цьому користувачеві читати не можна "
    "(додайте свого користувача до групи input і увійдіть знову). Запис іде без малювання.",
    "Live drawing is unavailable: the draw key can only be seen from the input devices, which this user may not read (add "
    "your user to the input group and sign in again). The take is recorded without drawing."};
inline constexpr Text drawing_limit{"Досягнуто межі кількості штрихів у цьому дублі.",
                                    "The drawing limit for this take was reached."};
inline constexpr Text displays_changed{"Список екранів змінився. Оновіть джерела.",
                                       "The displays have changed. Refresh the sources."};
inline constexpr Text region_picker_failed{"Не вдалося відкрити вибір області на екрані.",
                                           "Couldn’t open the on-screen region picker."};
// The line above a failure of the movie being imported.
inline constexpr Text reading_movie{"Не вдалося прочитати відео {}", "Cannot read movie {}"};
// A movie that must be converted, on a system without ffmpeg; then what to install.
inline constexpr Text ffmpeg_missing{"Щоб перетворити {} на H.264, потрібен ffmpeg, а його не встановлено",
                                     "Converting {} to H.264 needs ffmpeg, which is not installed"};
inline constexpr Text install_ffmpeg = encode::kInstallFfmpeg;
// The name of the audio track made from a movie's own sound.
inline constexpr Text video_audio{"Звук відео", "Video audio"};

}  // namespace orvo::capture::texts

namespace orvo::capture::texts {

// Appending a recording would give the project more audio tracks than it may have.
inline constexpr Text too_many_audio_tracks{"У проєкті може бути до 16 окремих аудіодоріжок.",
                                            "A project can contain up to 16 separate audio tracks."};

}  // namespace orvo::capture::texts

namespace orvo::capture::texts {

// The typing-focus helper.
inline constexpr Text typing_at_pointer{
    "Зум під час введення йде за вказівником: ця стільниця не повідомляє, де вікна, тож місце курсору введення на "
    "екрані невідоме.",
    "Typing zoom follows the pointer: this desktop does not tell where windows are, so the text cursor’s place on the "
    "screen is unknown."};
inline constexpr Text typing_accessibility{
    "Для зуму під час введення увімкніть допоміжні технології (шину доступності AT-SPI) у налаштуваннях стільниці.",
    "To zoom while typing, turn on assistive technologies (the AT-SPI accessibility bus) in your desktop’s settings."};
inline constexpr Text window_not_raised{"Вікно вибрано, але менеджеру вікон не вдалося перевести на нього фокус.",
                                        "Window selected, but the window manager couldn’t bring it to the front."};
inline constexpr Text window_raise_untrusted{
    "Вікно вибрано. Щоб вивести його перед іншими вікнами цього застосунку, увімкніть допоміжні технології "
    "(шину доступності AT-SPI) у налаштуваннях стільниці.",
    "Window selected. To bring it in front of this app’s other windows, turn on assistive technologies (the "
    "AT-SPI accessibility bus) in your desktop’s settings."};
inline constexpr Text window_gone{"Вікно більше недоступне. Оновіть список вікон.",
                                  "This window is no longer available. Refresh the window list."};

}  // namespace orvo::capture::texts

namespace orvo::capture::texts {

// Recording on Wayland, through the desktop's screen-share dialog.
inline constexpr Text x11_window_on_wayland{
    "Номер вікна стосується лише X11. На Wayland вікно для запису вибирають у вікні спільного доступу до екрана.",
    "A window number names an X11 window. On Wayland, the window to record is chosen in the desktop’s screen-sharing "
    "dialog."};
inline constexpr Text pointer_without_input{
    "Рухи курсора записано з потоку екрана. Для кліків, прокручування й клавіш додайте свого користувача до групи "
    "input і увійдіть знову.",
    "Pointer moves were recorded from the screen stream. For clicks, scrolling and keys, add your user to the input "
    "group, then log in again."};

}  // namespace orvo::capture::texts

namespace orvo::capture::texts {

// The sources on Wayland, where the desktop's dialog chooses what is recorded.
inline constexpr Text dialog_screen{"Екран · вибір у вікні спільного доступу", "Screen · chosen in the desktop’s dialog"};
inline constexpr Text dialog_window{"Вікно · вибір у вікні спільного доступу", "Window · chosen in the desktop’s dialog"};
inline constexpr Text size_chosen_in_dialog{"Розмір стане відомим після вибору у вікні спільного доступу",
                                            "The size is known once the source is chosen in the desktop’s dialog"};
inline constexpr Text no_first_frame{"Потік екрана не дав першого кадру", "The screen stream gave no first frame"};

}  // namespace orvo::capture::texts
