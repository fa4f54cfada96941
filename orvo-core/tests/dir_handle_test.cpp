#include "orvo_core/dir_handle.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::core {
namespace {

namespace fs = std::filesystem;
using orvo::test_support::TempDir;

class DirHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(root_ / "bundle");
        fs::create_directory(root_ / "bundle/sub");
        root_.write("outside.txt", "outside");
        root_.write("bundle/a.txt", "a");
        root_.write("bundle/sub/b.txt", "b");
        fs::create_symlink("sub/b.txt", root_ / "bundle/in");
        fs::create_symlink("../a.txt", root_ / "bundle/sub/back");
        fs::create_symlink("sub", root_ / "bundle/subl");
        fs::create_symlink("../outside.txt", root_ / "bundle/up");
        fs::create_symlink("sub/../../outside.txt", root_ / "bundle/up2");
        fs::create_symlink((root_ / "bundle/a.txt").string(), root_ / "bundle/abs");
        fs::create_symlink("loop2", root_ / "bundle/loop1");
        fs::create_symlink("loop1", root_ / "bundle/loop2");
        fs::create_symlink("missing", root_ / "bundle/dangling");
        ASSERT_EQ(::mkfifo((root_ / "bundle/fifo").c_str(), 0600), 0);
        auto h = DirHandle::open((root_ / "bundle").c_str());
        ASSERT_TRUE(h.has_value());
        handle_.emplace(std::move(*h));
    }

    TempDir root_;
    std::optional<DirHandle> handle_;
};

struct ResolveCase {
    const char* name;
    int flags;
    const char* content;  // what reading the opened file gives, or nullptr
    int error;            // the errno expected, 0 for success
};

std::string read_fd(int fd) {
    char buf[64];
    ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST_F(DirHandleTest, BothResolversAgree) {
    const ResolveCase cases[] = {
        {"a.txt", O_RDONLY, "a", 0},
        {"sub/b.txt", O_RDONLY, "b", 0},
        {"./sub//b.txt", O_RDONLY, "b", 0},
        {"sub/../a.txt", O_RDONLY, "a", 0},
        {"in", O_RDONLY, "b", 0},
        {"sub/back", O_RDONLY, "a", 0},
        {"subl/b.txt", O_RDONLY, "b", 0},
        {"subl/back", O_RDONLY, "a", 0},
        {"in", O_RDONLY | O_NOFOLLOW, nullptr, ELOOP},
        {"up", O_RDONLY, nullptr, EXDEV},
        {"up2", O_RDONLY, nullptr, EXDEV},
        {"abs", O_RDONLY, nullptr, EXDEV},
        {"../outside.txt", O_RDONLY, nullptr, EXDEV},
        {"sub/../../outside.txt", O_RDONLY, nullptr, EXDEV},
        {"/etc/hostname", O_RDONLY, nullptr, EXDEV},
        {"loop1", O_RDONLY, nullptr, ELOOP},
        {"dangling", O_RDONLY, nullptr, ENOENT},
        {"nothing", O_RDONLY, nullptr, ENOENT},
        {"a.txt/x", O_RDONLY, nullptr, ENOTDIR},
        {"a.txt/", O_RDONLY, nullptr, ENOTDIR},
        {"sub/", O_RDONLY | O_DIRECTORY, "", 0},
        {"fifo", O_RDONLY | O_NONBLOCK, "", 0},
    };
    for (auto resolver : {DirHandle::Resolver::Kernel, DirHandle::Resolver::Walk}) {
        if (resolver == DirHandle::Resolver::Kernel && !DirHandle::kernel_resolver_available()) continue;
        for (const auto& c : cases) {
            auto fd = handle_->open_beneath(c.name, c.flags, 0, resolver);
            SCOPED_TRACE(std::string(c.name) + (resolver == DirHandle::Resolver::Kernel ? " (kernel)" : " (walk)"));
            if (c.error == 0) {
                ASSERT_TRUE(fd.has_value()) << fd.error().message();
                if (c.content && *c.content) {
                    EXPECT_EQ(read_fd(fd->get()), c.content);
                }
            } else {
                ASSERT_FALSE(fd.has_value());
                EXPECT_EQ(fd.error().value(), c.error) << fd.error().message();
            }
        }
    }
}

TEST_F(DirHandleTest, KernelResolverIsThereOnThisMachine) {
    // Linux has had openat2 since 5.6; the walk is the fallback for older kernels.
    EXPECT_TRUE(DirHandle::kernel_resolver_available());
}

TEST_F(DirHandleTest, CreatesOnlyInside) {
    for (auto resolver : {DirHandle::Resolver::Kernel, DirHandle::Resolver::Walk}) {
        std::string name = resolver == DirHandle::Resolver::Kernel ? "sub/new-k" : "sub/new-w";
        auto fd = handle_->open_beneath(name, O_WRONLY | O_CREAT | O_EXCL, 0600, resolver);
        ASSERT_TRUE(fd.has_value()) << fd.error().message();
        EXPECT_TRUE(fs::exists(root_ / ("bundle/" + name)));
        auto again = handle_->open_beneath(name, O_WRONLY | O_CREAT | O_EXCL, 0600, resolver);
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().value(), EEXIST);
        auto escape = handle_->open_beneath("../escaped", O_WRONLY | O_CREAT, 0600, resolver);
        ASSERT_FALSE(escape.has_value());
        EXPECT_EQ(escape.error().value(), EXDEV);
    }
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
}

TEST_F(DirHandleTest, StatFollowsLinksInside) {
    auto st = handle_->stat_beneath("subl");
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(S_ISDIR(st->st_mode));
    auto fifo = handle_->stat_beneath("fifo");
    ASSERT_TRUE(fifo.has_value());
    EXPECT_TRUE(S_ISFIFO(fifo->st_mode));
    EXPECT_FALSE(handle_->stat_beneath("up").has_value());
}

TEST_F(DirHandleTest, FolderInsideIsAHandleThatStaysInIt) {
    for (auto resolver : {DirHandle::Resolver::Kernel, DirHandle::Resolver::Walk}) {
        auto sub = handle_->open_folder_beneath("subl", resolver);
        ASSERT_TRUE(sub.has_value()) << sub.error().message();
        auto b = sub->open_beneath("b.txt", O_RDONLY);
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(read_fd(b->get()), "b");
        // The link "back" climbs out of sub, which is outside this handle.
        auto back = sub->open_beneath("back", O_RDONLY);
        ASSERT_FALSE(back.has_value());
        EXPECT_EQ(back.error().value(), EXDEV);
        const std::pair<const char*, int> refused[] = {{"a.txt", ENOTDIR}, {"fifo", ENOTDIR}, {"up", EXDEV},
                                                       {"missing", ENOENT}};
        for (const auto& [name, error] : refused) {
            auto folder = handle_->open_folder_beneath(name, resolver);
            ASSERT_FALSE(folder.has_value()) << name;
            EXPECT_EQ(folder.error().value(), error) << name;
        }
    }
}

TEST(DirHandle, OpenRequiresAFolder) {
    TempDir dir;
    dir.write("file", "x");
    auto h = DirHandle::open((dir / "file").c_str());
    ASSERT_FALSE(h.has_value());
    EXPECT_EQ(h.error().value(), ENOTDIR);
    EXPECT_FALSE(DirHandle::open((dir / "missing").c_str()).has_value());
}

}  // namespace
}  // namespace orvo::core
