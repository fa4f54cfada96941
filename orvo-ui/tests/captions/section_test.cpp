// The Captions section through the inspector's panel body on Xvfb: the
// transcription controls open or folded by whether captions exist, the setup
// hint of a missing recogniser with its link opened through a recording
// stand-in for xdg-open, and SubRip import, replace and export through the
// scripted stand-in file dialog, the export read back by ffprobe.

#include "captions/captions_fixture.hpp"

#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/small_disk.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace orvo::ui::captions {
namespace {

namespace fs = std::filesystem;
using namespace captions::testing;

test_support::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test_support::SharedX11Server({}, server));

TEST_F(CaptionsSection, WithoutCaptionsTheControlsAreOpenAndOnlyImportIsOffered) {
    clip::Clip& c = open_with({}, false);
    Screen s({320, 1000});
    auto draw = panel(c);
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo* generate = find(s, "Generate captions");
    ASSERT_NE(generate, nullptr);
    EXPECT_FALSE(generate->enabled) << "no track to transcribe";
    EXPECT_NE(find(s, "Add a track with speech in the Audio panel."), nullptr);
    EXPECT_NE(find(s, "Import SRT…"), nullptr);
    EXPECT_EQ(find(s, "Export SRT…"), nullptr);
    EXPECT_EQ(find(s, "Replace from SRT…"), nullptr);
    sheet().add("captions: none, no track", s.image());

    // A file without cues changes nothing.
    b.dir.write("empty.srt", "\n");
    dialog.answer(std::vector<fs::path>{b.dir.path() / "empty.srt"});
    const core::Manifest before = c.project.manifest;
    click(s, "Import SRT…", draw);
    EXPECT_EQ(error, "No captions found in the file");
    EXPECT_EQ(c.project.manifest, before);
    EXPECT_TRUE(playing);
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].filters, (std::vector<platform::FileFilter>{{"SubRip", {"*.srt"}}}));
}

TEST_F(CaptionsSection, AMissingRecogniserShowsTheHintAndItsLinkOpensThroughXdgOpenStandIn) {
    // A stand-in for xdg-open that records its arguments.
    test_support::TempDir bin;
    const fs::path seen = bin.path() / "seen.txt";
    bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + seen.string() + ".part' && mv '" + seen.string() +
                              ".part' '" + seen.string() + "'\n");
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    test_support::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    speech.search.recognizer_folders = std::vector<fs::path>{bin.path() / "none"};
    speech.search.path_folders = std::vector<fs::path>{};
    speech.install_guide = "https://example.invalid/whisper-guide";

    clip::Clip& c = open_with({});
    Screen s({320, 700});
    auto draw = panel(c);
    s.frame(draw);
    const tk::AccessInfo* generate = find(s, "Generate captions");
    ASSERT_NE(generate, nullptr);
    EXPECT_TRUE(generate->enabled);
    EXPECT_EQ(find(s, "Install whisper.cpp for on-device captions, then choose a GGML model."), nullptr);
    click(s, "Generate captions", draw);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(c.caption_job);
    EXPECT_TRUE(playing) << "nothing started";
    EXPECT_NE(find(s, "Install whisper.cpp for on-device captions, then choose a GGML model."), nullptr);
    // The Linux way: build whisper.cpp, put whisper-cli on PATH, the model where it is looked for.
    EXPECT_NE(find(s, "On Linux, whisper.cpp is built from its source: run the commands below in its folder, copy "
                      "build/bin/whisper-cli into a folder of PATH (such as ~/.local/bin), and put the GGML model in "
                      "OrvoPlenk/Models in your data folder (~/.local/share unless XDG_DATA_HOME names another)."),
              nullptr);
    for (const char* command : {"cmake -B build", "cmake --build build -j"})
        EXPECT_NE(find(s, command), nullptr) << command;
    sheet().add("captions: setup hint", s.image());
    click(s, "Installation guide", draw);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(seen) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(bin.read("seen.txt"), "https://example.invalid/whisper-guide\n");
}

TEST_F(CaptionsSection, ReplaceFromSrtReplacesAllShowsThemAndStopsPlaybackInOneUndoStep) {
    clip::Clip& c = open_with({cap(0.5, 1, "old one"), cap(2, 3, "old two"), cap(4, 5, "old three")});
    Screen s({320, 1000});
    auto draw = panel(c);
    s.frame(draw);
    EXPECT_EQ(find(s, "Regenerate captions"), nullptr) << "the transcription group starts folded";
    EXPECT_NE(find(s, "Transcription"), nullptr);
    EXPECT_NE(find(s, "Export SRT…"), nullptr);
    EXPECT_EQ(find(s, "Import SRT…"), nullptr);
    sheet().add("captions: three, folded transcription", s.image());

    b.dir.write("new.srt", "1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n");
    dialog.answer(std::vector<fs::path>{b.dir.path() / "new.srt"});
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Replace from SRT…", draw);
    EXPECT_EQ(error, "");
    ASSERT_EQ(c.project.manifest.captions.size(), 2u);
    EXPECT_EQ(c.project.manifest.captions[0].text, "Hello there");
    EXPECT_EQ(c.project.manifest.captions[1].range, (core::Trim{sec(3), sec(4)}));
    EXPECT_FALSE(c.project.manifest.hide_captions);
    EXPECT_FALSE(playing);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(undo(c));
    EXPECT_EQ(c.project.manifest, before);
}

TEST_F(CaptionsSection, ExportSrtWritesOutputTimesThatFfprobeReads) {
    core::Manifest m = core::testing::plain_manifest(6);
    m.captions = {cap(1, 2, "one"), cap(3.5, 4.5, "two")};
    m.trim = core::Trim{sec(0.5), sec(6)};
    clip::Clip& c = open(m);
    Screen s({320, 1000});
    auto draw = panel(c);
    s.frame(draw);
    const fs::path out = b.dir.path() / "out.srt";
    dialog.answer(std::vector<fs::path>{out});
    click(s, "Export SRT…", draw);
    EXPECT_EQ(error, "");
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].kind, platform::FileDialogKind::save_file);
    EXPECT_EQ(dialog.requests()[0].initial, fs::path("subtitles.srt"));
    const auto r = test_support::run(
        {"ffprobe", "-v", "error", "-show_entries", "packet=pts_time", "-of", "csv", out.string()});
    ASSERT_TRUE(r.ok()) << r.out;
    EXPECT_EQ(r.out, "packet,0.500000\npacket,3.000000\n");

    // Cancelling writes nothing.
    fs::remove(out);
    click(s, "Export SRT…", draw);
    EXPECT_FALSE(fs::exists(out));
}

// Onto a full disk (a 3 MB tmpfs filled to the last byte), a read-only disk and a folder of
// mode 0555, in both languages: the error names the file and the disk's cause, and a file that
// stood there keeps its bytes. Mounting needs root.
TEST_F(CaptionsSection, ExportSrtOntoAFullOrReadOnlyDiskOrAClosedFolderSaysTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs and dropping root's override need root";
    core::Manifest m = core::testing::plain_manifest(6);
    m.captions = {cap(1, 2, "one")};
    clip::Clip& c = open(m);
    Screen s({320, 1000});
    auto draw = panel(c);
    s.frame(draw);
    const std::map<test_support::Unwritable, Text> causes = {
        {test_support::Unwritable::full_disk, {"На диску не лишилося місця", "The disk is full"}},
        {test_support::Unwritable::read_only_disk, {"Диск доступний лише для читання", "The disk is read-only"}},
        {test_support::Unwritable::closed_folder, {"Немає дозволу на запис у цю папку", "You may not write in this folder"}},
    };
    const std::string old = "what the file held before\n";
    for (const test_support::Unwritable kind : test_support::kUnwritable) {
        SCOPED_TRACE(test_support::name_of(kind));
        const fs::path there = b.dir.path() / test_support::name_of(kind);
        const test_support::UnwritableFolder place(kind, there, {{"talk.srt", old}});
        ASSERT_TRUE(place.ready());
        const fs::path out = there / "talk.srt";
        const auto before = test_support::names_in(there);
        for (const Language language : {Language::Ukrainian, Language::English}) {
            Language::activate(language);
            const Text cannot{"Не вдалося записати {}", "Cannot write {}"};
            error.clear();
            dialog.answer(std::vector<fs::path>{out});
            {
                std::optional<test_support::WithoutPermissionOverride> unprivileged;
                if (kind == test_support::Unwritable::closed_folder) {
                    unprivileged.emplace();
                    ASSERT_TRUE(unprivileged->changed());
                }
                click(s, std::string(kExportSrt.get()), draw);
            }
            EXPECT_EQ(error, fmt::format("{}: {}", fmt::format(fmt::runtime(cannot.get()), out.string()),
                                         causes.at(kind).get()));
            EXPECT_EQ(test_support::names_in(there), before);
            EXPECT_EQ(b.dir.read((fs::path(test_support::name_of(kind)) / "talk.srt").string()), old);
        }
    }
    Language::activate(Language::English);
}

}  // namespace
}  // namespace orvo::ui::captions
