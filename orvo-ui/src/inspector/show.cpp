#include "orvo_ui/inspector/sections.hpp"

#include "orvo_ui/annotations/annotations.hpp"
#include "orvo_ui/camera/camera.hpp"
#include "orvo_ui/captions/captions.hpp"
#include "orvo_ui/elements/elements.hpp"
#include "orvo_ui/guide/guide.hpp"
#include "orvo_ui/inspector/background.hpp"
#include "orvo_ui/sequence/settings.hpp"

namespace orvo::ui::inspector {

clip::Result show(tk::Ui& ui, clip::Clip& clip, bool& playing, Preferences& preferences,
                  const core::AutoZoomSettings& recording_zoom, platform::FileDialog& dialog,
                  const captions::SpeechSetup& speech) {
    switch (clip.section) {
        case Section::Clip: return sequence::settings(ui, clip);
        case Section::Zoom: return zoom(ui, clip, recording_zoom);
        case Section::Audio: return audio(ui, clip);
        case Section::Background: return background(ui, clip, dialog);
        case Section::Annotations: return annotations::inspector(ui, clip, playing);
        case Section::Steps: return guide::inspector(ui, clip, playing, dialog);
        case Section::Camera: return camera::section(ui, clip, dialog);
        case Section::ElementProperties: return elements::properties(ui, clip);
        case Section::Captions: return captions::inspector(ui, clip, playing, preferences, dialog, speech);
    }
    return {};
}

}  // namespace orvo::ui::inspector
