// The timeline toolbar on Xvfb: its rows by width and what fits of the
// action group, measured from the adapter's layout; the view switch, the zoom
// menu, delete, split, undo and redo driven by injected clicks against the
// session and its history; a contact sheet of the layouts.

#include "session_screen.hpp"

#include "orvo_ui/timeline/toolbar.hpp"

#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using clip::testing::scene;
using core::testing::sec;
using testing::find_last;
using testing::middle;
using testing::Screen;
using timeline::RecordScene;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

constexpr float kLeft = 8;  // where the test panel's content starts

// The toolbar `width` points wide at the top of the test window, with a
// transport of a known width; a pending change is committed in every frame
// without a held button, as the editor does.
struct Bar {
    explicit Bar(clip::Clip& c) : clip(c) {}
    clip::Clip& clip;
    float width = 1000;
    float transport_width = 100;
    RecordScene record = RecordScene::Enabled;
    tk::Rect transport;
    tk::Rect area;
    std::expected<bool, clip::AppError> result = false;
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            ui.spacing().item_spacing = {2, 2};
            tk::Ui bar = ui.child_at(ui.next_position(), width, tk::Layout::TopDown);
            left = bar.next_position().x;
            result = timeline::toolbar(bar, clip, record, [this](tk::Ui& row) {
                transport = row.allocate({transport_width, 23});
                row.painter()->AddRectFilled({transport.min.x, transport.min.y}, {transport.max.x, transport.max.y}, 0xff808080u, 4);
            });
            area = bar.min_rect();
            ui.take(bar);
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip.finish_edit(ui.ctx().time());
        };
    }
    float left = kLeft;
};

core::ZoomKeyframe key(double at, double scale) { return core::ZoomKeyframe{false, sec(at), scale, core::ZoomTarget::point({0.5, 0.5})}; }

class Toolbar : public testing::TimelineSession {};

TEST_F(Toolbar, OneRowFrom851PointsTwoBelowAndTheViewBoxIsHalfOfWMinus284) {
    clip::Clip& c = open(core::testing::plain_manifest(10));
    Screen s({1100, 160});
    ts::ContactSheet sheet("orvo-ui-toolbar");
    Bar bar(c);
    struct Case {
        float width;
        bool one_row;
    };
    for (const Case& k : {Case{851, true}, Case{850, false}, Case{1000, true}, Case{600, false}}) {
        SCOPED_TRACE(k.width);
        bar.width = k.width;
        s.frame(bar.draw());
        s.frame(bar.draw());
        const tk::AccessInfo* sequence = find_last(s, "Sequence");
        const tk::AccessInfo* record = find_last(s, "Record scene");
        ASSERT_NE(sequence, nullptr);
        ASSERT_NE(record, nullptr);
        // The action group ends at the right edge in both layouts.
        EXPECT_NEAR(record->max.x, bar.left + k.width, 0.01);
        if (k.one_row) {
            // The box of the view switch, then the transport after the spacing.
            EXPECT_NEAR(bar.transport.min.x, bar.left + (k.width - 284) / 2 + 2, 0.01);
            EXPECT_LT(bar.transport.min.y, sequence->max.y);
            EXPECT_NEAR(bar.area.height(), 32, 0.01);
        } else {
            EXPECT_NEAR(bar.transport.min.x, bar.left, 0.01);
            EXPECT_GT(bar.transport.min.y, sequence->max.y);
            EXPECT_GT(bar.area.height(), 32 + 2 + 22);
        }
        sheet.add(fmt::format("W = {}", k.width), s.image());
        ts::write_png(ts::test_output_folder("orvo-ui-toolbar") / fmt::format("toolbar-{}.png", k.width), s.image());
    }
    // At W = 1000 the box is 358 points wide.
    bar.width = 1000;
    s.frame(bar.draw());
    EXPECT_NEAR(bar.transport.min.x - 2 - bar.left, 358, 0.01);
}

TEST_F(Toolbar, RecordSceneAndTheHistoryGroupFitByTheRemainingWidth) {
    clip::Clip& c = open(core::testing::plain_manifest(10));
    Screen s({1100, 200});
    Bar bar(c);
    // One row at W = 1000: the action group starts with 1000 - 358 - 2 - T - 2 points.
    struct Case {
        RecordScene record;
        float transport;
        bool record_label;
        bool history_in_place;
    };
    const Case cases[] = {
        {RecordScene::Enabled, 298, true, true},    // 340 remain: the label
        {RecordScene::Enabled, 299, false, true},   // 339: the icon alone
        {RecordScene::Hidden, 456, false, true},    // 148 after Delete
        {RecordScene::Hidden, 457, false, false},   // 147: into "···"
        {RecordScene::Disabled, 422, false, true},  // 216 - 34 - 34 = 148 after both
        {RecordScene::Disabled, 423, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.transport);
        bar.record = k.record;
        bar.transport_width = k.transport;
        s.frame(bar.draw());
        const tk::AccessInfo* record = find_last(s, "Record scene");
        if (k.record == RecordScene::Hidden) {
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->enabled, k.record == RecordScene::Enabled);
            EXPECT_EQ(record->description, "Record at end of project");
            if (k.record_label)
                EXPECT_GT(record->max.x - record->min.x, 60);
            else
                EXPECT_NEAR(record->max.x - record->min.x, 32, 0.01);
        }
        EXPECT_EQ(find_last(s, "Undo") != nullptr, k.history_in_place);
        EXPECT_EQ(find_last(s, "Split") != nullptr, k.history_in_place);
        EXPECT_EQ(find_last(s, "\u00B7\u00B7\u00B7") != nullptr, !k.history_in_place);
    }
    // The menu holds the history group in a row.
    const tk::AccessInfo more = *find_last(s, "\u00B7\u00B7\u00B7");
    s.click(middle(more), bar.draw());
    s.frame(bar.draw());
    const tk::AccessInfo* undo = find_last(s, "Undo");
    const tk::AccessInfo* split = find_last(s, "Split");
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(split, nullptr);
    EXPECT_GT(undo->min.y, more.max.y);
    EXPECT_NEAR(undo->min.y, split->min.y, 0.01);
    EXPECT_GT(undo->min.x, split->min.x) << "left to right in drawing order";
    ts::ContactSheet sheet("orvo-ui-toolbar-menu");
    sheet.add("history in the menu", s.image());
    ts::write_png(ts::test_output_folder("orvo-ui-toolbar-menu") / "history-menu.png", s.image());
}

TEST_F(Toolbar, TheViewSwitchSetsTheViewAndShowsItSelected) {
    clip::Clip& c = open(core::testing::plain_manifest(10));
    Screen s({1100, 120});
    Bar bar(c);
    auto draw = bar.draw();
    s.frame(draw);
    EXPECT_TRUE(find_last(s, "Sequence")->selected);
    EXPECT_FALSE(find_last(s, "Original recording")->selected);
    EXPECT_EQ(find_last(s, "Original recording")->description, "Time from the start of the recording, before any edits.");
    struct Step {
        const char* press;
        bool source_view;
    };
    for (const Step& k : {Step{"Original recording", true}, Step{"Original recording", true}, Step{"Sequence", false}}) {
        SCOPED_TRACE(k.press);
        s.click(middle(*find_last(s, k.press)), draw);
        EXPECT_EQ(c.source_view, k.source_view);
        s.frame(draw);
        EXPECT_EQ(find_last(s, "Original recording")->selected, k.source_view);
        EXPECT_EQ(find_last(s, "Sequence")->selected, !k.source_view);
    }
}

TEST_F(Toolbar, TheZoomMenuDoublesHalvesAndFits) {
    clip::Clip& c = open(core::testing::plain_manifest(10));
    Screen s({1100, 220});
    Bar bar(c);
    auto draw = bar.draw();
    s.frame(draw);
    EXPECT_EQ(find_last(s, "Timeline")->description, "Timeline");
    struct Step {
        const char* choice;
        float zoom;
    };
    for (const Step& k : {Step{"Zoom in on timeline", 2}, Step{"Zoom in on timeline", 4}, Step{"Zoom out on timeline", 2},
                          Step{"Fit all", 1}}) {
        SCOPED_TRACE(k.choice);
        s.click(middle(*find_last(s, "Timeline")), draw);
        s.frame(draw);
        const tk::AccessInfo* item = find_last(s, k.choice);
        ASSERT_NE(item, nullptr);
        s.click(middle(*item), draw);
        EXPECT_EQ(c.zoom_factor, k.zoom);
        s.frame(draw);
        EXPECT_EQ(find_last(s, k.choice), nullptr) << "the menu closes";
    }
}

TEST_F(Toolbar, DeleteIsDisabledWithoutATargetAndRemovesTheSelectedKeyAsOneStep) {
    core::Manifest m = core::testing::plain_manifest(10);
    m.zoom = {key(1, 2), key(4, 1.5)};
    clip::Clip& c = open(m);
    Screen s({1100, 120});
    Bar bar(c);
    auto draw = bar.draw();
    s.frame(draw);
    // One scene, nothing else selected: nothing to delete.
    const tk::AccessInfo* del = find_last(s, "Delete");
    ASSERT_NE(del, nullptr);
    EXPECT_FALSE(del->enabled);
    EXPECT_TRUE(del->description.starts_with("Delete selected timeline item")) << del->description;
    EXPECT_EQ(del->description, "Delete selected timeline item (Delete / Backspace)");
    s.click(middle(*del), draw);
    EXPECT_EQ(c.project.manifest.zoom.size(), 2u);

    c.section = inspector::Section::Zoom;
    c.selected_key = 1;
    s.frame(draw);
    del = find_last(s, "Delete");
    EXPECT_TRUE(del->enabled);
    EXPECT_EQ(del->description, "Delete keyframe (Delete / Backspace)");
    const std::size_t steps = c.history().undo_list().size();
    s.click(middle(*del), draw);
    ASSERT_TRUE(bar.result.has_value()) << bar.result.error().text();
    ASSERT_EQ(c.project.manifest.zoom.size(), 1u);
    EXPECT_EQ(c.project.manifest.zoom[0].at, sec(1));
    s.frame(draw);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
}

TEST_F(Toolbar, UndoAndRedoAreEnabledExactlyAsTheHistoryAllowsAndSplitCutsAtThePlayhead) {
    clip::Clip& c = open(core::testing::plain_manifest(10));
    Screen s({1100, 120});
    Bar bar(c);
    auto draw = bar.draw();
    c.seek_output(sec(4));
    s.frame(draw);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        s.frame(draw);
        EXPECT_EQ(find_last(s, "Undo")->enabled, c.can_undo());
        EXPECT_EQ(find_last(s, "Redo")->enabled, c.can_redo());
        EXPECT_EQ(find_last(s, "Split")->enabled, c.can_split());
    };
    check("fresh");
    EXPECT_FALSE(find_last(s, "Undo")->enabled);
    EXPECT_EQ(find_last(s, "Undo")->description, "Undo (Ctrl + Z)");
    EXPECT_EQ(find_last(s, "Redo")->description, "Redo (Ctrl + Shift + Z)");
    EXPECT_EQ(find_last(s, "Split")->description, "Split the clip at the playhead");
    ASSERT_TRUE(find_last(s, "Split")->enabled);

    s.click(middle(*find_last(s, "Split")), draw);
    ASSERT_TRUE(bar.result.has_value()) << bar.result.error().text();
    auto cut_at_four = [&] {
        const std::vector<core::Scene> scenes = c.project.manifest.all_scenes();
        return scenes.size() == 2 && scenes[1].range.start == sec(4);
    };
    EXPECT_TRUE(cut_at_four());
    check("after the split");
    EXPECT_TRUE(find_last(s, "Undo")->enabled);
    EXPECT_FALSE(find_last(s, "Redo")->enabled);

    s.click(middle(*find_last(s, "Undo")), draw);
    ASSERT_TRUE(bar.result.has_value()) << bar.result.error().text();
    EXPECT_EQ(c.project.manifest.all_scenes().size(), 1u);
    check("after undo");
    EXPECT_TRUE(find_last(s, "Redo")->enabled);

    s.click(middle(*find_last(s, "Redo")), draw);
    ASSERT_TRUE(bar.result.has_value()) << bar.result.error().text();
    EXPECT_TRUE(cut_at_four());
    check("after redo");
    EXPECT_FALSE(find_last(s, "Redo")->enabled);
}

TEST_F(Toolbar, RecordSceneReportsItsClickOnlyWhenEnabled) {
    clip::Clip& c = open(core::testing::plain_manifest(10));
    Screen s({1100, 120});
    Bar bar(c);
    auto draw = bar.draw();
    struct Case {
        RecordScene state;
        bool clicked;
    };
    for (const Case& k : {Case{RecordScene::Disabled, false}, Case{RecordScene::Enabled, true}}) {
        bar.record = k.state;
        s.frame(draw);
        const tk::Vec2 at = middle(*find_last(s, "Record scene"));
        s.move_to(at);
        s.frame(draw);
        s.press(at);
        s.frame(draw);
        s.release(at);
        s.frame(draw);
        ASSERT_TRUE(bar.result.has_value());
        EXPECT_EQ(*bar.result, k.clicked);
        s.frame(draw);
        EXPECT_FALSE(*bar.result) << "only in the frame of the click";
    }
}

TEST_F(Toolbar, TheTextsFollowTheLanguage) {
    clip::Clip& c = open(core::testing::plain_manifest(10));
    Screen s({1100, 120});
    Bar bar(c);
    struct Case {
        Language language;
        std::vector<std::pair<std::string, std::string>> labels_and_hints;
    };
    const Case cases[] = {
        {Language::English,
         {{"Sequence", "Time in the finished video after trimming and reordering scenes."},
          {"Record scene", "Record at end of project"},
          {"Split", "Split the clip at the playhead"},
          {"Redo", "Redo (Ctrl + Shift + Z)"}}},
        {Language::Ukrainian,
         {{"Монтаж", "Час у готовому відео після обрізки та перестановки сцен."},
          {"Оригінальний запис", "Час від початку запису, до будь-яких правок."},
          {"Записати сцену", "Записати в кінець проєкту"},
          {"Розрізати", "Розділити фрагмент у позиції відтворення"},
          {"Таймлайн", "Таймлайн"},
          {"Скасувати зміну", "Скасувати зміну (Ctrl + Z)"},
          {"Видалити", "Видалити вибраний елемент таймлайну (Delete / Backspace)"}}},
    };
    for (const Case& k : cases) {
        Language::activate(k.language);
        s.frame(bar.draw());
        for (const auto& [label, hint] : k.labels_and_hints) {
            const tk::AccessInfo* a = find_last(s, label);
            ASSERT_NE(a, nullptr) << label;
            EXPECT_EQ(a->description, hint) << label;
        }
    }
}

}  // namespace
}  // namespace orvo::ui
