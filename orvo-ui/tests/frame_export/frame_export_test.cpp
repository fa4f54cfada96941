// Saving and copying the frame under the playhead of a session opened on a
// headless GPU context; the clipboard on a private X server, read back with
// xclip and identify.

#include "orvo_ui/frame_export/frame_export.hpp"

#include "clip_fixture.hpp"

#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvo::ui::frame_export {
namespace {

using clip::testing::Bundle;
using core::testing::sec;
using test_support::TempDir;

struct English {
    English() { Language::activate(Language::English); }
    ~English() { Language::activate(Language::Ukrainian); }
};

TEST(FrameExportName, NameAndTimeOfTheSuggestion) {
    const struct {
        std::string_view name;
        Tick time;
        std::string_view expected;
    } cases[] = {
        {"Demo.orvoplenk", sec(65.25), "Demo - 01-05.250.png"},
        {"Demo", Tick{0}, "Demo - 00-00.000.png"},
        {"Demo.orvoplenk.orvoplenk", sec(1), "Demo - 00-01.000.png"},
        {"a/b:c\\d.orvoplenk", sec(61 * 60), "a-b-c-d - 61-00.000.png"},
        {"Neg", Tick{-5}, "Neg - 00-00.000.png"},
        {"Half", Tick{Tick::TICKS_PER_SECOND / 2000}, "Half - 00-00.001.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made = suggested_name(c.name, c.time);
        EXPECT_EQ(made, c.expected);
        EXPECT_EQ(made.find('/'), std::string::npos);
        EXPECT_EQ(made.find(':'), std::string::npos);
    }
}

TEST(FrameExportName, DialogFolder) {
    const English english;
    const auto in_export = save_request("a.png", std::filesystem::path("/exports"), std::filesystem::path("/p/D.orvoplenk"));
    EXPECT_EQ(in_export.kind, platform::FileDialogKind::save_file);
    EXPECT_EQ(in_export.title, "Save frame as PNG…");
    EXPECT_EQ(in_export.initial, std::filesystem::path("/exports/a.png"));
    ASSERT_EQ(in_export.filters.size(), 1u);
    EXPECT_EQ(in_export.filters[0], (platform::FileFilter{"PNG", {"*.png"}}));
    EXPECT_EQ(save_request("a.png", std::nullopt, std::filesystem::path("/p/D.orvoplenk")).initial,
              std::filesystem::path("/p/a.png"));
    EXPECT_EQ(save_request("a.png", std::nullopt, std::nullopt).initial, std::filesystem::path("a.png"));
}

TEST(FrameExportName, ExtensionRules) {
    const English english;
    EXPECT_EQ(target("/t/shot").value(), (Target{"/t/shot.png", false}));
    EXPECT_EQ(target("/t/shot.png").value(), (Target{"/t/shot.png", true}));
    EXPECT_EQ(target("/t/shot.PnG").value(), (Target{"/t/shot.PnG", true}));
    for (const char* wrong : {"/t/shot.jpg", "/t/shot.pngx", "/t/shot.p"}) {
        SCOPED_TRACE(wrong);
        const auto refused = target(wrong);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "Choose a .png file");
    }
}

// A 70-s session of 64 x 48 at the given output time.
clip::Clip session_at(const Bundle& b, Tick at) {
    clip::testing::ten_fps_bundle(b, 70, core::testing::plain_manifest(70));
    clip::Clip c = b.session();
    c.name = "Demo.orvoplenk";
    c.seek_output(at);
    return c;
}

std::string identify(const std::filesystem::path& png) {
    return test_support::run({"identify", "-format", "%m %wx%h", png.string()}).out;
}

TEST(FrameExportSave, ProposedNameThenOverwriteOnlyWithTheExtension) {
    const English english;
    Bundle b;
    clip::Clip c = session_at(b, sec(65.25));
    TempDir out;
    platform::ScriptedFileDialogStandIn dialog;
    dialog.answer(std::vector<std::filesystem::path>{out.path() / "shot"});
    auto saved = save_png(c, dialog, out.path(), std::nullopt);
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].initial, out.path() / "Demo - 01-05.250.png");
    ASSERT_EQ(*saved, out.path() / "shot.png");
    EXPECT_EQ(identify(out.path() / "shot.png"), "PNG 64x48");

    // The bare name again: the file is there, so nothing is replaced.
    out.write("shot.png", "old");
    dialog.answer(std::vector<std::filesystem::path>{out.path() / "shot"});
    EXPECT_FALSE(save_png(c, dialog, out.path(), std::nullopt).has_value());
    EXPECT_EQ(test_support::read_file(out.path() / "shot.png"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    // With the extension the dialog confirmed the overwrite.
    dialog.answer(std::vector<std::filesystem::path>{out.path() / "shot.png"});
    ASSERT_TRUE(save_png(c, dialog, out.path(), std::nullopt).has_value());
    EXPECT_EQ(identify(out.path() / "shot.png"), "PNG 64x48");
    for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
    }
}

TEST(FrameExportSave, SourceViewNamesTheSourceTime) {
    Bundle b;
    clip::testing::ten_fps_bundle(b, 10, core::testing::plain_manifest(10));
    clip::Clip c = b.session();
    c.name = "Demo";
    c.source_view = true;
    c.seek(sec(3));
    c.playhead = sec(1);  // an output time that differs, so the test sees which one is named
    platform::ScriptedFileDialogStandIn dialog;
    dialog.answer(std::nullopt);
    auto cancelled = save_png(c, dialog, std::nullopt, std::filesystem::path("/work/Demo.orvoplenk"));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_FALSE(cancelled->has_value());
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].initial, std::filesystem::path("/work/Demo - 00-03.000.png"));
}

TEST(FrameExportSave, WrongExtensionWritesNothing) {
    const English english;
    Bundle b;
    clip::Clip c = session_at(b, sec(1));
    TempDir out;
    platform::ScriptedFileDialogStandIn dialog;
    dialog.answer(std::vector<std::filesystem::path>{out.path() / "shot.jpg"});
    auto refused = save_png(c, dialog, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Choose a .png file");
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST(FrameExportCopy, ClipboardHoldsAPngOfTheCanvasSize) {
    if (!test_support::have_program("xclip") || !test_support::have_program("identify")) GTEST_SKIP() << "no xclip";
    auto server = test_support::X11Server::start({});
    ASSERT_TRUE(server.has_value()) << server.error();
    Bundle b;
    clip::Clip c = session_at(b, sec(2));
    ASSERT_TRUE(copy(c).has_value());
    for (int i = 0; i < 100; ++i) {
        const auto targets = test_support::run({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"});
        if (targets.out.find("image/png") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto read =
        test_support::run_shell("xclip -selection clipboard -t image/png -o | identify -format '%m %wx%h' -");
    EXPECT_EQ(read.out, "PNG 64x48");
}

}  // namespace
}  // namespace orvo::ui::frame_export
