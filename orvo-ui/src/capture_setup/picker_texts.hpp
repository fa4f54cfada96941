#pragma once
// The texts of the recording option pickers and device lists.

#include "orvo_i18n/text.hpp"

namespace orvo::ui::capture_setup::texts {

inline constexpr Text kScreen{"Екран", "Screen"};
inline constexpr Text kWindow{"Вікно", "Window"};
inline constexpr Text kRegion{"Область", "Region"};

inline constexpr Text kQuality{"Якість запису", "Recording quality"};
inline constexpr Text kStartDelay{"Затримка старту", "Start delay"};
inline constexpr Text kAutoStop{"Автозупинка", "Auto-stop"};
inline constexpr Text kImmediately{"Одразу", "Immediately"};
inline constexpr Text kManual{"Вручну", "Manual"};
inline constexpr Text kCustomDelay{"Власний час", "Custom delay"};
// A number of seconds: "{} s" / "{} с".
inline constexpr Text kSecondsUnit{"с", "s"};

inline constexpr Text kSystemAudio{"Системний звук", "System audio"};
inline constexpr Text kMicrophone{"Мікрофон", "Microphone"};
inline constexpr Text kWebcam{"Вебкамера", "Webcam"};

inline constexpr Text kCamera{"Камера", "Camera"};
inline constexpr Text kSystemMicrophone{"Системний мікрофон", "System microphone"};
inline constexpr Text kSystemCamera{"Системна камера", "System camera"};
// "{label} · finding devices…"
inline constexpr Text kFindingDevices{"пошук пристроїв…", "finding devices…"};
inline constexpr Text kDeviceUnavailable{"Пристрій недоступний — виберіть інший", "Device unavailable — choose another"};
inline constexpr Text kListingFailed{"Не вдалося прочитати список пристроїв", "Couldn’t list the available devices"};

}  // namespace orvo::ui::capture_setup::texts

namespace orvo::ui::capture_setup::texts {

inline constexpr Text kLoadingPreview{"Завантаження знімка…", "Loading preview…"};
inline constexpr Text kPreviewUnavailable{"Знімок недоступний", "Preview unavailable"};
inline constexpr Text kBringWindowToFront{"Вибрати вікно й вивести його на передній план",
                                          "Select this window and bring it to the front"};

}  // namespace orvo::ui::capture_setup::texts

namespace orvo::ui::capture_setup::texts {

inline constexpr Text kDragToSelect{"Виділіть область мишею або задайте її межі.", "Drag to select a region, or enter its bounds."};
inline constexpr Text kEditOnScreen{"Редагувати на екрані…", "Edit on screen…"};
inline constexpr Text kSelectOnScreen{"Вибрати на екрані…", "Select on screen…"};
inline constexpr Text kEnterBounds{"Задати межі…", "Enter bounds…"};
inline constexpr Text kPickerFailed{"Не вдалося відкрити вибір області на екрані.", "Couldn’t open the on-screen region picker."};
inline constexpr Text kFieldX{"X ", "X "};
inline constexpr Text kFieldY{"Y ", "Y "};
inline constexpr Text kFieldWidth{"Ш ", "W "};
inline constexpr Text kFieldHeight{"В ", "H "};

}  // namespace orvo::ui::capture_setup::texts
