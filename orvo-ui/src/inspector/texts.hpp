#pragma once
// The inspector's user texts, Ukrainian first.

#include "orvo_i18n/text.hpp"

namespace orvo::ui::inspector::texts {

// Fields.
inline constexpr Text kSecondsSuffix{" с", " s"};
inline constexpr Text kMaximumZoom{"Максимальне наближення", "Maximum zoom"};
inline constexpr Text kHoldZoom{"Утримувати зум", "Hold zoom"};
inline constexpr Text kAfterMouse{"Після руху миші", "After mouse movement"};
inline constexpr Text kAfterTyping{"Після введення тексту", "After typing"};
inline constexpr Text kAudioTrack{"Аудіодоріжка", "Audio track"};
inline constexpr Text kSelectTrack{"Вибрати доріжку", "Select a track"};

// Rail.
inline constexpr Text kMoreSections{"Інші розділи", "More inspector sections"};
inline constexpr Text kCollapse{"Згорнути властивості", "Collapse properties"};

// Clip.
inline constexpr Text kScene{"Сцена", "Scene"};
inline constexpr Text kHideCursorInScene{"Приховати курсор у цій сцені", "Hide cursor in this scene"};
inline constexpr Text kSourceIn{"Вхід у джерелі", "Source in"};
inline constexpr Text kSourceOut{"Вихід у джерелі", "Source out"};
inline constexpr Text kTrimAll{"Обрізка всього запису", "Trim entire recording"};
inline constexpr Text kStart{"Початок", "Start"};
inline constexpr Text kEnd{"Кінець", "End"};

// Zoom.
inline constexpr Text kZoomHint{
    "Колесо наближає під курсором. Перетягніть кадр, щоб посунути його. Shift і перетягування — наблизити область.",
    "Scroll to zoom at the pointer. Drag to pan. Shift-drag to zoom to an area."};
inline constexpr Text kAutoZoomSettings{"Параметри автозуму", "Auto zoom settings"};
inline constexpr Text kUseDefaults{"Використати типові параметри", "Use recording defaults"};
inline constexpr Text kRebuildHint{"Натисніть «Автоматичний зум», щоб перебудувати доріжку з цими параметрами.",
                                   "Choose Automatic zoom to rebuild the track with these settings."};
inline constexpr Text kAutomaticZoom{"Автоматичний зум", "Automatic zoom"};
inline constexpr Text kAutomaticZoomHover{
    "Побудувати доріжку зуму за кліками, рухом курсора, прокручуванням і введенням тексту",
    "Rebuild the zoom track from clicks, pointer movement, scrolling and typing"};
inline constexpr Text kKeyframes{"Ключові кадри", "Keyframes"};
inline constexpr Text kSelectKeyframe{"Вибрати ключ", "Select keyframe"};
inline constexpr Text kAddKeyframe{"Додати ключ", "Add keyframe"};
inline constexpr Text kAddKeyframeHover{"Додати ключ у позиції відтворення", "Add a keyframe at the playhead"};
inline constexpr Text kKeyframeTime{"Час ключа", "Keyframe time"};
inline constexpr Text kScale{"Масштаб", "Scale"};
inline constexpr Text kJump{"Миттєвий перехід до ключа", "Jump to this keyframe"};
inline constexpr Text kTarget{"Ціль", "Target"};
inline constexpr Text kTargetToCursor{"Ціль у позиції вказівника", "Set target to cursor"};
inline constexpr Text kDeleteKeyframe{"Видалити ключ", "Delete keyframe"};
inline constexpr Text kCursorAndClicks{"Курсор і кліки", "Cursor and clicks"};
inline constexpr Text kHideCursor{"Приховати курсор", "Hide cursor"};
inline constexpr Text kHideIdle{"Ховати після 1,5 с без руху", "Hide after 1.5 s of inactivity"};
inline constexpr Text kRawMotion{"Відтворювати рух без згладжування", "Use original pointer motion"};
inline constexpr Text kTouch{"Круглий вказівник дотику", "Round touch pointer"};
inline constexpr Text kCursorSize{"Розмір курсора", "Cursor size"};
inline constexpr Text kClickRipples{"Хвилі навколо курсора при кліку", "Click ripples"};
inline constexpr Text kButtonLabels{"Позначки кнопок миші (L/R)", "Mouse button labels (L/R)"};
inline constexpr Text kButtonLabelsHover{
    "L — ліва кнопка, R — права; попередні записи без інформації про кнопку показують кільце",
    "L marks a left click and R a right click. Older recordings show a ring."};

// Audio.
inline constexpr Text kTrackMix{"Мікшування доріжки", "Track mix"};
inline constexpr Text kMute{"Вимкнути звук", "Mute"};
inline constexpr Text kVolume{"Гучність", "Volume"};
inline constexpr Text kTiming{"Час на доріжці", "Timing"};
inline constexpr Text kTimelinePosition{"На таймлайні", "Timeline position"};
inline constexpr Text kSourceOffset{"Відступ файлу", "Source offset"};
inline constexpr Text kLength{"Довжина", "Length"};
inline constexpr Text kRemoveTrack{"Видалити доріжку", "Remove track"};
inline constexpr Text kSoundEffects{"Звукові ефекти", "Sound effects"};

}  // namespace orvo::ui::inspector::texts
