// The deletion of a new bundle file on a failed audio call: the file goes, a
// file already gone counts as deleted, and a deletion that fails is the error
// reported in place of the call's own.

#include "orvo_mcp/server/media/audio.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvo::mcp::testing {
namespace {

namespace fs = std::filesystem;
using server::media::discarded;
using server::media::remove_now;
using test_support::TempDir;

const core::AppError kWhy{"project.json was changed by another editor", {}};

TEST(AudioFileDeletion, TheFileGoesAndTheCallsErrorStays) {
    TempDir dir;
    dir.write("voice-abc123.wav", "RIFF");
    encode::FileGuard guard(dir / "voice-abc123.wav");
    EXPECT_EQ(discarded(guard, kWhy), kWhy);
    EXPECT_FALSE(fs::exists(dir / "voice-abc123.wav"));
}

TEST(AudioFileDeletion, AFileAlreadyGoneCountsAsDeleted) {
    TempDir dir;
    encode::FileGuard guard(dir / "audio-gone00.wav");
    EXPECT_TRUE(remove_now(guard).has_value());
    EXPECT_EQ(discarded(guard, kWhy), kWhy);
}

TEST(AudioFileDeletion, AFailedDeletionIsTheErrorReported) {
    TempDir dir;
    // unlink refuses a folder: the deletion fails with the system's words.
    fs::create_directory(dir / "audio-folder.wav");
    {
        encode::FileGuard guard(dir / "audio-folder.wav");
        EXPECT_EQ(discarded(guard, kWhy).text(), "Is a directory");
        EXPECT_EQ(remove_now(guard).error().text(), "Is a directory");
    }
    // The guard gave the file up: it tries nothing more once dropped.
    EXPECT_TRUE(fs::is_directory(dir / "audio-folder.wav"));
}

}  // namespace
}  // namespace orvo::mcp::testing
