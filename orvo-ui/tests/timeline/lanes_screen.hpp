#pragma once
// What the timeline tests on Xvfb share: the lanes drawn in the test window as
// the editor's timeline panel draws them, and the screen's and the session's
// test helpers under the names these tests use.

#include "design_screen.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_ui/timeline/lanes.hpp"

#include <imgui.h>

#include <functional>
#include <string>
#include <utility>

namespace orvo::ui::timeline_testing {

using testing::Screen;
using tk::Vec2;

// The lanes in the test window, as the editor's timeline panel draws them;
// a pending change is committed in every frame without a held button.
struct Timeline {
    explicit Timeline(clip::Clip& c) : clip(c) {}
    clip::Clip& clip;
    bool playing = true;
    bool seeked = false;
    bool go_to_start = false;
    std::string error;
    std::function<void(tk::Ui&)> before;  // drawn above the lanes
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            ui.spacing().item_spacing = {4, 2};
            if (before) before(ui);
            const float zoom0 = clip.zoom_factor;
            if (auto r = timeline::lanes(ui, clip, playing, seeked, std::exchange(go_to_start, false), zoom0); !r)
                error = r.error().text();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip.finish_edit(ui.ctx().time());
        };
    }
};

inline const tk::AccessInfo* find(Screen& s, const std::string& label) { return s.find(label); }
using clip::testing::undo;
using testing::middle;

// A drag with the primary button from `from` to `to` in a few frames.
inline void drag(Screen& s, Vec2 from, Vec2 to, const std::function<void(tk::Ui&)>& draw) { s.drag(from, to, draw); }
}  // namespace orvo::ui::timeline_testing
