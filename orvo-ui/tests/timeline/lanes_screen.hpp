#pragma once
// What the timeline tests on Xvfb share: the lanes drawn in the test window as
// the editor's timeline panel draws them, the widget record looked up by
// label, undo with the preview's context current, and a scripted drag.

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

inline const tk::AccessInfo* find(Screen& s, const std::string& label) {
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label) return &a;
    return nullptr;
}
// Undo may rebuild the preview's compositor: its context is made current first
// (the window's context is current after a frame).
inline clip::Result undo(clip::Clip& c) {
    if (!clip::testing::gpu()->make_current()) return std::unexpected(core::AppError{"gpu context", {}});
    return c.apply_history(false);
}

inline Vec2 middle(const tk::AccessInfo& a) { return {(a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2}; }

// A drag with the primary button from `from` to `to` in a few frames.
inline void drag(Screen& s, Vec2 from, Vec2 to, const std::function<void(tk::Ui&)>& draw) { s.drag(from, to, draw); }
}  // namespace orvo::ui::timeline_testing
