// Every writing command of orvoplenk onto a full disk (a 3 MB tmpfs filled to
// the last byte), a read-only disk (a tmpfs mounted read-only) and a folder the
// user may not write in (mode 0555, the program run without the capability
// that lets root write anywhere): the one error line names the destination and
// the disk's cause, nothing new is left in the folder, and a file that was
// there is byte for byte what it was. Mounting needs root.

#include "program_runner.hpp"
#include "project_fixture.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

namespace orvo::cli {
namespace {

namespace fs = std::filesystem;
using namespace orvo::capture::testing;

const std::string kOld = "what the file held before\n";

// A tmpfs at the folder while it lives.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=3m") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    bool make_read_only() {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=3m") == 0;
    }
    // Writes a file until the disk has no room left.
    bool fill() {
        std::FILE* f = std::fopen((folder_ / "filler").c_str(), "wb");
        if (f == nullptr) return false;
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fwrite(block.data(), 1, 1, f) == 1) {
        }
        std::fclose(f);
        return true;
    }

private:
    fs::path folder_;
    bool mounted_ = false;
};

struct Writer {
    const char* what;
    std::vector<std::string> args;  // "{out}" stands for the destination
    const char* out;
    bool folder_output;
};

struct Place {
    const char* what;
    const char* cause;  // the cause line, in the program's language
    std::vector<std::string> prefix;  // what the program is run under
};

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
    const std::vector<std::string> unprivileged{"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                                "--bounding-set=-dac_override,-dac_read_search"};
    const Place places[] = {
        {"full disk", "На диску не лишилося місця", {}},
        {"read-only disk", "Диск доступний лише для читання", {}},
        {"folder without write permission", "Немає дозволу на запис у цю папку", unprivileged},
    };

    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        const fs::path folder = d / place.what;
        std::optional<SmallDisk> disk;
        if (std::string(place.what) != "folder without write permission") {
            disk.emplace(folder);
            ASSERT_TRUE(disk->mounted());
        } else {
            fs::create_directories(folder);
        }
        for (const Writer& w : writers)
            if (!w.folder_output) dir.write((fs::path(place.what) / w.out).string(), kOld);
        if (std::string(place.what) == "full disk") {
            ASSERT_TRUE(disk->fill());
        }
        if (std::string(place.what) == "read-only disk") {
            ASSERT_TRUE(disk->make_read_only());
        }
        if (std::string(place.what) == "folder without write permission") {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::replace);
        }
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

// A permission refused on an input is the input's failure, not the destination's.
TEST(WriteFailure, AnUnreadableInputIsNotTakenForTheDestination) {
    if (::geteuid() != 0) GTEST_SKIP() << "dropping root's capability needs root";
    test_support::TempDir dir;
    make_screen_movie(dir / "movie.mp4", "320x240", Tick::from_units(1, 1));
    fs::permissions(dir / "movie.mp4", fs::perms::none, fs::perm_options::replace);
    const auto r = test_support::run({"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                      "--bounding-set=-dac_override,-dac_read_search", ORVOPLENK_PROGRAM, "import",
                                      dir.file("movie.mp4"), "--out", dir.file("M.orvoplenk")},
                                     test_support::Stderr::capture);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("Не вдалося записати"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::error_code(EACCES, std::generic_category()).message()), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "M.orvoplenk"));
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"movie.mp4"});
}

}  // namespace
}  // namespace orvo::cli
