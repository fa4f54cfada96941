#pragma once
// The Captions section of the inspector and its pieces drawn into a ui: the
// transcription controls, and the section itself with the SubRip buttons.

#include "orvo_ui/captions/transcription.hpp"
#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/preferences.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_platform/file_dialog.hpp"

namespace orvo::ui::captions {

inline constexpr Text kTranscription{"Розпізнавання мовлення", "Transcription"};
inline constexpr Text kExportSrt{"Експортувати SRT…", "Export SRT…"};
inline constexpr Text kReplaceSrt{"Замінити з SRT…", "Replace from SRT…"};
inline constexpr Text kImportSrt{"Імпортувати SRT…", "Import SRT…"};
inline constexpr Text kNoCaptionsInFile{"Файл не містить субтитрів", "No captions found in the file"};
inline constexpr std::string_view kSubRip = "SubRip";
inline constexpr std::string_view kSrtName = "subtitles.srt";

// The transcription controls: the start button with its summary, the setup
// hint of a failed start and the settings (track, language, model). The
// error is that of starting the worker or of opening a link.
clip::Result generate(tk::Ui& ui, clip::Clip& clip, bool& playing, Preferences& preferences,
                      platform::FileDialog& dialog, const SpeechSetup& setup);

// The section: transcript, style and transcription, then the SubRip buttons.
clip::Result inspector(tk::Ui& ui, clip::Clip& clip, bool& playing, Preferences& preferences,
                       platform::FileDialog& dialog, const SpeechSetup& setup);

}  // namespace orvo::ui::captions
