#pragma once
// The texts of the capture set-up sheet.

#include "orvo_i18n/text.hpp"

namespace orvo::ui::capture_setup::setup_texts {

inline constexpr Text kNewRecording{"Новий запис", "New recording"};
inline constexpr Text kRecordAtEnd{"Записати в кінець проєкту", "Record at end of project"};
inline constexpr Text kPracticeTitle{"Пробний запис", "Practice recording"};
inline constexpr Text kPracticeText{
    "Виберіть екран, вікно або область. Для голосу ввімкніть мікрофон, для звуку із застосунків — системний звук. "
    "Перевірте кадр вебкамери в мініпанелі. У розділі ефектів увімкніть малювання для вправи з Option.",
    "Choose a display, window or region. Enable the microphone for narration and system audio for sounds from apps. "
    "Check your webcam framing in the mini panel. Enable drawing under effects to try the Option exercise."};
inline constexpr Text kStart{"Почати запис", "Start recording"};
inline constexpr Text kCancel{"Скасувати", "Cancel"};
inline constexpr Text kListFailed{"Не вдалося прочитати джерела", "Couldn’t list recording sources"};
inline constexpr Text kFocusFailed{"Вікно вибрано, але менеджеру вікон не вдалося перевести на нього фокус.",
                                   "Window selected, but the window manager couldn’t bring it to the front."};
inline constexpr Text kWindowGone{"Вікно більше недоступне. Оновіть список вікон.",
                                  "This window is no longer available. Refresh the window list."};
inline constexpr Text kRegionLabel{"Область {} × {}", "Region {} × {}"};
inline constexpr Text kRecordingIn{"Запис через {} с", "Recording in {} s"};
inline constexpr Text kStartImmediately{"Старт одразу", "Start immediately"};

inline constexpr Text kRefresh{"Оновити джерела", "Refresh sources"};
inline constexpr Text kRefreshHover{"Оновити список джерел", "Refresh the source list and previews"};
inline constexpr Text kSearchHint{"Пошук вікна…", "Search windows…"};
inline constexpr Text kSearchName{"Пошук вікна", "Search windows"};
inline constexpr Text kNoWindows{"Вікон не знайдено.", "No windows found."};
inline constexpr Text kFinding{"Шукаємо доступні джерела…", "Finding available sources…"};
inline constexpr Text kPreviousGone{"Попереднє джерело недоступне. Виберіть інше або оновіть список.",
                                    "The previous source is unavailable. Choose another or refresh the list."};
inline constexpr Text kNoSources{"Доступних джерел немає.", "No recording sources available."};
inline constexpr Text kDevicesTitle{"Пристрої та фон камери", "Devices and camera background"};
inline constexpr Text kMoreTitle{"Якість, таймер та ефекти", "Quality, timers and effects"};
inline constexpr Text kSelfView{"Показувати камеру в мініпанелі під час запису", "Show camera in mini panel while recording"};
inline constexpr Text kSelfViewHover{
    "Приховайте прев’ю, щоб записувати вебкамеру без кружка біля мініпанелі.",
    "Hide the preview to record your webcam without the camera bubble beside the mini panel."};
inline constexpr Text kTypingZoom{"Зум під час введення", "Zoom while typing"};
inline constexpr Text kTypingZoomHover{"Наближати поле під час введення", "Zoom to the typing field"};
inline constexpr Text kHideControls{"Приховувати OrvoPlenk у записі", "Hide OrvoPlenk from the recording"};
inline constexpr Text kEveryWindowRecorded{
    "У Wayland стільниця записує всі вікна, тож вікна OrvoPlenk можуть потрапити в запис.",
    "On Wayland the desktop records every window, so OrvoPlenk's windows may be in the recording."};
inline constexpr Text kNoCameraFound{"Камеру не знайдено, тому вебкамеру вимкнено.", "No camera found, so Webcam is off."};
inline constexpr Text kRipples{"Хвилі від кліків", "Click ripples"};
inline constexpr Text kRipplesHover{"Хвилі навколо курсора при кліку", "Click ripples"};
inline constexpr Text kClickSounds{"Звуки кліків", "Click sounds"};
inline constexpr Text kDraw{"Малювання під час запису", "Draw while recording"};
inline constexpr Text kDrawHover{
    "Утримуйте Option і малюйте мишею. Виберіть інструмент і колір на палітрі. Для прямокутника й овалу Shift "
    "вирівнює сторони. З іншими інструментами Shift вмикає маркер. Command вмикає стрілку. Відпустіть Option, щоб "
    "завершити малювання.",
    "Hold Option and drag to draw. Choose a tool and color in the palette. Hold Shift for a square or circle. With "
    "other tools, Shift highlights. Command draws an arrow. Release Option to finish drawing."};
inline constexpr Text kDisappearance{"Зникнення анотацій", "Annotation disappearance"};
inline constexpr Text kFade{"Плавно (1,5 с)", "Fade (1.5 s)"};
inline constexpr Text kInstant{"Миттєво", "Instant"};
inline constexpr Text kPresenter{"Акцент на оповідачі", "Presenter focus"};
inline constexpr Text kOff{"Вимкнено", "Off"};
inline constexpr Text kAuto{"Авто", "Auto"};
inline constexpr Text kShortcut{"Клавіша", "Shortcut"};
inline constexpr Text kFolder{"Папка записів · {}", "Recordings folder · {}"};

}  // namespace orvo::ui::capture_setup::setup_texts
