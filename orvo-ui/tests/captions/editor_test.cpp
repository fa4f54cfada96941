// The transcript editor on Xvfb with clicks and typing injected through the
// toolkit's queue: the active row, the list's scrolling, the search, text
// edits with their word timing, merge across a cut and under a search, the
// loop, adding a caption, the limit of 12,000 captions, one undo step per
// change, Undo offered only with a step to undo, and rows that follow caption
// and edit changes made elsewhere.

#include "captions/captions_fixture.hpp"

#include "orvo_ui/captions/editor.hpp"

namespace orvo::ui::captions {
namespace {

using namespace captions::testing;

class TranscriptEditor : public CaptionsSection {
protected:
    std::function<void(tk::Ui&)> list_only(clip::Clip& c) {
        return [this, &c](tk::Ui& ui) {
            ui.set_width(300);
            if (auto r = editor::show(ui, c, playing); !r) error = r.error().text();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) c.finish_edit(ui.ctx().time());
        };
    }
    // Captions "caption k" of 1 s every 2 s.
    static std::vector<core::Caption> many(int count) {
        std::vector<core::Caption> list;
        for (int k = 0; k < count; ++k) list.push_back(cap(2.0 * k + 0.5, 2.0 * k + 1.5, "caption " + std::to_string(k)));
        return list;
    }
    std::string described(Screen& s, const std::string& label) {
        const tk::AccessInfo* a = find(s, label);
        return a ? a->description : "<" + label + " missing>";
    }
    bool enabled(Screen& s, const std::string& label) {
        const tk::AccessInfo* a = find(s, label);
        EXPECT_NE(a, nullptr) << label;
        return a && a->enabled;
    }
    bool selected(Screen& s, const std::string& label) {
        const tk::AccessInfo* a = find(s, label);
        EXPECT_NE(a, nullptr) << label;
        return a && a->selected;
    }
    const tk::AccessInfo* stamp_of(Screen& s, double output_seconds) { return find(s, editor::stamp(sec(output_seconds))); }
    // Key presses one at a time (the release of each waits for the frame after its press).
    void keys(Screen& s, tk::Key k, int count, const std::function<void(tk::Ui&)>& draw) {
        for (int i = 0; i < count; ++i) {
            s.key(k);
            s.frame(draw);
            s.frame(draw);  // the release
        }
    }
    void select_all(Screen& s, const std::function<void(tk::Ui&)>& draw) {
        tk::Modifiers ctrl;
        ctrl.command = true;
        s.inject(tk::KeyEvent{tk::Key::A, true, false, ctrl});
        s.frame(draw);
        s.inject(tk::KeyEvent{tk::Key::A, false, false, ctrl});
        s.frame(draw);
        s.inject(tk::KeyEvent{tk::Key::ControlLeft, false, false, {}});
        s.frame(draw);
    }
    void type_text(Screen& s, const std::string& t, const std::function<void(tk::Ui&)>& draw) {
        s.inject(tk::TextEvent{t});
        s.frame(draw);
    }
};

TEST(CaptionStamp, MinutesSecondsMilliseconds) {
    EXPECT_EQ(editor::stamp(sec(75.5)), "01:15.500");
    EXPECT_EQ(editor::stamp(sec(65.25)), "01:05.250");
    EXPECT_EQ(editor::stamp(sec(61 * 60)), "61:00.000");
    EXPECT_EQ(editor::stamp(sec(-3)), "00:00.000");
    EXPECT_EQ(editor::stamp(sec(0.0004)), "00:00.000");
    EXPECT_EQ(editor::stamp(sec(0.0005)), "00:00.001");
}

TEST_F(TranscriptEditor, BeforeTheFirstCaptionTheFirstIsActiveAndRowsFollowThePlayhead) {
    clip::Clip& c = open_with(many(20), true, 40);
    Screen s({320, 500});
    auto draw = list_only(c);
    s.frame(draw);
    s.frame(draw);
    ASSERT_NE(find(s, "Caption text"), nullptr);
    EXPECT_EQ(described(s, "Caption text"), "caption 0");
    EXPECT_NE(find(s, "20"), nullptr) << "the header counts the pieces";
    ASSERT_NE(stamp_of(s, 0.5), nullptr);
    const float list_top = stamp_of(s, 0.5)->min.y - 1.5f;

    // The playhead on caption 12: its row second from the top.
    c.seek(sec(24.7));
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(described(s, "Caption text"), "caption 12");
    const tk::AccessInfo* row = stamp_of(s, 24.5);
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(row->min.y - 1.5f - list_top, editor::kRowHeight, 1.0f);
    EXPECT_EQ(stamp_of(s, 0.5), nullptr) << "rows outside the viewport are not built";
    sheet().add("transcript: caption 12 second from the top", s.image());

    // Typing in the search scrolls back to the top: the first row is built again, caption 12's not.
    click(s, "Find a word…", draw);
    type_text(s, "caption", draw);
    s.frame(draw);
    ASSERT_NE(stamp_of(s, 0.5), nullptr);
    ASSERT_NE(stamp_of(s, 2.5), nullptr);
    EXPECT_NEAR(stamp_of(s, 2.5)->min.y - stamp_of(s, 0.5)->min.y, editor::kRowHeight, 1.0f);
    EXPECT_EQ(stamp_of(s, 24.5), nullptr);
}

TEST_F(TranscriptEditor, SearchIgnoresCaseIncludingCyrillicAndKeepsTheRowBeingTyped) {
    clip::Clip& c = open_with({cap(0, 1, "Привіт світ"), cap(2, 3, "Other words"), cap(4, 5, "ПРИВІТ знову")}, true, 6);
    Screen s({320, 500});
    auto draw = list_only(c);
    s.frame(draw);
    click(s, "Find a word…", draw);
    type_text(s, "привіт", draw);
    s.frame(draw);
    EXPECT_NE(stamp_of(s, 0), nullptr);
    EXPECT_EQ(stamp_of(s, 2), nullptr);
    EXPECT_NE(stamp_of(s, 4), nullptr);
    click(s, "Clear search", draw);
    EXPECT_NE(stamp_of(s, 2), nullptr);

    // The active caption no longer matches while typed into: it stays listed.
    click(s, "Find a word…", draw);
    type_text(s, "привіт", draw);
    click(s, "Caption text", draw);
    keys(s, tk::Key::Home, 1, draw);
    s.frame(draw);
    type_text(s, "x", draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.captions[0].text, "xПривіт світ");
    c.finish_edit(0);
    click(s, "Caption text", draw);
    keys(s, tk::Key::Home, 1, draw);
    keys(s, tk::Key::Delete, 8, draw);
    type_text(s, "Hello ", draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.captions[0].text, "Hello світ");
    EXPECT_NE(find(s, "Caption text"), nullptr) << "the focused row stays";
    EXPECT_EQ(stamp_of(s, 2), nullptr);
}

TEST_F(TranscriptEditor, ABlankTextIsNeverAppliedAndWordTimesFollowTheWordCount) {
    core::Caption first = cap(0, 2, "one two");
    first.word_starts = {sec(0), sec(1)};
    clip::Clip& c = open_with({first, cap(3, 4, "next")}, true, 6);
    Screen s({320, 500});
    auto draw = list_only(c);
    s.frame(draw);
    const std::size_t steps = c.history().undo_list().size();

    // Same number of words: the times stay.
    click(s, "Caption text", draw);
    keys(s, tk::Key::End, 1, draw);
    s.frame(draw);
    type_text(s, "s", draw);
    EXPECT_EQ(c.project.manifest.captions[0].text, "one twos");
    EXPECT_EQ(c.project.manifest.captions[0].word_starts, (std::vector<Tick>{sec(0), sec(1)}));
    EXPECT_FALSE(playing);
    c.finish_edit(0);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    // One more word: the times go.
    type_text(s, " three", draw);
    EXPECT_EQ(c.project.manifest.captions[0].text, "one twos three");
    EXPECT_TRUE(c.project.manifest.captions[0].word_starts.empty());
    c.finish_edit(0);

    // Cleared and left: the text comes back without an edit.
    const core::Manifest before = c.project.manifest;
    const std::size_t before_steps = c.history().undo_list().size();
    select_all(s, draw);
    keys(s, tk::Key::Backspace, 1, draw);
    EXPECT_EQ(c.project.manifest, before);
    EXPECT_EQ(described(s, "Caption text"), "");
    s.key(tk::Key::Enter);  // a plain Enter leaves the field
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(described(s, "Caption text"), "one twos three");
    EXPECT_EQ(c.project.manifest, before);
    EXPECT_EQ(c.history().undo_list().size(), before_steps);
}

TEST_F(TranscriptEditor, MergeIsDisabledAcrossACutAndWhileTheSearchHidesTheNext) {
    core::Manifest m = core::testing::plain_manifest(10);
    m.captions = {cap(1, 2, "alpha"), cap(3, 4, "beta"), cap(6, 7, "gamma")};
    m.removed = {core::Trim{sec(5), sec(5.5)}};
    clip::Clip& c = open(m);
    Screen s({320, 500});
    auto draw = list_only(c);
    c.seek(sec(1.5));
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(enabled(s, "Merge with next"));
    c.seek(sec(3.5));
    s.frame(draw);
    EXPECT_FALSE(enabled(s, "Merge with next")) << "gamma lies beyond the cut";

    c.seek(sec(1.5));
    s.frame(draw);
    click(s, "Find a word…", draw);
    type_text(s, "alp", draw);
    s.frame(draw);
    EXPECT_FALSE(enabled(s, "Merge with next")) << "the search hides beta";
    click(s, "Clear search", draw);
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Merge with next", draw);
    ASSERT_EQ(c.project.manifest.captions.size(), 2u);
    EXPECT_EQ(c.project.manifest.captions[0].text, "alpha beta");
    EXPECT_EQ(c.project.manifest.captions[0].range, (core::Trim{sec(1), sec(4)}));
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    click(s, "Undo", draw);
    EXPECT_EQ(c.project.manifest.captions.size(), 3u);
}

TEST_F(TranscriptEditor, LoopCaptionPlaysAndRepeatsAndStopLoopStops) {
    clip::Clip& c = open_with({cap(1, 2, "first"), cap(3, 4, "second")}, true, 6);
    Screen s({320, 500});
    auto draw = list_only(c);
    c.seek(sec(3.2));
    playing = false;
    s.frame(draw);
    click(s, "Loop caption", draw);
    EXPECT_TRUE(playing);
    ASSERT_TRUE(c.transcript.looping);
    EXPECT_EQ(*c.transcript.looping, (std::pair{sec(3), sec(4)}));
    EXPECT_EQ(c.playhead, sec(3));
    ASSERT_NE(find(s, "Stop loop"), nullptr);
    EXPECT_TRUE(selected(s, "Stop loop"));
    click(s, "Stop loop", draw);
    EXPECT_FALSE(playing);
    EXPECT_FALSE(c.transcript.looping);
}

TEST_F(TranscriptEditor, AddCaptionHereEndsAtTheNextCaptionOrTheRecordingsEnd) {
    clip::Clip& c = open_with({cap(3, 4, "later")}, true, 6);
    Screen s({320, 500});
    auto draw = list_only(c);
    c.seek(sec(2.5));
    s.frame(draw);
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Add caption here", draw);
    ASSERT_EQ(c.project.manifest.captions.size(), 2u);
    EXPECT_EQ(c.project.manifest.captions[0].range, (core::Trim{sec(2.5), sec(3)}));
    EXPECT_EQ(c.project.manifest.captions[0].text, "Your text");
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);

    c.seek(sec(5.5));
    s.frame(draw);
    click(s, "Add caption here", draw);
    ASSERT_EQ(c.project.manifest.captions.size(), 3u);
    EXPECT_EQ(c.project.manifest.captions[2].range, (core::Trim{sec(5.5), sec(6)}));
    EXPECT_EQ(find(s, "Add caption here"), nullptr) << "a caption covers the playhead now";
}

TEST_F(TranscriptEditor, SplitAtTheCursorAndNeitherAddingNorSplittingAt12000Captions) {
    clip::Clip& c = open_with({cap(1, 3, "left right")}, true, 14);
    Screen s({320, 500});
    auto draw = list_only(c);
    c.seek(sec(1.5));
    s.frame(draw);
    EXPECT_FALSE(enabled(s, "Split at text cursor"));
    EXPECT_EQ(described(s, "Split at text cursor"), "Place the text cursor between the parts of the caption.");
    click(s, "Caption text", draw);
    keys(s, tk::Key::Home, 1, draw);
    s.frame(draw);
    keys(s, tk::Key::ArrowRight, 5, draw);
    s.frame(draw);
    s.frame(draw);
    ASSERT_TRUE(enabled(s, "Split at text cursor"));
    click(s, "Split at text cursor", draw);
    ASSERT_EQ(c.project.manifest.captions.size(), 2u);
    EXPECT_EQ(c.project.manifest.captions[0].text, "left");
    EXPECT_EQ(c.project.manifest.captions[1].text, "right");
    EXPECT_EQ(c.playhead, sec(2)) << "the playhead at the second part";

    // 12,000 captions of 0.5 ms: no add, no split.
    std::vector<core::Caption> full;
    for (int k = 0; k < 12000; ++k) {
        core::Caption x = cap(0, 0, "a b");
        x.range = core::Trim{Tick::from_units(k, 1000), Tick::from_units(k, 1000) + Tick{Tick::TICKS_PER_SECOND / 2000}};
        full.push_back(x);
    }
    ASSERT_TRUE(c.captions(full, false));
    c.seek(sec(13));
    c.transcript.cursor = 1;
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(find(s, "Add caption here"), nullptr);
    ASSERT_NE(find(s, "Split at text cursor"), nullptr);
    EXPECT_FALSE(enabled(s, "Split at text cursor"));
}

TEST_F(TranscriptEditor, UndoIsOfferedOnlyWhileTheHistoryHasAStepToUndo) {
    const std::vector<core::Caption> opened = {cap(1, 2, "first"), cap(3, 4, "second")};
    std::vector<core::Caption> changed = opened;
    changed[0].text = "changed";
    clip::Clip& c = open_with(opened, true, 6);
    Screen s({320, 500});
    // The list without committing: a change stays pending until the test commits it.
    auto draw = [this, &c](tk::Ui& ui) {
        ui.set_width(300);
        if (auto r = editor::show(ui, c, playing); !r) error = r.error().text();
    };
    c.seek(sec(1.5));
    s.frame(draw);
    EXPECT_FALSE(enabled(s, "Undo")) << "as opened";
    ASSERT_TRUE(c.captions(changed, true));
    s.frame(draw);
    EXPECT_TRUE(enabled(s, "Undo")) << "a pending change";
    ASSERT_TRUE(c.captions(opened, true));
    s.frame(draw);
    EXPECT_FALSE(enabled(s, "Undo")) << "changed back before a commit";
    ASSERT_TRUE(c.captions(changed, true));
    c.finish_edit(0);
    s.frame(draw);
    EXPECT_TRUE(enabled(s, "Undo")) << "a committed change";
    click(s, "Undo", draw);
    EXPECT_EQ(c.project.manifest.captions, opened);
    s.frame(draw);
    EXPECT_FALSE(enabled(s, "Undo")) << "undone to the opened state";
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(TranscriptEditor, RowsFollowCaptionAndEditChangesMadeElsewhere) {
    std::vector<core::Caption> list = {cap(1, 2, "alpha"), cap(3, 4, "beta"), cap(5, 6, "gamma")};
    clip::Clip& c = open_with(list, true, 8);
    Screen s({320, 500});
    auto draw = list_only(c);
    s.frame(draw);
    EXPECT_NE(find(s, "3"), nullptr) << "three pieces";
    click(s, "Find a word…", draw);
    type_text(s, "beta", draw);
    s.frame(draw);
    EXPECT_EQ(stamp_of(s, 1), nullptr);
    EXPECT_NE(stamp_of(s, 3), nullptr);

    // A text changed through the session matches the search now.
    list[0].text = "alpha and beta";
    ASSERT_TRUE(c.captions(list, true));
    s.frame(draw);
    EXPECT_NE(stamp_of(s, 1), nullptr);
    EXPECT_NE(stamp_of(s, 3), nullptr);

    // A trim from 2.5 s leaves the first caption out and moves the others 2.5 s earlier.
    ASSERT_TRUE(c.trim(sec(2.5), sec(8)));
    s.frame(draw);
    s.frame(draw);
    EXPECT_NE(find(s, "2"), nullptr) << "two pieces";
    EXPECT_EQ(find(s, "3"), nullptr);
    EXPECT_NE(stamp_of(s, 0.5), nullptr);
    EXPECT_EQ(stamp_of(s, 3), nullptr);
    EXPECT_TRUE(error.empty()) << error;
}

}  // namespace
}  // namespace orvo::ui::captions
