#pragma once
// The transcript editor of the Captions section: the caption pieces of the
// edit as rows that follow the playhead, a search, the active caption's text
// with merge, split, loop, delete and undo, and "Add caption here" where no
// caption shows. One change per frame, applied after every row is drawn,
// through the session's caption entry point.

#include "orvo_ui/captions/operations.hpp"
#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_i18n/text.hpp"

#include <cstdint>
#include <string>

namespace orvo::ui::captions::editor {

inline constexpr Text kTranscript{"Репліки", "Transcript"};
inline constexpr Text kVisible{"Показувати", "Visible"};
inline constexpr Text kFind{"Знайти слово…", "Find a word…"};
inline constexpr Text kClearSearch{"Очистити пошук", "Clear search"};
inline constexpr Text kNoMatches{"Збігів немає", "No matching captions"};
inline constexpr Text kCaptionText{"Текст репліки", "Caption text"};
inline constexpr Text kMerge{"Об’єднати з наступною", "Merge with next"};
inline constexpr Text kSplit{"Розділити за курсором", "Split at text cursor"};
inline constexpr Text kSplitHint{"Поставте текстовий курсор між частинами репліки.",
                                 "Place the text cursor between the parts of the caption."};
inline constexpr Text kLoop{"Слухати по колу", "Loop caption"};
inline constexpr Text kStopLoop{"Зупинити повтор", "Stop loop"};
inline constexpr Text kDelete{"Видалити", "Delete"};
inline constexpr Text kUndo{"Скасувати зміну", "Undo"};
inline constexpr Text kAddHere{"Додати субтитр тут", "Add caption here"};
inline constexpr Text kYourText{"Ваш текст", "Your text"};

inline constexpr float kRowHeight = 36;
inline constexpr float kListHeight = 216;
inline constexpr std::size_t kMaxCaptions = 12000;

// "01:05.250": whole minutes (two digits at least), seconds and milliseconds
// of an output time, rounded half away from zero; negative times show 0.
std::string stamp(Tick t);

// The list, its search and the active caption's controls.
clip::Result show(tk::Ui& ui, clip::Clip& clip, bool& playing);

// "Add caption here" when a caption may start at source time `time`.
clip::Result add_at(tk::Ui& ui, clip::Clip& clip, Tick time, bool& playing);

}  // namespace orvo::ui::captions::editor
