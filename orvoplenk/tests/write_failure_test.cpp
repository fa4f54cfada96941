// Every writing command of orvoplenk onto a full disk (a 3 MB tmpfs filled to
// the last byte), a read-only disk (a tmpfs mounted read-only) and a folder the
// user may not write in (mode 0555, the program run without the capability
// that lets root write anywhere): the one error line names the destination and
// the disk's cause, nothing new is left in the folder, and a file that was
// there is byte for byte what it was. The same for the system's temporary
// folder (TMPDIR) that captions writes in. Mounting needs root.

#include "program_runner.hpp"
#include "project_fixture.hpp"

#include "timeline_fixture.hpp"

#include "orvo_core/bundle.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/small_disk.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace orvo::cli {
namespace {

namespace fs = std::filesystem;
using namespace orvo::capture::testing;

const std::string kOld = "what the file held before\n";

using test_support::SmallDisk;

struct Writer {
    const char* what;
    std::vector<std::string> args;  // "{out}" stands for the destination
    const char* out;
    bool folder_output;
};

const std::vector<std::string> kUnprivileged{"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                             "--bounding-set=-dac_override,-dac_read_search"};

struct Place {
    enum Kind { full, read_only, no_permission };
    Kind kind;
    const char* what;
    const char* cause;  // the cause line, in the program's language
    std::vector<std::string> prefix;  // what the program is run under
};

const Place kPlaces[] = {
    {Place::full, "full disk", "На диску не лишилося місця", {}},
    {Place::read_only, "read-only disk", "Диск доступний лише для читання", {}},
    {Place::no_permission, "folder without write permission", "Немає дозволу на запис у цю папку", kUnprivileged},
};

// Makes `folder` the place: a small tmpfs filled to the last byte or made
// read-only, or a folder of mode 0555; `first` puts in what must be there
// before. False when it could not be made.
bool make_place(const Place& place, const fs::path& folder, std::optional<SmallDisk>& disk,
                const std::function<void()>& first) {
    if (place.kind == Place::no_permission) {
        fs::create_directories(folder);
    } else {
        disk.emplace(folder);
        if (!disk->mounted()) return false;
    }
    first();
    switch (place.kind) {
        case Place::full: return disk->fill();
        case Place::read_only: return disk->make_read_only();
        case Place::no_permission:
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::replace);
            return true;
    }
    return false;
}

TEST(WriteFailure, EachWriterNamesItsDestinationAndTheDisksCauseAndLeavesTheFolderAsItWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs and dropping root's capability need root";
    test_support::TempDir dir;
    const fs::path& d = dir.path();
    make_project(d / "talk.orvoplenk", "320x240", Tick::from_units(3, 1), {}, [](core::Manifest& m) {
        m.steps = {core::GuideStep{Tick::from_units(1, 2), "Open the menu", {}},
                   core::GuideStep{Tick::from_units(2, 1), "Pick", {}}};
        m.captions = {core::Caption{{}, {Tick::from_units(1, 1), Tick::from_units(2, 1)}, "Hello"}};
    });
    make_project(d / "B.orvoplenk", "320x240", Tick::from_units(1, 1));
    make_screen_movie(d / "movie.mp4", "320x240", Tick::from_units(2, 1));
    const std::string p = (d / "talk.orvoplenk").string();
    const Writer writers[] = {
        {"render MP4", {"render", p, "--out", "{out}"}, "talk.mp4", false},
        {"render GIF", {"render", p, "--out", "{out}"}, "talk.gif", false},
        {"guide page", {"guide", p, "--out", "{out}"}, "guide.html", false},
        {"chapters", {"guide", p, "--out", "{out}"}, "chapters.vtt", false},
        {"captions", {"captions", p, "--out", "{out}"}, "talk.srt", false},
        {"review", {"review", p, "--out", "{out}"}, "talk.orvoview", true},
        {"stitch", {"stitch", p, (d / "B.orvoplenk").string(), "--out", "{out}"}, "J.orvoplenk", true},
        {"import", {"import", (d / "movie.mp4").string(), "--out", "{out}"}, "M.orvoplenk", true},
    };

    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.what);
        const fs::path folder = d / place.what;
        std::optional<SmallDisk> disk;
        ASSERT_TRUE(make_place(place, folder, disk, [&] {
            for (const Writer& w : writers)
                if (!w.folder_output) dir.write((fs::path(place.what) / w.out).string(), kOld);
        }));
        const std::vector<std::string> before = test_support::names_in(folder);

        for (const Writer& w : writers) {
            SCOPED_TRACE(w.what);
            const std::string out = (folder / w.out).string();
            std::vector<std::string> words = place.prefix;
            words.push_back(ORVOPLENK_PROGRAM);
            for (const std::string& a : w.args) words.push_back(a == "{out}" ? out : a);
            const auto r = test_support::run(words, test_support::Stderr::capture);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "Error: Не вдалося записати " + out + "\n\nCaused by:\n    " + place.cause + "\n");
            EXPECT_EQ(test_support::names_in(folder), before);
            if (!w.folder_output) {
                EXPECT_EQ(dir.read((fs::path(place.what) / w.out).string()), kOld);
            }
        }
    }
}

// captions writes the speech the recogniser hears in the system's temporary folder: a TMPDIR on
// a full disk, on a read-only disk or that the user may not write in is named as what failed,
// not the destination's disk, and nothing is left there, beside the destination or in the project.
TEST(WriteFailure, ATemporaryFolderThatCannotBeWrittenIsNamedAsTMPDIR) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs and dropping root's capability need root";
    test_support::TempDir dir;
    const fs::path& d = dir.path();
    make_project(d / "talk.orvoplenk", "320x240", Tick::from_units(3, 1), {}, [](core::Manifest& m) {
        m.audio = {core::testing::audio_track("voice.wav", 3)};
    });
    make_tone(d / "talk.orvoplenk/voice.wav", Tick::from_units(3, 1));
    fs::create_directories(d / "bin");
    fs::create_symlink(ORVO_WHISPER_STAND_IN, d / "bin/whisper-cli");
    dir.write("model.bin", "not a real model");
    dir.write("talk.srt", kOld);
    const std::vector<std::string> project_before = test_support::names_in(d / "talk.orvoplenk");
    const std::string manifest_before = dir.read("talk.orvoplenk/project.json");

    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.what);
        const fs::path folder = d / ("tmp on " + std::string(place.what));
        std::optional<SmallDisk> disk;
        ASSERT_TRUE(make_place(place, folder, disk, [] {}));
        const std::vector<std::string> before = test_support::names_in(folder);
        const std::vector<std::string> beside = test_support::names_in(d);

        std::vector<std::string> words = place.prefix;
        words.insert(words.end(), {"env", "TMPDIR=" + folder.string(),
                                   "PATH=" + (d / "bin").string() + ":" + std::getenv("PATH"),
                                   "ORVO_STAND_IN_WORDS=[[1000,1400,\"Hello\"]]", ORVOPLENK_PROGRAM, "captions",
                                   (d / "talk.orvoplenk").string(), "--out", (d / "talk.srt").string(), "--model",
                                   (d / "model.bin").string()});
        const auto r = test_support::run(words, test_support::Stderr::capture);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: Не вдалося записати тимчасові файли в " + folder.string() +
                             " (TMPDIR)\n\nCaused by:\n    " + place.cause + "\n");
        EXPECT_EQ(test_support::names_in(folder), before);
        EXPECT_EQ(test_support::names_in(d), beside);
        EXPECT_EQ(dir.read("talk.srt"), kOld);
        EXPECT_EQ(test_support::names_in(d / "talk.orvoplenk"), project_before);
        EXPECT_EQ(dir.read("talk.orvoplenk/project.json"), manifest_before);
    }
}

// captions keeps the captions it heard in the project: a project on a full disk, on a read-only
// disk or in a folder the user may not write in is named as what failed (its project.json), not
// the destination, and the project and the destination are left as they were.
TEST(WriteFailure, AProjectThatCannotBeSavedIsNamedNotTheDestination) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs and dropping root's capability need root";
    test_support::TempDir dir;
    const fs::path& d = dir.path();
    fs::create_directories(d / "bin");
    fs::create_symlink(ORVO_WHISPER_STAND_IN, d / "bin/whisper-cli");
    dir.write("model.bin", "not a real model");
    dir.write("talk.srt", kOld);

    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.what);
        const fs::path folder = d / ("project on " + std::string(place.what));
        const fs::path project = folder / "talk.orvoplenk";
        std::optional<SmallDisk> disk;
        ASSERT_TRUE(make_place(place, folder, disk, [&] {
            make_project(project, "320x240", Tick::from_units(3, 1), {}, [](core::Manifest& m) {
                m.audio = {core::testing::audio_track("voice.wav", 3)};
            });
            make_tone(project / "voice.wav", Tick::from_units(3, 1));
        }));
        // The folder itself is what refuses, so the project folder does too.
        if (place.kind == Place::no_permission)
            fs::permissions(project, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::replace);
        const std::vector<std::string> project_before = test_support::names_in(project);
        const std::string manifest_before = dir.read(fs::relative(project / "project.json", d).string());
        const std::vector<std::string> beside = test_support::names_in(d);

        std::vector<std::string> words = place.prefix;
        words.insert(words.end(), {"env", "PATH=" + (d / "bin").string() + ":" + std::getenv("PATH"),
                                   "ORVO_STAND_IN_WORDS=[[1000,1400,\"Hello\"]]", ORVOPLENK_PROGRAM, "captions",
                                   project.string(), "--out", (d / "talk.srt").string(), "--model",
                                   (d / "model.bin").string()});
        const auto r = test_support::run(words, test_support::Stderr::capture);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: Не вдалося записати " + (project / "project.json").string() + "\n\nCaused by:\n    " +
                             place.cause + "\n");
        // The save's lock file stays, as after every save; nothing else is new.
        std::vector<std::string> project_after = test_support::names_in(project);
        std::erase(project_after, std::string(core::kLockFile));
        EXPECT_EQ(project_after, project_before);
        EXPECT_EQ(dir.read(fs::relative(project / "project.json", d).string()), manifest_before);
        EXPECT_EQ(test_support::names_in(d), beside);
        EXPECT_EQ(dir.read("talk.srt"), kOld);
    }
}

// A permission refused on an input is the input's failure, not the destination's.
TEST(WriteFailure, AnUnreadableInputIsNotTakenForTheDestination) {
    if (::geteuid() != 0) GTEST_SKIP() << "dropping root's capability needs root";
    test_support::TempDir dir;
    make_screen_movie(dir / "movie.mp4", "320x240", Tick::from_units(1, 1));
    fs::permissions(dir / "movie.mp4", fs::perms::none, fs::perm_options::replace);
    std::vector<std::string> words = kUnprivileged;
    words.insert(words.end(), {ORVOPLENK_PROGRAM, "import", dir.file("movie.mp4"), "--out", dir.file("M.orvoplenk")});
    const auto r = test_support::run(words, test_support::Stderr::capture);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("Не вдалося записати"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::error_code(EACCES, std::generic_category()).message()), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "M.orvoplenk"));
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"movie.mp4"});
}

}  // namespace
}  // namespace orvo::cli
