// The shared fields on Xvfb: typed and dragged values of seconds_field and
// auto_zoom_fields as the session would store them, and the audio track
// choice's repair of a stale selection.

#include "inspector/inspector_fixture.hpp"

#include "orvo_ui/inspector/fields.hpp"

namespace orvo::ui::inspector {
namespace {

using namespace inspector::testing;

class Fields : public Session {};

TEST_F(Fields, TypedSecondsAreStoredAsTicksWithinTheBounds) {
    struct Case {
        const char* typed;
        Tick value, min, max;
        std::optional<Tick> expected;
    };
    const Case cases[] = {
        {"2", sec(1), Tick::zero(), sec(10), Tick{508'032'000'000}},
        {"12.5", sec(1), Tick::zero(), sec(10), sec(10)},
        {"-4", sec(3), sec(1), sec(10), sec(1)},
        {"abc", sec(1), Tick::zero(), sec(10), std::nullopt},
        {"7", sec(3), sec(3), sec(3), sec(3)},
        {"0.0004", sec(1), Tick::zero(), sec(10), sec(0.0004)},
    };
    for (const Case& c : cases) {
        Screen s({420, 120});
        std::optional<Tick> got;
        Tick value = c.value;
        int changes = 0;
        float right = 0;
        auto draw = [&](tk::Ui& ui) {
            right = ui.next_position().x + ui.available_width();
            if (auto v = seconds_field(ui, "Start", value, c.min, c.max)) {
                got = value = *v;
                ++changes;
            }
        };
        s.frame(draw);
        const tk::AccessInfo* field = find(s, "Start");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->description, fmt::format("{:.3f} s", c.value.to_seconds())) << c.typed;
        EXPECT_NEAR(field->max.x, right, 1) << "at the right edge";
        type_into(s, *field, c.typed, draw);
        EXPECT_EQ(got, c.expected) << c.typed;
        // A fixed field reports its one value on every edit frame.
        if (c.expected) EXPECT_GE(changes, 1) << c.typed;
        else EXPECT_EQ(changes, 0) << c.typed;
        if (got) {
            EXPECT_GE(*got, c.min);
            EXPECT_LE(*got, c.max);
        }
    }
}

TEST_F(Fields, AutoZoomFieldsShowAndStoreTheSettingsScaledAndBounded) {
    Screen s({420, 200});
    core::AutoZoomSettings settings{100, 30000, 1500};
    auto draw = [&](tk::Ui& ui) { auto_zoom_fields(ui, settings); };
    s.frame(draw);
    const struct {
        const char* label;
        const char* shown;
    } shown[] = {{"Maximum zoom", "1×"}, {"After mouse movement", "30 s"}, {"After typing", "1.5 s"}};
    for (const auto& c : shown) {
        const tk::AccessInfo* a = find(s, c.label);
        ASSERT_NE(a, nullptr) << c.label;
        EXPECT_EQ(a->description, c.shown) << c.label;
    }

    // A drag on the maximum: past the drag threshold, then one point at a time: 0.01 and 1 percent each.
    const tk::Vec2 p = middle(*find(s, "Maximum zoom"));
    s.move_to(p);
    s.frame(draw);
    s.press(p);
    s.frame(draw);
    s.move_to({p.x + 4, p.y});
    s.frame(draw);
    const std::uint16_t after_threshold = settings.max_scale_percent;
    EXPECT_GT(after_threshold, 100);
    for (int i = 1; i <= 3; ++i) {
        s.move_to({p.x + 4 + float(i), p.y});
        s.frame(draw);
        EXPECT_EQ(settings.max_scale_percent, after_threshold + i);
    }
    s.release({p.x + 7, p.y});
    s.frame(draw);
    EXPECT_EQ(find(s, "Maximum zoom")->description, fmt::format("{:.2f}×", settings.max_scale_percent / 100.0));

    // The 30 s hold cannot be dragged higher.
    const tk::Vec2 q = middle(*find(s, "After mouse movement"));
    s.move_to(q);
    s.frame(draw);
    s.press(q);
    s.frame(draw);
    for (int i = 1; i <= 6; ++i) {
        s.move_to({q.x + 10 * float(i), q.y});
        s.frame(draw);
    }
    s.release({q.x + 60, q.y});
    s.frame(draw);
    EXPECT_EQ(settings.mouse_hold_ms, 30000);
    EXPECT_EQ(settings.typing_hold_ms, 1500);

    // Typed past the bound: 4× at most.
    type_into(s, *find(s, "Maximum zoom"), "9", draw);
    EXPECT_EQ(settings.max_scale_percent, 400);
}

TEST_F(Fields, AStaleTrackSelectionIsClearedAndTheChoiceSelects) {
    core::Manifest m = core::testing::plain_manifest(3);
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        core::AudioTrack t = core::testing::audio_track(name, 1);
        t.name = std::string(name).substr(0, 1);
        m.audio.push_back(t);
    }
    clip::Clip& c = open(m, {{"a.wav", 1}, {"b.wav", 1}, {"c.wav", 1}});
    c.selected_audio = 3;
    Screen s({420, 300});
    auto draw = [&](tk::Ui& ui) { select_audio_track(ui, c); };
    s.frame(draw);
    EXPECT_EQ(c.selected_audio, std::nullopt);
    const tk::AccessInfo* field = find(s, "Audio track");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->description, "Select a track");
    s.click(middle(*field), draw);
    s.frame(draw);
    const tk::AccessInfo* b = find(s, "b");
    ASSERT_NE(b, nullptr);
    s.click(middle(*b), draw);
    EXPECT_EQ(c.selected_audio, std::optional<std::size_t>(1));
    s.frame(draw);
    EXPECT_EQ(find(s, "Audio track")->description, "b");

    // Without tracks the choice draws nothing.
    c.project.manifest.audio.clear();
    c.selected_audio = 0;
    s.frame(draw);
    EXPECT_EQ(find(s, "Audio track"), nullptr);
    EXPECT_EQ(c.selected_audio, std::nullopt);
}

}  // namespace
}  // namespace orvo::ui::inspector
