#pragma once
// Voice processing of the selected audio track: the controls under the Audio
// section, the start of the job, and the poll at each preview draw that turns
// a finished job into a new track (the original muted, the copy selected).

#include "orvo_core/app_error.hpp"
#include "orvo_encode/outside_programs.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_ui/voice/job.hpp"

#include <expected>

namespace orvo::ui::tk {
class Context;
class Ui;
}  // namespace orvo::ui::tk

namespace orvo::ui::clip {
class Clip;
}

namespace orvo::ui::voice {

inline constexpr Text kRunning{"Обробляємо голос на пристрої…", "Processing voice on this device…"};
inline constexpr Text kExplanation{"Створює окрему доріжку й вимикає оригінал. «Подкаст» також вирівнює гучність голосу.",
                                   "Creates a separate track and mutes the original. Podcast also levels the voice."};
inline constexpr Text kFailed{"Не вдалося обробити голос.", "Voice processing failed."};
inline constexpr Text kTrackChanged{"Доріжку змінено під час обробки. Повторіть дію.",
                                    "The track changed during processing. Try again."};

// Starts processing the selected track (nothing without one or while a job
// runs); the worker asks `repaint` (when given) for a frame once it ends. The
// error is that of starting the thread.
std::expected<void, core::AppError> start(clip::Clip& clip, bool podcast, tk::Context* repaint,
                                          encode::ProgramSearch search = {});

// Takes up a finished job: the new track list as one edit and the copy selected.
std::expected<void, core::AppError> poll(clip::Clip& clip);

// The group's content: a spinner while a job runs, the note when no lane is
// free, otherwise the explanation and the two buttons.
std::expected<void, core::AppError> controls(tk::Ui& ui, clip::Clip& clip);

}  // namespace orvo::ui::voice
