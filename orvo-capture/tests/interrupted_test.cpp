// Staging folders of takes cut short, as the next front end finds them: one its recorder still
// holds is passed over, one that cannot be recovered is named and left as it was, and an
// empty one (killed before its record was written) is passed over.

#include "orvo_capture/interrupted.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>

namespace orvo::capture::interrupted {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST(InterruptedTakes, HeldFoldersArePassedOverAndUnrecoverableOnesNamedAndLeftAsTheyWere) {
    test_support::TempDir dir;
    const fs::path destination = dir / "take.orvoplenk";
    const fs::path held = dir / ".orvoplenk-held01";
    const fs::path no_movie = dir / ".orvoplenk-nomov1";
    const fs::path no_record = dir / ".orvoplenk-norec1";
    const fs::path empty = dir / ".orvoplenk-empty1";
    for (const fs::path& f : {held, no_movie, no_record, empty}) fs::create_directory(f);
    std::optional<StagingLock> lock;
    {
        auto held_lock = StagingLock::hold(held, destination, "standard");
        ASSERT_TRUE(held_lock.has_value()) << held_lock.error().to_string();
        lock.emplace(std::move(*held_lock));
    }
    {
        // Its lock released at once: the recorder died before its first frame.
        auto gone = StagingLock::hold(no_movie, destination, "standard");
        ASSERT_TRUE(gone.has_value());
    }
    std::ofstream(no_movie / "screen.mp4") << "not a movie";
    std::ofstream(no_record / "screen.mp4") << "not a movie";
    const auto before = listing(no_movie);

    const std::vector<Outcome> outcomes = recover_beside(destination);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].folder, no_movie);
    EXPECT_EQ(outcomes[1].folder, no_record);
    for (const Outcome& o : outcomes) {
        EXPECT_FALSE(o.project.has_value());
        ASSERT_TRUE(o.error.has_value());
        EXPECT_NE(o.note().find(o.folder.string()), std::string::npos) << o.note();
    }
    EXPECT_NE(outcomes[0].error->to_string().find(no_screen_index.get()), std::string::npos);
    EXPECT_NE(outcomes[1].error->to_string().find(no_take_record.get()), std::string::npos);
    EXPECT_EQ(listing(no_movie), before);
    EXPECT_EQ(listing(held), (std::set<std::string>{std::string(kTakeRecord)}));
    EXPECT_TRUE(fs::is_empty(empty));
    EXPECT_FALSE(fs::exists(dir / "take (recovered).orvoplenk"));

    // Once its recorder is gone the held folder is found too.
    lock.reset();
    EXPECT_EQ(find_interrupted(destination), (std::vector<fs::path>{held, no_movie, no_record}));
}

}  // namespace
}  // namespace orvo::capture::interrupted
