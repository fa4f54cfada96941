#pragma once
// The export sheet's, the review bar's and the export job's texts.

#include "orvo_i18n/text.hpp"

namespace orvo::ui::export_::texts {

inline constexpr Text kTitle{"Експорт", "Export"};
inline constexpr Text kFormat{"Формат", "Format"};
inline constexpr Text kReviewPage{"Перегляд", "Review page"};
inline constexpr Text kQuality{"Якість MP4", "MP4 quality"};
inline constexpr Text kLongestEdge{"Довга сторона", "Longest edge"};
inline constexpr Text kRate{"Кадрів за секунду", "Frames per second"};
inline constexpr Text kSmallerFile{"Менший файл", "Smaller file"};
inline constexpr Text kStandard{"Стандартна", "Standard"};
inline constexpr Text kHighDetail{"Висока деталізація", "High detail"};
inline constexpr Text kOriginalSize{"Як у записі", "Original size"};
inline constexpr Text kGifDefaultRate{"15 (типово)", "15 (default)"};
inline constexpr Text kMatchProject{"Як у проєкті", "Match project"};
inline constexpr Text kPixels{"{} × {} пікселів", "{} × {} pixels"};
inline constexpr Text kRecording{"Запис", "Recording"};
inline constexpr Text kUpscale{"Експорт збільшить зображення джерела.", "Export will upscale the source image."};
inline constexpr Text kVideoKind{"Відео H.264", "H.264 video"};
inline constexpr Text kGifKind{"Анімація без звуку", "Silent animation"};
inline constexpr Text kEstimateFile{"Орієнтовний розмір", "Estimated file size"};
inline constexpr Text kEstimateVideo{"Орієнтовний розмір відео", "Estimated video size"};
inline constexpr Text kEstimateHover{"Фактичний розмір залежить від руху та деталізації зображення.",
                                     "The final size depends on motion and image detail."};
inline constexpr Text kExportToFile{"Експортувати у файл…", "Export to file…"};
inline constexpr Text kCreatePage{"Створити сторінку…", "Create review page…"};
inline constexpr Text kCancel{"Скасувати", "Cancel"};
inline constexpr Text kAllowFeedback{"Дозволити коментарі й реакції", "Allow comments and reactions"};
inline constexpr Text kShareOnNetwork{"Доступ у локальній мережі", "Share on the local network"};
inline constexpr Text kNetworkOn{"Люди у вашій мережі з посиланням зможуть переглядати відео, поки сеанс відкритий.",
                                 "People on your network with the link can watch while the session is open."};
inline constexpr Text kNetworkOff{"Посилання відкриватиметься на цьому комп’ютері.",
                                  "The link will open on this computer."};
inline constexpr Text kLinkText{"Текст посилання", "Link text"};
inline constexpr Text kRemove{"Видалити", "Remove"};
inline constexpr Text kAddLink{"Додати посилання на матеріал", "Add a resource link"};
inline constexpr Text kInvalidLinks{"Введіть назву й повну адресу з http:// або https://.",
                                    "Enter a label and a full http:// or https:// address."};
inline constexpr Text kSessionOpen{"Перегляд відкрито", "Review session open"};
inline constexpr Text kOpenPage{"Відкрити сторінку", "Open page"};
inline constexpr Text kCopyLink{"Копіювати посилання", "Copy link"};
inline constexpr Text kStopSharing{"Закрити доступ", "Stop sharing"};

// The job.
inline constexpr Text kSaveGuide{"Зберегти інструкцію HTML…", "Save HTML guide…"};
inline constexpr Text kSavedWithoutChooser{"На цій стільниці немає вікна вибору файлів; збережено в {}",
                                           "This desktop has no file chooser; saved to {}"};
inline constexpr Text kChooseFile{"Виберіть файл .{}", "Choose a .{} file"};
inline constexpr Text kPageSaved{"Сторінку з відео збережено.", "Video review page saved."};
inline constexpr Text kGuideSaved{"Інструкцію збережено · кроків: {} · {}", "Guide saved · {} steps · {}"};
// A failed export, before the chain of its causes: the output it was to write.
inline constexpr Text kExportFailed{"Не вдалося експортувати {}", "Could not export {}"};
inline constexpr Text kWorkerPanicked{"Потік експорту аварійно завершився", "The export stopped unexpectedly"};
inline constexpr const char* kMissingFolder = "missing project folder";
inline constexpr const char* kMissingRecording = "missing recording";

}  // namespace orvo::ui::export_::texts
