#pragma once
// The Captions section drawn through the inspector's panel body in the test
// window on Xvfb, over a session of a bundle written by the test; file
// dialogs answered by the scripted stand-in.

#include "inspector/inspector_fixture.hpp"

#include "orvo_ui/captions/captions.hpp"
#include "orvo_ui/inspector/sections.hpp"

#include <imgui.h>

#include <string>
#include <vector>

namespace orvo::ui::captions::testing {

using namespace inspector::testing;

inline test_support::ContactSheet& sheet() {
    static test_support::ContactSheet s("orvo-ui-captions");
    return s;
}

inline core::Caption cap(double from, double to, std::string text) {
    return core::Caption{{}, core::Trim{sec(from), sec(to)}, std::move(text)};
}

class CaptionsSection : public Session {
protected:
    std::function<void(tk::Ui&)> panel(clip::Clip& c) {
        c.section = inspector::Section::Captions;
        return [this, &c](tk::Ui& ui) {
            ui.set_width(280);
            ui.spacing().item_spacing.y = 8;
            if (auto r = inspector::show(ui, c, playing, preferences, recording, dialog, speech); !r)
                error = r.error().text();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) c.finish_edit(ui.ctx().time());
        };
    }
    // A click on the widget as the last of two frames showed it (the list's height settles in one frame).
    void click(Screen& s, const std::string& label, const std::function<void(tk::Ui&)>& draw) {
        s.frame(draw);
        const tk::AccessInfo* a = find(s, label);
        ASSERT_NE(a, nullptr) << label;
        s.click(middle(*a), draw);
        s.frame(draw);
    }
    // A manifest of `seconds` with one track of "voice.wav" and the captions given.
    clip::Clip& open_with(std::vector<core::Caption> captions, bool track = true, double seconds = 6) {
        core::Manifest m = core::testing::plain_manifest(seconds);
        if (track) m.audio.push_back(core::testing::audio_track("voice.wav", 2));
        m.captions = std::move(captions);
        m.hide_captions = true;
        return open(m, {{"voice.wav", 2}});
    }
    bool playing = true;
    Preferences preferences;
    core::AutoZoomSettings recording{};
    platform::ScriptedFileDialogStandIn dialog;
    SpeechSetup speech;
    std::string error;
};

}  // namespace orvo::ui::captions::testing
