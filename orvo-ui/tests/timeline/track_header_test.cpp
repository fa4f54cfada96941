// The lane headers on Xvfb: clicks, keyboard activation, the split header's
// label button, the tooltip naming the next action, the ellipsis of a long
// label, and the eye's pupil or slash found by probes.

#include "design_screen.hpp"

#include "orvo_ui/track_header.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using testing::Screen;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

struct Header {
    track_header::Kind kind = track_header::Kind::screen();
    std::string label = "Screen";
    bool enabled = true;
    bool split = false;
    tk::Rect rect{{20, 20}, {162, 54}};
    int selected = 0;
    bool focus_toggle = false;
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            if (kind.show(ui, rect, label, enabled, split)) ++selected;
            if (std::exchange(focus_toggle, false)) {
                ImGui::SetFocusID(ui.ctx().access_records().front().id, ImGui::GetCurrentWindow());
                ImGui::GetCurrentContext()->NavDisableHighlight = false;
            }
        };
    }
};

const tk::AccessInfo& toggle_record(Screen& s) {
    const auto& records = s.ctx().access_records();
    EXPECT_FALSE(records.empty());
    return records.front();
}

TEST(TrackHeader, AClickOnAnOrdinaryLabelTogglesAndTheTooltipNamesTheNextAction) {
    Language::activate(Language::English);
    Screen s({400, 200});
    Header h;
    s.move_to({120, 37});
    s.frame(h.draw());
    EXPECT_EQ(toggle_record(s).description, "Screen · Disable track");
    EXPECT_EQ(toggle_record(s).on, std::optional<bool>(true));
    EXPECT_EQ(toggle_record(s).role, tk::AccessRole::Toggle);
    s.click({120, 37}, h.draw());
    EXPECT_FALSE(h.enabled);
    EXPECT_EQ(toggle_record(s).description, "Screen · Enable track");
    EXPECT_EQ(toggle_record(s).on, std::optional<bool>(false));
    EXPECT_EQ(h.selected, 0);

    // The audio kinds speak of muting.
    Header mic;
    mic.kind = track_header::Kind::microphone();
    mic.label = "Microphone";
    s.frame(mic.draw());
    EXPECT_EQ(toggle_record(s).description, "Microphone · Mute");
    s.click({120, 37}, mic.draw());
    EXPECT_EQ(toggle_record(s).description, "Microphone · Unmute");
}

TEST(TrackHeader, ASplitHeadersLabelReturnsTrueWithoutTogglingAndItsStripToggles) {
    Language::activate(Language::English);
    Screen s({400, 200});
    Header h;
    h.kind = track_header::Kind::camera();
    h.label = "Camera";
    h.split = true;
    s.click({120, 37}, h.draw());
    EXPECT_TRUE(h.enabled);
    EXPECT_EQ(h.selected, 1);
    s.click({30, 37}, h.draw());
    EXPECT_FALSE(h.enabled);
    EXPECT_EQ(h.selected, 1);
}

TEST(TrackHeader, KeyboardActivationTogglesLikeAClick) {
    Screen s({400, 200});
    Header h;
    s.move_to({390, 190});
    s.frame(h.draw());
    h.focus_toggle = true;
    s.frame(h.draw());
    s.frame(h.draw());
    s.key(tk::Key::Space);
    s.frame(h.draw());
    s.frame(h.draw());
    EXPECT_FALSE(h.enabled);
}

bool ink(std::array<std::uint8_t, 4> px, std::array<std::uint8_t, 4> bg, int threshold = 40) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(px[c]) - int(bg[c])));
    return d > threshold;
}

TEST(TrackHeader, TheEyeShowsItsPupilWhenOnAndItsSlashWhenOffAndALongLabelIsCut) {
    Screen s({400, 200});
    ts::ContactSheet sheet("orvo-ui-track-header");
    for (const bool dark : {false, true}) {
        s.ctx().set_theme_preference(dark ? tk::ThemePreference::Dark : tk::ThemePreference::Light);
        Header on, off;
        off.enabled = false;
        off.rect = {{20, 80}, {162, 114}};
        Header lng;
        lng.label = "A lane label far too long for its header";
        lng.rect = {{200, 20}, {342, 54}};
        auto draw = [&](tk::Ui& ui) {
            on.draw()(ui);
            off.draw()(ui);
            lng.draw()(ui);
        };
        s.move_to({390, 190});
        s.frame(draw);
        s.frame(draw);
        const auto bg = s.at({100, 150});
        // Eye centre (32, 37): the pupil darkens the middle and leaves the diagonal clear; the slash
        // runs along the diagonal and passes beside the middle's upper right.
        auto strong = [&](Vec2 p) { return ink(s.at(p), bg, 100); };
        EXPECT_TRUE(strong({32, 36})) << dark;
        EXPECT_FALSE(strong({28, 33})) << dark;
        EXPECT_FALSE(strong({34, 39})) << dark;
        EXPECT_TRUE(strong({28, 93})) << dark;
        EXPECT_TRUE(strong({34, 99})) << dark;
        EXPECT_FALSE(strong({32, 96})) << dark;
        // The cut label keeps 5 points from the right edge.
        for (float x = 338; x < 341; ++x)
            for (float y = 25; y < 50; ++y) EXPECT_FALSE(ink(s.at({x, y}), bg)) << x << "," << y;
        sheet.add(dark ? "headers, dark: on, off, a long label" : "headers, light: on, off, a long label", s.image());
        // The text the header shows ends in the ellipsis.
        tk::Ui* seen = nullptr;
        std::string cut;
        s.frame([&](tk::Ui& ui) {
            seen = &ui;
            cut = tk::ellipsized_text(ui, lng.label, ui.style().font(tk::kSmall), 142 - 54);
        });
        ASSERT_NE(seen, nullptr);
        EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
        EXPECT_LT(cut.size(), lng.label.size());
    }
}

}  // namespace
}  // namespace orvo::ui
