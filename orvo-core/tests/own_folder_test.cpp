// The checks made of a folder found on disk before it is trusted, shape by shape, and the
// opening of a file in it that never follows a link or waits on a pipe.

#include "orvo_core/own_folder.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace orvo::core {
namespace {

namespace fs = std::filesystem;
using orvo::test_support::TempDir;

void private_folder(const fs::path& p) {
    fs::create_directory(p);
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
}

struct Shape {
    const char* label;
    std::function<void(const fs::path& folder, const TempDir& dir)> make;
    int nested;
    std::optional<Distrust> why;  // none: ours
    const char* entry = "";
    bool needs_root = false;
};

TEST(OwnFolder, EachShapeOfAFolderIsOursOrNotForItsOneReason) {
    const std::vector<Shape> shapes = {
        {"files of ours", [](const fs::path& f, const TempDir&) { std::ofstream(f / "a") << "a"; }, 0, std::nullopt},
        {"empty", [](const fs::path&, const TempDir&) {}, 0, std::nullopt},
        {"a folder of ours inside, allowed",
         [](const fs::path& f, const TempDir&) {
             fs::create_directory(f / "Take-0001.orvoplenk");
             std::ofstream(f / "Take-0001.orvoplenk/screen.mp4") << "m";
         },
         1, std::nullopt},
        {"a folder inside, not allowed", [](const fs::path& f, const TempDir&) { fs::create_directory(f / "sub"); }, 0,
         Distrust::nested_folder, "sub"},
        {"a link in a folder inside",
         [](const fs::path& f, const TempDir& d) {
             fs::create_directory(f / "sub");
             fs::create_symlink(d / "outside.txt", f / "sub/x");
         },
         1, Distrust::odd_entry, "sub/x"},
        {"a link to a folder inside",
         [](const fs::path& f, const TempDir& d) { fs::create_directory_symlink(d / "elsewhere", f / "sub"); }, 1,
         Distrust::odd_entry, "sub"},
        {"a link", [](const fs::path& f, const TempDir& d) { fs::create_symlink(d / "outside.txt", f / "x"); }, 0,
         Distrust::odd_entry, "x"},
        {"a dangling link", [](const fs::path& f, const TempDir&) { fs::create_symlink("nowhere", f / "x"); }, 0,
         Distrust::odd_entry, "x"},
        {"a pipe", [](const fs::path& f, const TempDir&) { ASSERT_EQ(::mkfifo((f / "x").c_str(), 0600), 0); }, 0,
         Distrust::odd_entry, "x"},
        {"a hard link", [](const fs::path& f, const TempDir& d) { fs::create_hard_link(d / "outside.txt", f / "x"); }, 0,
         Distrust::linked_elsewhere, "x"},
        {"group may read", [](const fs::path& f, const TempDir&) { fs::permissions(f, fs::perms(0750), fs::perm_options::replace); },
         0, Distrust::open_to_others},
        {"others may write", [](const fs::path& f, const TempDir&) { fs::permissions(f, fs::perms(0703), fs::perm_options::replace); },
         0, Distrust::open_to_others},
        {"a file of another user",
         [](const fs::path& f, const TempDir&) {
             std::ofstream(f / "x") << "x";
             ASSERT_EQ(::chown((f / "x").c_str(), 65534, 65534), 0);
         },
         0, Distrust::other_owned_entry, "x", true},
        {"another user's folder", [](const fs::path& f, const TempDir&) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); }, 0,
         Distrust::other_owner, "", true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.label);
        if (shape.needs_root && ::geteuid() != 0) continue;
        TempDir dir;
        std::ofstream(dir / "outside.txt") << "outside";
        fs::create_directory(dir / "elsewhere");
        const fs::path folder = dir / "stage";
        private_folder(folder);
        shape.make(folder, dir);
        auto opened = open_own_folder(AT_FDCWD, folder.c_str(), shape.nested);
        if (!shape.why) {
            EXPECT_TRUE(opened.has_value()) << opened.error().reason();
            continue;
        }
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().why, *shape.why) << opened.error().reason();
        EXPECT_EQ(opened.error().entry, shape.entry);
    }
}

TEST(OwnFolder, TheFolderItselfMustBeARealFolder) {
    TempDir dir;
    private_folder(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    std::ofstream(dir / "file") << "f";
    const struct {
        const char* name;
        Distrust why;
        int error;
    } cases[] = {{"link", Distrust::link, 0}, {"file", Distrust::not_folder, 0}, {"missing", Distrust::unreadable, ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = open_own_folder(AT_FDCWD, (dir / c.name).c_str());
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().why, c.why);
        EXPECT_EQ(opened.error().error, c.error);
    }
}

TEST(OwnFolder, FilesAreOpenedWithoutFollowingALinkOrWaitingOnAPipe) {
    TempDir dir;
    const fs::path folder = dir / "stage";
    private_folder(folder);
    std::ofstream(dir / "outside.txt") << "outside";
    std::ofstream(folder / "ours") << "ours";
    fs::create_symlink(dir / "outside.txt", folder / "link");
    fs::create_hard_link(dir / "outside.txt", folder / "hard");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    auto handle = open_private_folder(AT_FDCWD, folder.c_str());
    ASSERT_TRUE(handle.has_value()) << handle.error().reason();
    const int fd = handle->get();
    EXPECT_TRUE(open_own_file(fd, "ours", O_RDWR).has_value());
    const struct {
        const char* name;
        int flags;
        int error;
    } refused[] = {{"link", O_RDWR, ELOOP},      {"link", O_RDONLY, ELOOP},    {"hard", O_RDWR, EPERM},
                   {"pipe", O_RDONLY, EPERM},    {"pipe", O_WRONLY, EPERM},    {"../outside.txt", O_RDONLY, EINVAL},
                   {"missing", O_RDONLY, ENOENT}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto opened = open_own_file(fd, c.name, c.flags);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().value(), c.error);
    }
    // A new file is made in the folder itself.
    auto made = open_own_file(fd, "new", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(fs::is_regular_file(folder / "new"));
    std::ifstream in(dir / "outside.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "outside");
}

TEST(OwnFolder, APathNamesTheCheckedFolderOnlyWhileItIsTheSameOne) {
    TempDir dir;
    private_folder(dir / "stage");
    auto handle = open_own_folder(AT_FDCWD, (dir / "stage").c_str());
    ASSERT_TRUE(handle.has_value());
    EXPECT_TRUE(names_folder((dir / "stage").c_str(), handle->get()));
    fs::rename(dir / "stage", dir / "moved");
    private_folder(dir / "stage");
    EXPECT_FALSE(names_folder((dir / "stage").c_str(), handle->get()));
    fs::remove(dir / "stage");
    fs::create_directory_symlink(dir / "moved", dir / "stage");
    EXPECT_FALSE(names_folder((dir / "stage").c_str(), handle->get())) << "a link to it is not it";
}

}  // namespace
}  // namespace orvo::core
