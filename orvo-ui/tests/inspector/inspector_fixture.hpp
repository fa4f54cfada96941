#pragma once
// The inspector drawn in the test window on Xvfb over a session of a bundle
// written by the test (a test-picture screen movie made by ffmpeg, sine WAVs);
// widgets found again by their accessibility entries.

#include "design_screen.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_ui/inspector/sections.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_platform/file_dialog.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::inspector::testing {

using clip::testing::Bundle;
using core::testing::sec;
using ui::testing::Screen;

inline const tk::AccessInfo* find(Screen& s, const std::string& label) { return s.find(label); }
inline std::vector<tk::AccessInfo> buttons(Screen& s) {
    std::vector<tk::AccessInfo> out;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.role == tk::AccessRole::Button) out.push_back(a);
    return out;
}
using ui::testing::middle;

using clip::testing::undo;

// A double click on the field starts typing into it; the text then replaces
// its value and Enter applies it.
inline void type_into(Screen& s, const tk::AccessInfo& field, const std::string& text,
                      const std::function<void(tk::Ui&)>& draw) {
    const tk::Vec2 p = middle(field);
    s.move_to(p);
    // Past the double-click time of any click before.
    s.frame(draw, 0.5);
    for (int i = 0; i < 2; ++i) {
        s.press(p);
        s.frame(draw);
        s.release(p);
        s.frame(draw);
    }
    s.inject(tk::TextEvent{text});
    s.frame(draw);
    s.key(tk::Key::Enter);
    s.frame(draw);
}

// Frames enough for a collapsing group to finish opening.
inline void settle(Screen& s, const std::function<void(tk::Ui&)>& draw, int frames = 20) {
    for (int i = 0; i < frames; ++i) s.frame(draw);
}

class Session : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override {
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    // A 64 x 48 screen movie at 10 frames a second of the manifest's length and the WAVs named.
    // The telemetry file holds the lines given.
    clip::Clip& open(const core::Manifest& m, const std::vector<std::pair<std::string, double>>& wavs = {},
                     const std::vector<std::string>& telemetry = {}) {
        b.movie("screen.mp4", "64x48", int(m.duration.to_seconds() * 10), 10);
        for (const auto& [name, seconds] : wavs) b.wav(name, seconds);
        b.manifest(m);
        std::string lines;
        for (const std::string& line : telemetry) lines += line + "\n";
        b.dir.write("telemetry.jsonl", lines);
        EXPECT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
        return *session;
    }
    Bundle b;
    std::optional<clip::Clip> session;
};

// The panel body drawn through the section dispatch, with what the sections
// are given and the error they return.
class Panel : public Session {
protected:
    // The body 280 points wide; a pending change is committed in every frame without a held button.
    std::function<void(tk::Ui&)> panel(clip::Clip& c) {
        return [this, &c](tk::Ui& ui) {
            ui.set_width(280);
            if (auto r = show(ui, c, playing, preferences, recording, dialog); !r) error = r.error().text();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) c.finish_edit(ui.ctx().time());
        };
    }
    void click(Screen& s, const std::string& label, const std::function<void(tk::Ui&)>& draw) {
        const tk::AccessInfo* a = find(s, label);
        ASSERT_NE(a, nullptr) << label;
        s.click(middle(*a), draw);
        s.frame(draw);
    }
    void open_group(Screen& s, const std::string& title, const std::function<void(tk::Ui&)>& draw) {
        const tk::AccessInfo* a = find(s, title);
        ASSERT_NE(a, nullptr) << title;
        if (a->on == std::optional<bool>(true)) return;
        s.click(middle(*a), draw);
        settle(s, draw);
    }
    void type(Screen& s, const std::string& label, const std::string& text, const std::function<void(tk::Ui&)>& draw) {
        const tk::AccessInfo* a = find(s, label);
        ASSERT_NE(a, nullptr) << label;
        type_into(s, *a, text, draw);
        s.frame(draw);
    }
    // The change since `before` is one undo step that gives `before` back.
    void one_undo_step(clip::Clip& c, std::size_t steps, const core::Manifest& before) {
        EXPECT_EQ(c.history().undo_list().size(), steps + 1);
        ASSERT_TRUE(undo(c).has_value());
        EXPECT_EQ(c.project.manifest, before);
    }
    bool playing = false;
    Preferences preferences;
    core::AutoZoomSettings recording{};
    platform::ScriptedFileDialogStandIn dialog;
    std::string error;
};

}  // namespace orvo::ui::inspector::testing
