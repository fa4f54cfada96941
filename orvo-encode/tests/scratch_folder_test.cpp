// The scratch folders of the writers: their names, the lock a live run holds,
// the removal of a killed run's folder by the next run for the same name, and
// a stop signal's removal of everything unfinished.

#include "orvo_encode/scratch_files.hpp"
#include "orvo_encode/temp_output.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvo::encode {
namespace {

using orvo::test_support::names_in;
using orvo::test_support::TempDir;
namespace fs = std::filesystem;

// Files and a folder inside, as a writer leaves them midway.
void fill(const fs::path& folder) {
    fs::create_directories(folder / "joined.orvoplenk/inner");
    std::FILE* f = std::fopen((folder / "joined.orvoplenk/inner/screen.mp4").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("half a movie", f);
    std::fclose(f);
    fs::create_symlink("/", folder / "joined.orvoplenk/root-link");
}

TEST(ScratchFolder, IsNamedForItsMakerAndDestinationPrivateAndGoesWithWhatItHolds) {
    TempDir dir;
    fs::path kept;
    {
        auto scratch = ScratchFolder::create(dir.path(), "stitch", "Joined.orvoplenk");
        ASSERT_TRUE(scratch) << scratch.error().chain();
        const std::string name = scratch->path().filename().string();
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.orvo-stitch-[A-Za-z0-9]{6}\.Joined\.orvoplenk)"))) << name;
        EXPECT_EQ(scratch->path().parent_path(), dir.path());
        struct stat st {};
        ASSERT_EQ(::lstat(scratch->path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        fill(scratch->path());
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
    // The link inside was removed, not followed.
    EXPECT_TRUE(fs::exists("/etc"));

    // A folder renamed away (published) before it is dropped keeps what it holds.
    {
        auto scratch = ScratchFolder::create(dir.path(), "import", "P.orvoplenk");
        ASSERT_TRUE(scratch);
        fill(scratch->path());
        fs::rename(scratch->path(), dir / "P.orvoplenk");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"P.orvoplenk"});
    EXPECT_TRUE(fs::exists(dir / "P.orvoplenk/joined.orvoplenk/inner/screen.mp4"));
}

// What lies beside a new scratch folder, and whether the next run for that
// name removes it: only an unheld private folder of the user's with exactly
// the name of one of its own.
TEST(ScratchFolder, TheNextRunRemovesOnlyUnheldLeftoversOfItsOwnName) {
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    dir.write("elsewhere/keep", "kept");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;  // makes the entry at the path
        std::string name;
        bool removed;
    };
    const auto private_folder = [](const fs::path& p) {
        fs::create_directory(p);
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
        fill(p);
    };
    const Case cases[] = {
        {"a killed run's folder", private_folder, ".orvo-review-Ab12Cd.talk.orvoview", true},
        {"another destination's", private_folder, ".orvo-review-Ab12Cd.other.orvoview", false},
        {"another writer's", private_folder, ".orvo-stitch-Ab12Cd.talk.orvoview", false},
        {"a longer random part", private_folder, ".orvo-review-Ab12Cd7.talk.orvoview", false},
        {"a folder others may enter",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                             fs::perm_options::replace);
         },
         ".orvo-review-Zz99Yy.talk.orvoview", false},
        {"a link to a folder", [&](const fs::path& p) { fs::create_directory_symlink(dir / "elsewhere", p); },
         ".orvo-review-Qq11Ww.talk.orvoview", false},
        {"a file", [](const fs::path& p) { std::FILE* f = std::fopen(p.c_str(), "w"); std::fclose(f); },
         ".orvo-review-Ee22Rr.talk.orvoview", false},
    };
    for (const Case& c : cases) c.make(dir / c.name);

    auto running = ScratchFolder::create(dir.path(), "review", "talk.orvoview");
    ASSERT_TRUE(running);
    for (const Case& c : cases) {
        std::error_code ec;
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir / c.name, ec)), c.removed) << c.what;
    }
    EXPECT_EQ(dir.read("elsewhere/keep"), "kept");
    {
        // A second run to the same place leaves the first one's folder: it is held.
        auto second = ScratchFolder::create(dir.path(), "review", "talk.orvoview");
        ASSERT_TRUE(second);
        EXPECT_NE(second->path(), running->path());
        EXPECT_TRUE(fs::is_directory(running->path()));
    }
    EXPECT_TRUE(fs::is_directory(running->path()));
}

// A run killed with SIGKILL holds its folder until it is gone; then the next
// run for the same name removes it.
TEST(ScratchFolder, TheFolderOfARunKilledWithSigkillGoesWithTheNextRun) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto scratch = ScratchFolder::create(dir.path(), "import", "P.orvoplenk");
        if (!scratch) ::_exit(2);
        fill(scratch->path());
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const std::vector<std::string> left = names_in(dir.path());
    ASSERT_EQ(left.size(), 1u);

    {
        auto beside = ScratchFolder::create(dir.path(), "import", "P.orvoplenk");
        ASSERT_TRUE(beside);
        EXPECT_TRUE(fs::is_directory(dir / left[0])) << "the live run's folder was removed";
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(names_in(dir.path()), left);  // what the killed run left
    {
        auto next = ScratchFolder::create(dir.path(), "import", "P.orvoplenk");
        ASSERT_TRUE(next);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{next->path().filename().string()});
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// A program told to stop removes its unfinished folders and files with all they
// hold, and no writer may make a new one afterwards. Run in a child process,
// since the stop lasts for the rest of the process.
TEST(ScratchFolder, AStopRemovesEveryUnfinishedFolderAndFileAndRefusesNewOnes) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto a = ScratchFolder::create(dir.path(), "review", "r.orvoview");
        auto b = ScratchFolder::create(dir.path(), "captions", "voice.wav");
        auto file = TempOutput::create(dir / "out.mp4");
        if (!a || !b || !file) ::_exit(2);
        fill(a->path());
        fill(b->path());
        abandon_unpublished_outputs();
        if (!names_in(dir.path()).empty()) ::_exit(3);
        auto late = ScratchFolder::create(dir.path(), "stitch", "J.orvoplenk");
        if (late || !late.error().is(Fault::Canceled)) ::_exit(4);
        if (!names_in(dir.path()).empty()) ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 the test failed, 2 not made, 3 left after the stop, 4 made after the stop, "
                                         "5 left by the refused one";
    EXPECT_TRUE(names_in(dir.path()).empty());
    EXPECT_TRUE(fs::exists("/etc"));
}

}  // namespace
}  // namespace orvo::encode
