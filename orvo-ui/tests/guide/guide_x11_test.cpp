// The Steps section through the inspector's dispatch on Xvfb over sessions of
// bundles with recorded clicks: steps found, added, titled, listed in the
// edit's order, copied to the clipboard (read back with xclip) and saved as
// WebVTT chapters (read back with ffprobe). Each change is one undo step
// whose undo gives back the manifest from before.

#include "inspector/inspector_fixture.hpp"

#include "orvo_ui/guide/guide.hpp"

#include "orvo_core/timeline/guide_steps.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/small_disk.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>

#include <map>
#include <optional>

#include <unistd.h>

namespace orvo::ui::guide {
namespace {

namespace ts = test_support;
using namespace inspector::testing;
using inspector::Section;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

ts::ContactSheet& sheet() {
    static ts::ContactSheet s("orvo-ui-guide");
    return s;
}

// Click lines of the telemetry, `count` of them `spacing` seconds apart from 0.5 s.
std::vector<std::string> clicks(int count, double spacing) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(core::testing::event_line("click", 0.5 + i * spacing, 0.3, 0.6, R"("button":"left")"));
    return out;
}

core::GuideStep step(double at, std::string title = {}) { return core::GuideStep{sec(at), std::move(title), {}}; }

class Steps : public Panel {
protected:
    Steps() { playing = true; }
    clip::Clip& open_steps(const core::Manifest& m, const std::vector<std::string>& telemetry = {}) {
        clip::Clip& c = open(m, {}, telemetry);
        c.section = Section::Steps;
        return c;
    }
    // The step list takes its height from the frame before, so the layout settles in a second frame.
    void click(Screen& s, const std::string& label, const std::function<void(tk::Ui&)>& draw) {
        s.frame(draw);
        Panel::click(s, label, draw);
    }
};

TEST(GuideTexts, ControlCharactersAreRemovedAndLimitsCountScalarValues) {
    const struct {
        std::string_view in;
        bool note;
        std::size_t limit;
        std::string_view out;
    } cases[] = {
        {"Open\nthe menu", false, 160, "Openthe menu"},
        {"Open\nthe menu", true, 160, "Open\nthe menu"},
        {std::string_view("a\0b\x1b[c\x7f", 7), true, 160, "ab[c"},
        {"x\u0085y\u009fz\u00a0", false, 160, "xyz\u00a0"},
        {"\tTab\r", true, 160, "Tab"},
        {"їїїї", false, 3, "їїї"},
    };
    for (const auto& k : cases) EXPECT_EQ(cleaned(k.in, k.note, k.limit), k.out) << k.in;
    std::string long_title;
    for (int i = 0; i < 170; ++i) long_title += "ї";
    EXPECT_EQ(core::utf8::count_scalars(cleaned(long_title, false, kMaxTitle)), kMaxTitle);
}

TEST(GuideTexts, TheChapterFileIsNamedAfterTheProjectWithoutItsExtensions) {
    EXPECT_EQ(chapters_file_name("Demo.orvoplenk"), "Demo.vtt");
    EXPECT_EQ(chapters_file_name("Demo.orvoplenk.orvoplenk"), "Demo.vtt");
    EXPECT_EQ(chapters_file_name("Demo"), "Demo.vtt");
    EXPECT_EQ(chapters_file_name("My.demo.orvoplenk"), "My.demo.vtt");
}

TEST_F(Steps, FindingStepsInTwoHundredClicksAddsTheFirst128AndSelectsTheEarliest) {
    clip::Clip& c = open_steps(core::testing::plain_manifest(110), clicks(200, 0.5));
    ASSERT_EQ(c.project.suggested_steps().size(), kMaxSteps);
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    EXPECT_NE(find(s, "Choose frames and describe the actions for your reader."), nullptr);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Find steps in recording", draw);
    ASSERT_EQ(c.project.manifest.steps.size(), kMaxSteps);
    const auto suggested = c.project.suggested_steps();
    EXPECT_EQ(c.project.manifest.steps.front().at, suggested.front().at);
    EXPECT_EQ(c.project.manifest.steps.back().at, suggested[kMaxSteps - 1].at);
    EXPECT_EQ(c.project.manifest.steps.front().title, "Click");
    EXPECT_EQ(c.selected_step, suggested.front().at);
    EXPECT_EQ(c.source_playhead, suggested.front().at);
    EXPECT_FALSE(playing);
    // At 128 steps nothing more can be found.
    s.frame(draw);
    EXPECT_FALSE(find(s, "Find steps in recording")->enabled);
    sheet().add("steps: 128 found", s.image());
    one_undo_step(c, steps, before);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Steps, FindingTheSameStepsAgainOnlyShowsTheStatusForTwoSeconds) {
    clip::Clip& c = open_steps(core::testing::plain_manifest(6), clicks(3, 1));
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    click(s, "Find steps in recording", draw);
    ASSERT_EQ(c.project.manifest.steps.size(), 3u);
    const core::Manifest found = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    const std::string status = "The suggested frames are already in the list.";
    click(s, "Find steps in recording", draw);
    EXPECT_EQ(c.project.manifest, found);
    EXPECT_EQ(c.history().undo_list().size(), steps);
    EXPECT_NE(find(s, status), nullptr);
    sheet().add("steps: already listed", s.image());
    s.frame(draw, 1.5);
    s.frame(draw);
    EXPECT_NE(find(s, status), nullptr);
    s.frame(draw, 0.5);
    s.frame(draw);
    EXPECT_EQ(find(s, status), nullptr);
}

TEST_F(Steps, AddingTheCurrentFrameWhereAStepIsSelectsIt) {
    core::Manifest m = core::testing::plain_manifest(6);
    m.steps = {step(1, "One"), step(2, "Two")};
    clip::Clip& c = open_steps(m);
    Screen s({320, 800});
    auto draw = panel(c);
    c.seek(sec(2));
    s.frame(draw);
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Add current frame", draw);
    EXPECT_EQ(c.project.manifest.steps.size(), 2u);
    EXPECT_EQ(c.selected_step, sec(2));
    EXPECT_EQ(c.history().undo_list().size(), steps);
    // "Use current frame" has nothing to do where a step already is.
    EXPECT_FALSE(find(s, "Use current frame")->enabled);

    // Elsewhere it adds an untitled step, numbered by its place in the order.
    c.seek(sec(3));
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    click(s, "Add current frame", draw);
    ASSERT_EQ(c.project.manifest.steps.size(), 3u);
    EXPECT_EQ(c.project.manifest.steps[2].at, sec(3));
    EXPECT_EQ(c.selected_step, sec(3));
    EXPECT_NE(find(s, "00:03.000   Step 3"), nullptr);
    s.frame(draw);
    sheet().add("steps: three listed", s.image());
    one_undo_step(c, steps, before);
}

TEST_F(Steps, StepsOnlyInRemovedPartsAskForStepsInTheVisibleEdit) {
    core::Manifest m = core::testing::plain_manifest(6);
    m.trim = core::Trim{sec(2), sec(6)};
    m.steps = {step(0.5, "Early"), step(1, "Also early")};
    clip::Clip& c = open_steps(m);
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    EXPECT_NE(find(s, "Add steps to the visible edit."), nullptr);
    EXPECT_EQ(find(s, "Step title"), nullptr);
    EXPECT_EQ(find(s, "Choose frames and describe the actions for your reader."), nullptr);
}

TEST_F(Steps, ATitleTypedWithALineBreakIsStoredWithoutItInOneStep) {
    core::Manifest m = core::testing::plain_manifest(6);
    m.steps = {step(1)};
    clip::Clip& c = open_steps(m);
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    s.frame(draw);
    type_into(s, *find(s, "Step title"), "Open\nthe menu", draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.steps[0].title, "Openthe menu");
    EXPECT_NE(find(s, "00:01.000   Openthe menu"), nullptr);
    one_undo_step(c, steps, before);

    // The instructions keep their line breaks.
    s.frame(draw);
    s.click(middle(*find(s, "Instructions")), draw);
    s.inject(tk::TextEvent{"Click File.\nThen Save."});
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.steps[0].note, "Click File.\nThen Save.");
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Steps, UsingTheCurrentFrameMovesTheStepAndKeepsItSelected) {
    core::Manifest m = core::testing::plain_manifest(6);
    m.steps = {step(1, "One"), step(2, "Two")};
    clip::Clip& c = open_steps(m);
    c.selected_step = sec(1);
    c.seek(sec(3));
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Use current frame", draw);
    ASSERT_EQ(c.project.manifest.steps.size(), 2u);
    EXPECT_EQ(c.project.manifest.steps[0].title, "Two");
    EXPECT_EQ(c.project.manifest.steps[1], step(3, "One"));
    EXPECT_EQ(c.selected_step, sec(3));
    s.frame(draw);
    EXPECT_TRUE(find(s, "00:03.000   One")->selected);
    one_undo_step(c, steps, before);
}

TEST_F(Steps, TheListFollowsTheEditOrderAndNumbersBlankTitlesByIt) {
    core::Manifest m = core::testing::plain_manifest(6);
    // The second half plays first.
    m.scenes = {clip::testing::scene(sec(3), sec(6)), clip::testing::scene(sec(0), sec(3))};
    m.steps = {step(1, "Early"), step(4.5)};
    clip::Clip& c = open_steps(m);
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo* first = find(s, "00:01.500   Step 1");
    const tk::AccessInfo* second = find(s, "00:04.000   Early");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_LT(first->min.y, second->min.y);
    EXPECT_EQ(timestamps(c.project.manifest), "00:01.500\tStep 1\n00:04.000\tEarly");
}

TEST_F(Steps, CopyingTimestampsPutsOneLinePerStepOnTheClipboard) {
    core::Manifest m = core::testing::plain_manifest(6);
    m.steps = {step(1, "Open the menu"), step(2.5)};
    clip::Clip& c = open_steps(m);
    const std::size_t steps = c.history().undo_list().size();
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    click(s, "Copy timestamps", draw);
    EXPECT_NE(find(s, "Timestamps copied"), nullptr);
    EXPECT_EQ(c.history().undo_list().size(), steps);

    // xclip asks the window for the clipboard, which the frames serve meanwhile.
    const auto text = server->clipboard_text([&] {
        glfwWaitEventsTimeout(0.01);
        s.frame(draw);
    });
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "00:01.000\tOpen the menu\n00:02.500\tStep 2");
}

TEST_F(Steps, TheChaptersGoToTheChosenFileAtTheStepsOutputTimes) {
    core::Manifest m = core::testing::plain_manifest(6);
    m.trim = core::Trim{sec(1), sec(6)};
    m.steps = {step(2, "Open the menu"), step(4.5, "Save")};
    clip::Clip& c = open_steps(m);
    const std::size_t steps = c.history().undo_list().size();
    c.name = "Demo.orvoplenk.orvoplenk";
    ts::TempDir out;
    const std::filesystem::path vtt = out.path() / "Demo.vtt";
    dialog.answer(std::vector<std::filesystem::path>{vtt});
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    click(s, "Save WebVTT chapters…", draw);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(dialog.requests().size(), 1u);
    const platform::FileDialogRequest& asked = dialog.requests()[0];
    EXPECT_EQ(asked.kind, platform::FileDialogKind::save_file);
    EXPECT_EQ(asked.title, "Save WebVTT chapters…");
    EXPECT_EQ(asked.initial, std::filesystem::path("Demo.vtt"));
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "WebVTT");
    ASSERT_TRUE(std::filesystem::exists(vtt));
    const ts::RunResult probe =
        ts::run({"ffprobe", "-v", "error", "-show_entries", "packet=pts_time", "-of", "csv", vtt.string()});
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe.out, "packet,1.000000\npacket,3.500000\n");

    // A cancelled dialog writes nothing; the HTML guide is only requested.
    std::filesystem::remove(vtt);
    click(s, "Save WebVTT chapters…", draw);
    EXPECT_FALSE(std::filesystem::exists(vtt));
    EXPECT_FALSE(c.guide_request);
    click(s, "Save HTML guide…", draw);
    EXPECT_TRUE(c.guide_request);
    EXPECT_EQ(c.history().undo_list().size(), steps);
}

// Onto a full disk (a 3 MB tmpfs filled to the last byte), a read-only disk and a folder of
// mode 0555, in both languages: the error names the chapter file and the disk's cause, and the
// file that stood there keeps its bytes. Mounting needs root.
TEST_F(Steps, ChaptersOntoAFullOrReadOnlyDiskOrAClosedFolderSayTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs and dropping root's override need root";
    core::Manifest m = core::testing::plain_manifest(6);
    m.steps = {step(2, "Open the menu")};
    clip::Clip& c = open_steps(m);
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    const std::map<ts::Unwritable, Text> causes = {
        {ts::Unwritable::full_disk, {"На диску не лишилося місця", "The disk is full"}},
        {ts::Unwritable::read_only_disk, {"Диск доступний лише для читання", "The disk is read-only"}},
        {ts::Unwritable::closed_folder, {"Немає дозволу на запис у цю папку", "You may not write in this folder"}},
    };
    const std::string old = "what the file held before\n";
    ts::TempDir work;
    for (const ts::Unwritable kind : ts::kUnwritable) {
        SCOPED_TRACE(ts::name_of(kind));
        const std::filesystem::path there = work.path() / ts::name_of(kind);
        const ts::UnwritableFolder place(kind, there, {{"Demo.vtt", old}});
        ASSERT_TRUE(place.ready());
        const std::filesystem::path vtt = there / "Demo.vtt";
        const auto before = ts::names_in(there);
        for (const Language language : {Language::Ukrainian, Language::English}) {
            Language::activate(language);
            const Text cannot{"Не вдалося записати {}", "Cannot write {}"};
            error.clear();
            dialog.answer(std::vector<std::filesystem::path>{vtt});
            {
                std::optional<ts::WithoutPermissionOverride> unprivileged;
                if (kind == ts::Unwritable::closed_folder) {
                    unprivileged.emplace();
                    ASSERT_TRUE(unprivileged->changed());
                }
                click(s, language == Language::English ? "Save WebVTT chapters…" : "Зберегти розділи WebVTT…", draw);
            }
            EXPECT_EQ(error, fmt::format("{}: {}", fmt::format(fmt::runtime(cannot.get()), vtt.string()),
                                         causes.at(kind).get()));
            EXPECT_EQ(ts::names_in(there), before);
            EXPECT_EQ(work.read((std::filesystem::path(ts::name_of(kind)) / "Demo.vtt").string()), old);
        }
    }
    Language::activate(Language::English);
}

TEST_F(Steps, DeletingTheSelectedStepFallsBackToTheFirstInOneStep) {
    core::Manifest m = core::testing::plain_manifest(6);
    m.steps = {step(1, "One"), step(2, "Two"), step(3, "Three")};
    clip::Clip& c = open_steps(m);
    c.selected_step = sec(2);
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    EXPECT_TRUE(find(s, "00:02.000   Two")->selected);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Delete step", draw);
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_EQ(c.project.manifest.steps.size(), 2u);
    EXPECT_EQ(c.project.manifest.steps[1].title, "Three");
    EXPECT_TRUE(find(s, "00:01.000   One")->selected);
    one_undo_step(c, steps, before);
}

}  // namespace
}  // namespace orvo::ui::guide
