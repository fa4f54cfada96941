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

inline constexpr Text kCaptionStyle{"Оформлення субтитрів", "Caption style"};
inline constexpr Text kClassic{"Класичні", "Classic"};
inline constexpr Text kHype{"Hype · жовтий акцент", "Hype · yellow highlight"};
inline constexpr Text kWordFocus{"Word Focus · помаранчева плашка", "Word Focus · orange tag"};
inline constexpr Text kNeoMinimal{"Neo Minimal · моноширинні", "Neo Minimal · monospace"};
inline constexpr Text kPosition{"Розташування", "Position"};
inline constexpr Text kTop{"Вгорі", "Top"};
inline constexpr Text kCenter{"По центру", "Center"};
inline constexpr Text kBottom{"Внизу", "Bottom"};
inline constexpr Text kDragHint{"Перетягніть субтитри у прев’ю. Позиція діє для всіх реплік.",
                                "Drag captions in the preview. The position applies to every cue."};
inline constexpr Text kFont{"Шрифт", "Font"};
inline constexpr Text kTemplateDefault{"За шаблоном", "Template default"};
inline constexpr Text kFontSize{"Розмір шрифту", "Font size"};
inline constexpr Text kTextColor{"Колір тексту", "Text color"};
inline constexpr Text kResetText{"Скинути оформлення тексту", "Reset text formatting"};

// The template's own typeface and text colour.
core::TextFont template_font(core::CaptionStyle style);
core::Rgb template_color(core::CaptionStyle style);

// The template, the position and the typography overrides. The error is the
// one the session's position or typography entry point returns.
clip::Result style_controls(tk::Ui& ui, clip::Clip& clip);

// The captions' new centre, as fractions of the picture, after the box that
// started at `start` moved by `movement`: each axis limited so that the box
// goes no further out of the picture than it already was.
core::Point moved_centre(const tk::Rect& start, const tk::Rect& picture, tk::Vec2 movement);

// The drag handle over the caption box of the last composed frame on the
// picture rectangle `picture` (screen points): a click or a drag start stops
// playback and opens the Captions section; a drag moves the captions to a
// custom centre kept inside the picture; the end sets `inspector_visible`.
clip::Result preview(tk::Ui& ui, const tk::Rect& picture, clip::Clip& clip, bool& playing, bool& inspector_visible);

// The transcription controls: the start button with its summary, the setup
// hint of a failed start and the settings (track, language, model). The
// error is that of starting the worker or of opening a link.
clip::Result generate(tk::Ui& ui, clip::Clip& clip, bool& playing, Preferences& preferences,
                      platform::FileDialog& dialog, const SpeechSetup& setup);

// The section: transcript, style and transcription, then the SubRip buttons.
clip::Result inspector(tk::Ui& ui, clip::Clip& clip, bool& playing, Preferences& preferences,
                       platform::FileDialog& dialog, const SpeechSetup& setup);

}  // namespace orvo::ui::captions
