// The stitch tool's own pieces: which entries name a bundle of the assets
// folder, and the staged copy of one project against the copy budget.

#include "orvo_mcp/server/stitch.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include "fixture_tree.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvo::mcp::testing {
namespace {

namespace fs = std::filesystem;
using server::stitch::bundle_entry;
using server::stitch::snapshot;
using test_support::TempDir;

TEST(StitchEntries, PlainRelativeBundleNamesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"x.orvoplenk", true},
        {"dir/x.orvoplenk", true},
        {"a/b/x.orvoplenk", true},
        {"dir//x.orvoplenk", true},
        {"x.orvoplenk/", true},
        {"", false},
        {"../x.orvoplenk", false},
        {"/abs/x.orvoplenk", false},
        {"./x.orvoplenk", false},
        {"a/./x.orvoplenk", false},
        {"a/../x.orvoplenk", false},
        {"x.orvoplenk/..", false},
        {"x.ORVOPLENK", false},
        {"x.orvoplenk.bak", false},
        {".orvoplenk", false},
        {"dir/.orvoplenk", false},
        {"x", false},
    };
    for (const auto& [entry, accepted] : cases) EXPECT_EQ(bundle_entry(entry), accepted) << entry;
}

constexpr std::string_view kManifest =
    R"({"schema_version": 1, "duration": 254016000000, "screen": "media/screen.mp4", "telemetry": "telemetry.jsonl",
        "style": {"background_rgb": [24, 28, 36], "corner_radius_px": 12}, "zoom": [],
        "audio": [{"asset": "media/voice.wav", "name": "A", "at": 0, "offset": 0, "length": 1000, "source_length": 1000, "gain": 1, "muted": false},
                  {"asset": "media/voice.wav", "name": "B", "at": 0, "offset": 0, "length": 1000, "source_length": 1000, "gain": 1, "muted": false}]})";

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "source/media");
        fs::create_directory(root_ / "staging");
        root_.write("source/project.json", std::string(kManifest));
        root_.write("source/media/screen.mp4", std::string(100, 's'));
        root_.write("source/media/voice.wav", std::string(30, 'v'));
        root_.write("source/telemetry.jsonl", std::string(20, 't'));
        root_.write("source/unnamed.txt", "left behind");
        source_.emplace(std::move(*core::DirHandle::open((root_ / "source").c_str())));
        staging_.emplace(std::move(*core::DirHandle::open((root_ / "staging").c_str())));
    }

    TempDir root_;
    std::optional<core::DirHandle> source_;
    std::optional<core::DirHandle> staging_;
};

TEST_F(Snapshot, CopiesTheManifestAndEachNamedFileOnceAgainstTheBudget) {
    // 150 bytes are named: the WAV counts once although two lanes name it.
    std::uint64_t budget = 150;
    const auto before = tree_state(root_ / "source");
    auto copied = snapshot(*source_, *staging_, "input-0.orvoplenk", budget);
    ASSERT_TRUE(copied.has_value()) << copied.error().text();
    EXPECT_EQ(budget, 0u);
    auto staged = tree_state(root_ / "staging/input-0.orvoplenk");
    auto expected = before;
    expected.erase("unnamed.txt");
    EXPECT_EQ(staged, expected);
    EXPECT_EQ(tree_state(root_ / "source"), before);
}

TEST_F(Snapshot, RefusesAtTheFirstFileThatNoLongerFits) {
    // In ascending order media/screen.mp4 (100) and media/voice.wav (30) fit
    // into 149 bytes; telemetry.jsonl (20) does not.
    std::uint64_t budget = 149;
    auto copied = snapshot(*source_, *staging_, "input-0.orvoplenk", budget);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().text(), server::stitch::kBadProjectAsset);
    EXPECT_EQ(budget, 19u);
    EXPECT_TRUE(fs::exists(root_ / "staging/input-0.orvoplenk/media/voice.wav"));
    EXPECT_FALSE(fs::exists(root_ / "staging/input-0.orvoplenk/telemetry.jsonl"));
}

TEST_F(Snapshot, AnExistingStagedFolderIsTheSystemsError) {
    fs::create_directory(root_ / "staging/input-0.orvoplenk");
    std::uint64_t budget = server::stitch::kBudget;
    auto copied = snapshot(*source_, *staging_, "input-0.orvoplenk", budget);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().text(), std::error_code(EEXIST, std::generic_category()).message());
    EXPECT_EQ(budget, server::stitch::kBudget);
}

TEST_F(Snapshot, CopiesIntoAnotherKindOfFileSystem) {
    // Between the test folder and tmpfs the kernel copy may refuse (EXDEV);
    // the copy then goes through a buffer. Either way the bytes arrive.
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm on this machine";
    std::string pattern = "/dev/shm/orvo-stitch-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path shm = pattern;
    root_.write("source/media/screen.mp4", std::string(3 << 20, 'm'));
    auto other = core::DirHandle::open(shm.c_str());
    ASSERT_TRUE(other.has_value());
    std::uint64_t budget = server::stitch::kBudget;
    auto copied = snapshot(*source_, *other, "input-0.orvoplenk", budget);
    const auto staged = tree_state(shm / "input-0.orvoplenk");
    std::error_code ignored;
    fs::remove_all(shm, ignored);
    ASSERT_TRUE(copied.has_value()) << copied.error().text();
    auto expected = tree_state(root_ / "source");
    expected.erase("unnamed.txt");
    EXPECT_EQ(staged, expected);
    EXPECT_EQ(budget, server::stitch::kBudget - (3u << 20) - 30 - 20);
}

}  // namespace
}  // namespace orvo::mcp::testing
