#pragma once
// The timeline lanes in a test window over a session on a bundle written by
// the test: the frame drawn as the editor's timeline panel draws it, a pending
// change committed in every frame without a held button, and the input and
// lookup helpers the timeline tests share.

#include "design_screen.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_ui/timeline/lanes.hpp"

#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvo::ui::testing {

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

// The first widget of the last frame with this accessible name.
inline const tk::AccessInfo* find(Screen& s, const std::string& label) { return s.find(label); }

using clip::testing::undo;

// A drag with the primary button from `from` to `to` in a few frames.
inline void drag(Screen& s, tk::Vec2 from, tk::Vec2 to, const std::function<void(tk::Ui&)>& draw) { s.drag(from, to, draw); }

// A session over a bundle with a 64 x 48 screen movie at 10 frames per second
// and the lanes drawing it.
class LanesTest : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    // The session's compositor goes with its own context current (the window is gone by now).
    void TearDown() override {
        tl.reset();
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    void open(const core::Manifest& m) {
        b.movie("screen.mp4", "64x48", int(m.duration.to_seconds() * 10), 10);
        b.manifest(m);
        // The session's compositor is made on its own context, whichever window drew last.
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
        tl.emplace(*session);
    }
    clip::testing::Bundle b;
    std::optional<clip::Clip> session;
    std::optional<Timeline> tl;
};

}  // namespace orvo::ui::testing
