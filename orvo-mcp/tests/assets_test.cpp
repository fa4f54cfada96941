// Reading local media from the assets folder: which names are accepted, what
// a link may reach, the size limits before and after the open, and that a
// refused name leaves no descriptor open.

#include "orvo_mcp/server/media/assets.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace orvo::mcp::testing {
namespace {

namespace fs = std::filesystem;
using server::media::asset;
using server::media::asset_bytes;
using server::media::read_asset;
using test_support::TempDir;

constexpr std::uint64_t kGifLimit = server::media::kGifLimit;

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

class Assets : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "media");
        write(root / "logo.png", "top logo");
        write(root / "media" / "logo.png", "media logo");
        write(dir / "logo.png", "outside logo");
        fs::create_symlink("logo.png", root / "inside-link.png");
        fs::create_symlink("../logo.png", root / "media" / "up-link.png");
        fs::create_symlink("../logo.png", root / "outside-link.png");
        fs::create_symlink(root / "logo.png", root / "absolute-link.png");
        fs::create_symlink("media", root / "media-link");
        auto handle = core::DirHandle::open(root.c_str());
        ASSERT_TRUE(handle);
        assets.emplace(std::move(*handle));
    }

    static void write(const fs::path& path, std::string_view text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static void sized(const fs::path& path, std::uint64_t size) {
        const auto r = test_support::run({"truncate", "-s", std::to_string(size), path.string()}, test_support::Stderr::capture);
        ASSERT_TRUE(r.ok()) << r.err;
    }

    // The bytes read, or the error's text.
    std::string read(std::string_view name, std::uint64_t limit = kGifLimit) const {
        auto bytes = asset_bytes(&*assets, name, limit);
        if (!bytes) return "error: " + bytes.error().text();
        return std::string(bytes->begin(), bytes->end());
    }

    TempDir dir;
    fs::path root = dir / "assets";
    std::optional<core::DirHandle> assets;
};

TEST_F(Assets, NamesOfPlainComponentsReadTheFileBelowTheFolder) {
    const std::size_t descriptors = open_descriptors();
    struct Case {
        std::string_view name;
        std::string expected;
    };
    const std::string bad_name = "error: expected a relative asset name";
    // A link out of the folder is no relative asset name; other failures name the asset.
    const auto outside = [](std::string_view name) {
        return "error: expected a relative asset name: " + std::string(name) + " leads outside the --assets folder";
    };
    const Case cases[] = {
        {"logo.png", "top logo"},
        {"media/logo.png", "media logo"},
        {"media//logo.png", "media logo"},
        {"media/./logo.png", "media logo"},
        {"/tmp/logo.png", bad_name},
        {"../logo.png", bad_name},
        {"media/../logo.png", bad_name},
        {"./logo.png", bad_name},
        {"", bad_name},
        {"/", bad_name},
        {"media", "error: expected a regular asset file"},
        {"media/", "error: expected a regular asset file"},
        {"missing.png", "error: reading missing.png: " + system_text(ENOENT)},
        {"logo.png/x", "error: reading logo.png/x: " + system_text(ENOTDIR)},
        // Links are followed while they stay inside; an absolute target never is.
        {"inside-link.png", "top logo"},
        {"media/up-link.png", "top logo"},
        {"media-link/logo.png", "media logo"},
        {"outside-link.png", outside("outside-link.png")},
        {"absolute-link.png", outside("absolute-link.png")},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.name), c.expected) << '"' << c.name << '"';
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(Assets, AFifoIsRefusedWithoutWaitingForAWriter) {
    const fs::path fifo = root / "pipe.gif";
    ASSERT_TRUE(test_support::run({"mkfifo", fifo.string()}).ok());
    const std::size_t descriptors = open_descriptors();
    auto pending = std::async(std::launch::async, [this] { return read("pipe.gif"); });
    if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Release a reader blocked in open so that the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "the FIFO was opened and waited for a writer";
    }
    EXPECT_EQ(pending.get(), "error: expected a regular asset file");
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(Assets, AFileOfTheLimitIsReadAndOneByteMoreIsRefused) {
    sized(root / "limit.gif", kGifLimit);
    sized(root / "over.gif", kGifLimit + 1);
    const std::size_t descriptors = open_descriptors();
    auto bytes = asset_bytes(&*assets, "limit.gif", kGifLimit);
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_EQ(bytes->size(), kGifLimit);
    EXPECT_EQ(read("over.gif"), "error: invalid asset or asset exceeds size limit");
    // The same file passes a larger limit.
    EXPECT_EQ(read("over.gif", kGifLimit + 1).size(), kGifLimit + 1);
    bytes = {};
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(Assets, AFileThatGrowsAfterItWasOpenedIsRefused) {
    write(root / "growing.gif", "0123456789");
    const std::size_t descriptors = open_descriptors();
    {
        auto file = asset(&*assets, "growing.gif", 10);
        ASSERT_TRUE(file) << file.error().text();
        std::ofstream(root / "growing.gif", std::ios::binary | std::ios::app) << "!";
        auto bytes = read_asset(std::move(*file), 10);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().text(), "asset exceeds size limit");
    }
    // Read again from the start, the grown file is now over the limit when opened.
    EXPECT_EQ(read("growing.gif", 10), "error: invalid asset or asset exceeds size limit");
    EXPECT_EQ(read("growing.gif", 11), "0123456789!");
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(Assets, WithoutAnAssetsFolderNothingIsRead) {
    for (std::string_view name : {"logo.png", "../logo.png", ""}) {
        auto bytes = asset_bytes(nullptr, name, kGifLimit);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().text(), "start orvo-mcp with --assets DIR to import local media");
    }
}

TEST(AssetNames, PlainRelativeNames) {
    using server::media::plain_relative;
    for (std::string_view name : {"a", "a/b", "a//b", "a/./b", "a/", "a.b", "..a", "a..", ".hidden", "a/.b"})
        EXPECT_TRUE(plain_relative(name)) << name;
    for (std::string_view name : {"", "/", "/a", ".", "./", "./a", "..", "../a", "a/..", "a/../b", "//a"})
        EXPECT_FALSE(plain_relative(name)) << name;
}

}  // namespace
}  // namespace orvo::mcp::testing
