#pragma once
// The inspector panel's body: the selected section's controls, and the
// Zoom and Audio section bodies. A change goes through the session's edit
// entry points; a refused change ends the body for the frame and its error
// is returned unchanged.

#include "orvo_ui/captions/transcription.hpp"
#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/preferences.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/auto_zoom.hpp"
#include "orvo_platform/file_dialog.hpp"

#include <string>

namespace orvo::ui::inspector {

// The zoom hint with the preview's area-zoom modifier named as the installed bindings have it.
std::string zoom_hint(const tk::Context& ctx);

// The text of a zoom key in the key list: "mm:ss.mmm  ·  2.00×".
std::string key_entry(const core::ZoomKeyframe& key);

// Automatic zoom, the zoom keys and the cursor and click appearance;
// `recording_zoom` is the user's default automatic zoom setting.
clip::Result zoom(tk::Ui& ui, clip::Clip& clip, const core::AutoZoomSettings& recording_zoom);

// The selected audio track's mix and timing, and the sound effects.
clip::Result audio(tk::Ui& ui, clip::Clip& clip);

// The body of the selected section. `playing` goes to the sections that stop
// playback, `preferences` (which the transcription settings change) and
// `speech` (the recogniser's search and the setup links) to the caption pieces,
// `recording_zoom` to the Zoom section and `dialog` (the host's file dialogs)
// to the sections that pick files.
clip::Result show(tk::Ui& ui, clip::Clip& clip, bool& playing, Preferences& preferences,
                  const core::AutoZoomSettings& recording_zoom, platform::FileDialog& dialog,
                  const captions::SpeechSetup& speech = {});

}  // namespace orvo::ui::inspector
