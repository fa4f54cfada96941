// The undo history against a small model of its rules, over random sequences
// of edits, commits, undos and redos.

#include "orvo_ui/clip/history.hpp"

#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace orvo::ui::clip {
namespace {

// States are told apart by their duration in seconds.
core::Manifest state(int n) { return core::testing::plain_manifest(n); }
int id(const core::Manifest& m) { return static_cast<int>(m.duration.to_units_floor(1)); }

// The rules written out over plain numbers.
struct Model {
    std::vector<int> undo, redo;
    std::size_t limit;
    int current;

    void commit() {
        if (undo.back() == current) return;
        redo.clear();
        undo.push_back(current);
        if (undo.size() > limit) undo.erase(undo.begin());
    }
    void undo_step() {
        if (undo.size() == 1 && undo.back() == current) return;
        if (undo.back() == current) {
            redo.push_back(undo.back());
            undo.pop_back();
        } else {
            redo.push_back(current);
        }
        current = undo.back();
    }
    void redo_step() {
        if (undo.back() != current) {
            redo.clear();
            return;
        }
        if (redo.empty()) return;
        undo.push_back(redo.back());
        redo.pop_back();
        current = undo.back();
    }
};

std::vector<int> ids(const auto& list) {
    std::vector<int> out;
    for (const auto& m : list) out.push_back(id(m));
    return out;
}

// The clip's own order of calls: plan, restore (here: take the target), carry out.
void undo(History& h, core::Manifest& current) {
    if (auto move = h.plan_undo(current)) {
        const core::Manifest before = current;
        current = *move->target;
        h.carry_out(*move, before);
    }
}
void redo(History& h, core::Manifest& current) {
    if (h.redo_blocked(current)) {
        h.clear_redo();
        return;
    }
    if (auto move = h.plan_redo(current)) {
        const core::Manifest before = current;
        current = *move->target;
        h.carry_out(*move, before);
    }
}

TEST(History, RandomSequencesFollowTheRules) {
    for (std::size_t limit : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
        std::mt19937 random(1234 + static_cast<unsigned>(limit));
        for (int run = 0; run < 40; ++run) {
            History h(state(1), limit);
            core::Manifest current = state(1);
            Model model{{1}, {}, limit, 1};
            int next = 2;
            // Numbers the working state as the session does: a new number after
            // every edit and every undo or redo that moved.
            std::uint64_t revision = 0;
            for (int op = 0; op < 400; ++op) {
                const int pick = static_cast<int>(random() % 10);
                const auto lists = std::pair(ids(h.undo_list()), ids(h.redo_stack()));
                if (pick < 4) {
                    // An edit: a new state, or sometimes back to one seen before.
                    const int value = random() % 5 == 0 ? model.undo.front() : next++;
                    current = state(value);
                    model.current = value;
                    ++revision;
                } else if (pick < 6) {
                    h.commit(current);
                    model.commit();
                } else if (pick < 8) {
                    EXPECT_EQ(h.can_undo(current), model.undo.size() >= 2 || model.undo.back() != model.current);
                    undo(h, current);
                    model.undo_step();
                } else {
                    EXPECT_EQ(h.can_redo(current), !model.redo.empty() && model.undo.back() == model.current);
                    redo(h, current);
                    model.redo_step();
                }
                if (pick >= 6 && lists != std::pair(ids(h.undo_list()), ids(h.redo_stack()))) ++revision;
                EXPECT_EQ(h.can_undo(current, revision), model.undo.size() >= 2 || model.undo.back() != model.current)
                    << "run " << run << " op " << op;
                EXPECT_EQ(h.can_redo(current, revision), !model.redo.empty() && model.undo.back() == model.current)
                    << "run " << run << " op " << op;
                ASSERT_EQ(ids(h.undo_list()), model.undo) << "run " << run << " op " << op;
                ASSERT_EQ(ids(h.redo_stack()), model.redo) << "run " << run << " op " << op;
                ASSERT_EQ(id(current), model.current);
            }
        }
    }
}

TEST(History, AHundredCommitsDropTheOpenedState) {
    History h(state(1));
    core::Manifest current = state(1);
    for (int n = 2; n <= 101; ++n) {
        current = state(n);
        h.commit(current);
    }
    EXPECT_EQ(h.undo_list().size(), 100u);
    int steps = 0;
    while (h.can_undo(current)) {
        undo(h, current);
        ++steps;
    }
    EXPECT_EQ(steps, 99);
    EXPECT_EQ(id(current), 2);  // the first commit, not the opened state
}

TEST(History, UncommittedChangeGoesToRedoAndRedoWithOneEmptiesTheStack) {
    History h(state(1));
    core::Manifest current = state(2);
    h.commit(current);
    current = state(3);  // not committed
    undo(h, current);
    EXPECT_EQ(id(current), 2);
    EXPECT_EQ(ids(h.redo_stack()), (std::vector<int>{3}));
    redo(h, current);
    EXPECT_EQ(id(current), 3);
    EXPECT_EQ(ids(h.undo_list()), (std::vector<int>{1, 2, 3}));

    undo(h, current);
    current = state(4);  // an edit while a redo is waiting
    EXPECT_FALSE(h.can_redo(current));
    redo(h, current);
    EXPECT_TRUE(h.redo_stack().empty());
    EXPECT_EQ(id(current), 4);
}

// A manifest with something in every part, and copies of it that each differ in one field.
core::Manifest full() {
    core::Manifest m = state(60);
    m.scenes = {core::Scene{}};
    m.scenes[0].bounds = m.scenes[0].range = {Tick{0}, core::testing::sec(60)};
    m.camera = core::testing::camera_track("cam.mp4", 60);
    m.captions = {core::Caption{{}, core::Trim{core::testing::sec(1), core::testing::sec(2)}, "Hello"}};
    m.steps = {core::GuideStep{core::testing::sec(3), "Open", ""}};
    m.ink = core::InkStrokes({core::InkStroke{}});
    m.graphics = {core::Graphic{}};
    m.audio = {core::testing::audio_track("voice.wav", 10)};
    m.zoom = {core::ZoomKeyframe{false, core::testing::sec(2), 2, core::ZoomTarget::point({0.5, 0.5})}};
    return m;
}

struct OneChange {
    const char* name;
    std::function<void(core::Manifest&)> change;
};

TEST(History, SameManifestAnswersAsEqualityWhicheverGroupsComeFirst) {
    const std::vector<OneChange> changes = {
        {"trim", [](core::Manifest& m) { m.trim = core::Trim{core::testing::sec(1), core::testing::sec(50)}; }},
        {"scenes", [](core::Manifest& m) { m.scenes[0].transition = core::Transition::cross_dissolve; }},
        {"camera clips", [](core::Manifest& m) { m.camera_clips.emplace_back(); }},
        {"main camera", [](core::Manifest& m) { m.camera->duration = core::testing::sec(30); }},
        {"style", [](core::Manifest& m) { m.style.hide_screen = true; }},
        {"caption text", [](core::Manifest& m) { m.captions[0].text = "Hi"; }},
        {"captions hidden", [](core::Manifest& m) { m.hide_captions = true; }},
        {"caption style", [](core::Manifest& m) { m.caption_style = core::CaptionStyle::hype; }},
        {"sound effects", [](core::Manifest& m) { m.sound_effects.clicks.volume = 10; }},
        {"presenter", [](core::Manifest& m) { m.presenter.marks = core::Shared<std::vector<Tick>>({Tick{5}}); }},
        {"steps", [](core::Manifest& m) { m.steps[0].title = "Close"; }},
        {"ink", [](core::Manifest& m) { m.ink = core::InkStrokes({core::InkStroke{}, core::InkStroke{}}); }},
        {"graphics", [](core::Manifest& m) { m.graphics[0].filled = true; }},
        {"audio", [](core::Manifest& m) { m.audio[0].gain = 0.5; }},
        {"zoom keys", [](core::Manifest& m) { m.zoom[0].scale = 3; }},
        {"auto zoom", [](core::Manifest& m) { m.auto_zoom = core::AutoZoomSettings{}; }},
        // Fields no edit of the session changes.
        {"screen", [](core::Manifest& m) { m.screen = "other.mp4"; }},
        {"render fps", [](core::Manifest& m) { m.render_fps = core::json::NonZeroU8{30}; }},
    };
    const std::vector<FieldGroups> orders = {FieldGroups{},      FieldGroup::Edit,         FieldGroup::Cameras, FieldGroup::Style,
                                       FieldGroup::Captions, FieldGroup::SoundEffects, FieldGroup::Presenter, FieldGroup::Steps,
                                       FieldGroup::Ink,    FieldGroup::Graphics,     FieldGroup::Audio,   FieldGroup::Zoom,
                                       FieldGroups(FieldGroup::Edit) | FieldGroup::Captions | FieldGroup::Ink | FieldGroup::Zoom | FieldGroup::Style |
                                           FieldGroup::Cameras | FieldGroup::SoundEffects | FieldGroup::Presenter | FieldGroup::Steps |
                                           FieldGroup::Graphics | FieldGroup::Audio};
    const core::Manifest base = full();
    for (const FieldGroups first : orders) {
        EXPECT_TRUE(same_manifest(base, core::Manifest(base), first));
        for (const OneChange& c : changes) {
            core::Manifest changed = base;
            c.change(changed);
            ASSERT_NE(changed, base) << c.name;
            EXPECT_FALSE(same_manifest(base, changed, first)) << c.name;
            EXPECT_FALSE(same_manifest(changed, base, first)) << c.name;
        }
    }
    // A value unequal to itself (a NaN) leaves a manifest unequal to itself, as operator== has it.
    core::Manifest odd = base;
    odd.graphics[0].stroke = std::numeric_limits<float>::quiet_NaN();
    ASSERT_NE(odd, odd);
    for (const FieldGroups first : orders) EXPECT_FALSE(same_manifest(odd, odd, first));
}

TEST(History, CommitAndTheNumberedAnswersWithChangedGroupsMatchThoseWithout) {
    // The field groups given are wrong on purpose: the answers must not depend on them.
    History h(state(1));
    core::Manifest current = state(1);
    EXPECT_FALSE(h.can_undo(current, 0, FieldGroup::Captions));
    current = state(2);
    EXPECT_TRUE(h.can_undo(current, 1, FieldGroup::Captions));
    EXPECT_FALSE(h.can_redo(current, 1, FieldGroup::Captions));
    h.commit(current, FieldGroup::Captions);
    EXPECT_EQ(ids(h.undo_list()), (std::vector<int>{1, 2}));
    h.commit(current, FieldGroup::Edit);  // equal to the last snapshot: nothing added
    EXPECT_EQ(ids(h.undo_list()), (std::vector<int>{1, 2}));
    undo(h, current);
    EXPECT_TRUE(h.can_redo(current, 2, FieldGroup::Edit));
}

}  // namespace
}  // namespace orvo::ui::clip
