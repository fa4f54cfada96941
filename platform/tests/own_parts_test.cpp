// A program's own parts: beside it, then in the installed tree's libexec/orvoplenk and
// share/orvoplenk relative to its folder, wherever that tree is.

#include "orvo_platform/own_parts.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvo::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

void touch(const TempDir& t, const char* name) {
    fs::create_directories((t / name).parent_path());
    t.write(name, "");
}

TEST(OwnParts, PlacesAreBesideThenTheInstalledTreeOfTheProgramsOwnFolder) {
    EXPECT_EQ(part_places("/opt/x/bin/orvoplenk", "orvo-camera", PartKind::Program),
              (std::vector<fs::path>{"/opt/x/bin/orvo-camera", "/opt/x/libexec/orvoplenk/orvo-camera"}));
    EXPECT_EQ(part_places("/usr/bin/orvo-ui", "web-studio", PartKind::Data),
              (std::vector<fs::path>{"/usr/bin/web-studio", "/usr/share/orvoplenk/web-studio"}));
}

TEST(OwnParts, ABuildFolderFindsItsNeighbourAndAnInstalledTreeItsLibexec) {
    TempDir t;
    touch(t, "build/bin/orvo-ink");
    touch(t, "prefix/libexec/orvoplenk/orvo-ink");
    EXPECT_EQ(find_part(t / "build/bin/orvoplenk", "orvo-ink", PartKind::Program), t / "build/bin/orvo-ink");
    EXPECT_EQ(find_part(t / "prefix/bin/orvoplenk", "orvo-ink", PartKind::Program),
              t / "prefix/libexec/orvoplenk/orvo-ink");
    // A copy of the tree moved elsewhere finds the copy's helper, not the first tree's.
    fs::rename(t / "prefix", t / "moved");
    EXPECT_EQ(find_part(t / "moved/bin/orvoplenk", "orvo-ink", PartKind::Program),
              t / "moved/libexec/orvoplenk/orvo-ink");
    EXPECT_EQ(find_part(t / "prefix/bin/orvoplenk", "orvo-ink", PartKind::Program), std::nullopt);
}

TEST(OwnParts, AProgramIsAFileDataMayBeAFolderAndShareHoldsNoPrograms) {
    TempDir t;
    fs::create_directories(t / "p/libexec/orvoplenk/orvo-focus");
    touch(t, "p/share/orvoplenk/orvo-region");
    EXPECT_EQ(find_part(t / "p/bin/orvo-ui", "orvo-focus", PartKind::Program), std::nullopt);
    EXPECT_EQ(find_part(t / "p/bin/orvo-ui", "orvo-region", PartKind::Program), std::nullopt);
    fs::create_directories(t / "p/share/orvoplenk/web-studio");
    EXPECT_EQ(find_part(t / "p/bin/orvo-ui", "web-studio", PartKind::Data), t / "p/share/orvoplenk/web-studio");
    EXPECT_EQ(find_part(t / "p/bin/orvo-ui", "orvo-focus", PartKind::Data), std::nullopt);
}

TEST(OwnParts, TheRunningProgramIsThisTestProgram) {
    const auto self = own_executable();
    ASSERT_TRUE(self.has_value());
    EXPECT_TRUE(self->is_absolute());
    EXPECT_EQ(self->filename(), "orvo_platform_process_tests");
}

}  // namespace
}  // namespace orvo::platform
