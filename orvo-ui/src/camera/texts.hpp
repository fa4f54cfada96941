#pragma once
// The camera section's and the overlay's user texts, Ukrainian first.

#include "orvo_i18n/text.hpp"

namespace orvo::ui::camera::texts {

inline constexpr Text kShowInFrame{"Показувати у кадрі", "Show in frame"};
inline constexpr Text kCircle{"Коло", "Circle"};
inline constexpr Text kSquare{"Квадрат", "Square"};

inline constexpr Text kWebcamBackground{"Фон вебкамери", "Webcam background"};
inline constexpr Text kOriginalBackground{"Оригінальний фон", "Original background"};
inline constexpr Text kTransparentBackground{"Прозорий фон", "Transparent background"};
inline constexpr Text kColor{"Колір", "Color"};
inline constexpr Text kChooseImage{"Вибрати зображення…", "Choose image…"};
inline constexpr Text kImage{"Зображення", "Image"};

inline constexpr Text kSizeAndPosition{"Розмір і розташування", "Size and position"};
inline constexpr Text kSize{"Розмір", "Size"};
inline constexpr Text kHorizontal{"Горизонталь", "Horizontal"};
inline constexpr Text kVertical{"Вертикаль", "Vertical"};
inline constexpr Text kTop{"Вгорі", "Top"};
inline constexpr Text kBottom{"Внизу", "Bottom"};
inline constexpr Text kLeft{"ліворуч", "Left"};
inline constexpr Text kRight{"праворуч", "Right"};

inline constexpr Text kPresenterFocus{"Акцент на оповідачі", "Presenter focus"};
inline constexpr Text kOff{"Вимкнено", "Off"};
inline constexpr Text kAuto{"Авто", "Auto"};
inline constexpr Text kShortcut{"Клавіша", "Shortcut"};
inline constexpr Text kAutoHint{
    "Коли ви говорите, а екран нерухомий, камера збільшується на час до 5 с. Рух миші зменшує її.",
    "While you speak and the screen is still, the camera grows for up to 5 s. Move the mouse to shrink it."};
inline constexpr Text kEnableMicrophone{"Для автоматичного акценту ввімкніть мікрофон.",
                                        "Enable the microphone for automatic focus."};
inline constexpr Text kDoubleTap{"Під час запису двічі натисніть правий Shift для акценту на 5 с.",
                                 "During recording, double-tap right Shift for 5 s of focus."};
inline constexpr Text kRemoveFocus{"Прибрати цей акцент", "Remove this focus"};
inline constexpr Text kAddFocus{"Додати акцент тут", "Add focus here"};

inline constexpr Text kCameraTrack{"Доріжка камери", "Camera track"};
inline constexpr Text kTimelinePosition{"На таймлайні", "Timeline position"};
inline constexpr Text kSourceOffset{"Відступ у файлі", "Source offset"};
inline constexpr Text kDuration{"Тривалість", "Duration"};
inline constexpr Text kRestoreSync{"Відновити синхронізацію", "Restore sync"};

inline constexpr Text kDragToMove{"Перетягніть камеру, щоб змінити положення", "Drag the camera to reposition it"};
inline constexpr Text kDragToResize{"Потягніть за кут, щоб змінити розмір", "Drag a corner to resize"};

}  // namespace orvo::ui::camera::texts
