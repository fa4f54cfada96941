#pragma once
// The texts of the settings dialog: its frame, its pages' rows and choices,
// and the page texts that the search looks through.

#include "orvo_i18n/text.hpp"

namespace orvo::ui::settings::texts {

// The frame.
inline constexpr Text kSettings{"Налаштування", "Settings"};
inline constexpr Text kSearchSettings{"Пошук параметрів", "Search settings"};
inline constexpr Text kSearch{"Пошук", "Search"};
inline constexpr Text kClearSearch{"Очистити пошук", "Clear search"};
inline constexpr Text kNoMatch{"Параметрів не знайдено", "No matching settings"};
inline constexpr Text kApply{"Застосувати", "Apply"};
inline constexpr Text kCancel{"Скасувати", "Cancel"};
inline constexpr Text kRestoreDefaults{"Скинути до типових", "Restore defaults"};
inline constexpr Text kChooseFolder{"Вибрати папку…", "Choose folder…"};
inline constexpr Text kUseDefaultFolder{"Повернути типову папку", "Use default folder"};
inline constexpr Text kLoadError{"Не вдалося прочитати параметри запису й експорту.", "Could not read the recording and export settings."};
inline constexpr Text kSaveError{"Не вдалося зберегти налаштування.", "Could not save settings."};

// Section titles.
inline constexpr Text kGeneral{"Загальні", "General"};
inline constexpr Text kKeyboardShortcuts{"Клавіатурні скорочення", "Keyboard shortcuts"};
inline constexpr Text kRecording{"Запис", "Recording"};
inline constexpr Text kAutoZoom{"Автозум", "Auto zoom"};
inline constexpr Text kAudio{"Аудіо", "Audio"};
inline constexpr Text kCamera{"Камера", "Camera"};
inline constexpr Text kAnnotations{"Анотації", "Annotations"};
inline constexpr Text kExport{"Експорт", "Export"};
inline constexpr Text kPermissions{"Доступ", "Permissions"};

// General.
inline constexpr Text kLanguage{"Мова / Language", "Language"};
inline constexpr Text kAppearance{"Оформлення", "Appearance"};
inline constexpr Text kColorMode{"Колірний режим", "Color mode"};
inline constexpr Text kSystem{"Як у системі", "System"};
inline constexpr Text kLight{"Світлий", "Light"};
inline constexpr Text kDark{"Темний", "Dark"};
inline constexpr Text kUkrainianName{"Українська", "Українська"};
inline constexpr Text kEnglishName{"English", "English"};

// Keyboard shortcuts.
inline constexpr Text kStartStopRecording{"Почати / зупинити запис", "Start / stop recording"};

// Recording.
inline constexpr Text kNewRecordingsFolder{"Папка для нових записів", "New recordings folder"};
inline constexpr Text kRecordingSource{"Джерело запису", "Recording source"};
inline constexpr Text kScreen{"Екран", "Screen"};
inline constexpr Text kWindow{"Вікно", "Window"};
inline constexpr Text kRegion{"Область", "Region"};
inline constexpr Text kShortcutDisplay{"Екран для глобальної комбінації", "Display for the global shortcut"};
inline constexpr Text kLastSelectedDisplay{"Останній вибраний екран", "Last selected display"};
inline constexpr Text kDisplayUnderPointer{"Екран під курсором", "Display under the pointer"};
inline constexpr Text kHideControls{"Приховувати OrvoPlenk у записі", "Hide OrvoPlenk from the recording"};
inline constexpr Text kQualityAndTimers{"Якість і таймери", "Quality and timers"};
inline constexpr Text kRecordingQuality{"Якість запису", "Recording quality"};
inline constexpr Text kStartTimer{"Таймер початку запису", "Recording start timer"};
inline constexpr Text kAutoStop{"Автозупинка", "Auto-stop"};
inline constexpr Text kCustomDelay{"Власний час", "Custom delay"};
inline constexpr Text kCursorAndClicks{"Курсор і кліки", "Cursor and clicks"};
inline constexpr Text kClickRipples{"Хвилі навколо курсора при кліку", "Click ripples"};

// Auto zoom.
inline constexpr Text kNewRecordingsNote{"Ці параметри застосовуються до нових записів.", "These settings apply to new recordings."};
inline constexpr Text kAutomaticZoom{"Автоматичний зум", "Automatic zoom"};
inline constexpr Text kAutoZoomSettings{"Параметри автозуму", "Auto zoom settings"};
inline constexpr Text kMaximumZoom{"Максимальне наближення", "Maximum zoom"};
inline constexpr Text kHoldZoom{"Утримувати зум", "Hold zoom"};
inline constexpr Text kAfterMouse{"Після руху миші", "After mouse movement"};
inline constexpr Text kAfterTyping{"Після введення тексту", "After typing"};
inline constexpr Text kTypingZoom{"Наближати поле під час введення", "Zoom to the typing field"};

// Audio.
inline constexpr Text kSystemAudio{"Системний звук", "System audio"};
inline constexpr Text kMicrophone{"Мікрофон", "Microphone"};
inline constexpr Text kSystemMicrophone{"Системний мікрофон", "System microphone"};
inline constexpr Text kSoundEffects{"Звукові ефекти", "Sound effects"};
inline constexpr Text kClickSounds{"Звуки кліків", "Click sounds"};

// Camera.
inline constexpr Text kWebcam{"Вебкамера", "Webcam"};
inline constexpr Text kSystemCamera{"Системна камера", "System camera"};
inline constexpr Text kWebcamBackground{"Фон вебкамери", "Webcam background"};
inline constexpr Text kTransparentBackground{"Прозорий фон", "Transparent background"};
inline constexpr Text kOriginalBackground{"Оригінальний фон", "Original background"};
inline constexpr Text kChooseImage{"Вибрати зображення…", "Choose image…"};
inline constexpr Text kPresenterFocus{"Акцент на оповідачі", "Presenter focus"};
inline constexpr Text kMiniPanel{"Мініпанель", "Mini panel"};
inline constexpr Text kSelfViewIdle{"Показувати камеру в мініпанелі в режимі очікування", "Show camera in mini panel while idle"};
inline constexpr Text kSelfViewRecording{"Показувати камеру в мініпанелі під час запису", "Show camera in mini panel while recording"};
inline constexpr Text kCameraPosition{"Положення камери біля мініпанелі", "Camera position around mini panel"};
inline constexpr Text kAbovePanel{"Над панеллю", "Above panel"};
inline constexpr Text kBelowPanel{"Під панеллю", "Below panel"};
inline constexpr Text kLeftOfPanel{"Ліворуч від панелі", "Left of panel"};
inline constexpr Text kRightOfPanel{"Праворуч від панелі", "Right of panel"};

// Annotations.
inline constexpr Text kLiveInk{"Малювання під час запису", "Draw while recording"};
inline constexpr Text kInkDisappearance{"Зникнення анотацій", "Annotation disappearance"};
inline constexpr Text kFade{"Плавно (1,5 с)", "Fade (1.5 s)"};
inline constexpr Text kInstant{"Миттєво", "Instant"};
inline constexpr Text kInkHelp{
    "Утримуйте Option і малюйте мишею. Виберіть інструмент і колір на палітрі. Для прямокутника й овалу Shift вирівнює "
    "сторони. З іншими інструментами Shift вмикає маркер. Command вмикає стрілку. Відпустіть Option, щоб завершити малювання.",
    "Hold Option and drag to draw. Choose a tool and color in the palette. Hold Shift for a square or circle. With other "
    "tools, Shift highlights. Command draws an arrow. Release Option to finish drawing."};

// Export.
inline constexpr Text kExportFolder{"Папка для експорту", "Export folder"};
inline constexpr Text kBesideProject{"Поруч із проєктом", "Beside the project"};
inline constexpr Text kFormat{"Формат", "Format"};
inline constexpr Text kMp4Quality{"Якість MP4", "MP4 quality"};
inline constexpr Text kSmallerFile{"Менший файл", "Smaller file"};
inline constexpr Text kStandard{"Стандартна", "Standard"};
inline constexpr Text kHighDetail{"Висока деталізація", "High detail"};
inline constexpr Text kLongestEdge{"Довга сторона", "Longest edge"};
inline constexpr Text kOriginalSize{"Як у записі", "Original size"};
inline constexpr Text kFramesPerSecond{"Кадрів за секунду", "Frames per second"};
inline constexpr Text kGifDefaultRate{"15 (типово)", "15 (default)"};
inline constexpr Text kMatchProject{"Як у проєкті", "Match project"};

// Permissions.
inline constexpr Text kScreenRecording{"Запис екрана", "Screen recording"};
inline constexpr Text kInputMonitoring{"Моніторинг введення", "Input monitoring"};
inline constexpr Text kAccessibility{"Шина доступності", "Accessibility bus"};
inline constexpr Text kSystemSettings{"Налаштування стільниці", "Desktop settings"};

}  // namespace orvo::ui::settings::texts
