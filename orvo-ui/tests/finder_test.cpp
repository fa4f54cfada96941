#include "orvo_ui/finder.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvo::ui::finder {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(Finder, BundleNamesInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"/p/talk.orvoplenk", true},  {"/p/Talk.ORVOPLENK", true}, {"/p/x.OrvoPlenk/", true},
        {"rel/a.orvoplenk", true},    {"/p/plain", false},         {"/p/talk.orvoplenk.bak", false},
        {"/p/.orvoplenk", false},     {"/p/orvoplenk", false},     {"/p/talk.orvoplen", false},
    };
    for (const auto& [path, bundle] : cases) EXPECT_EQ(is_project_bundle(path), bundle) << path;
}

TEST(Finder, PickedFoldersAreFilteredAndOffTheMainThreadNothingIsAsked) {
    platform::ScriptedFileDialogStandIn dialog;
    dialog.answer(Paths{"/p/a b.orvoplenk", "/p/plain folder", "/p/B.ORVOPLENK"});
    EXPECT_EQ(pick_projects(dialog, "Open project…", true), Paths({"/p/a b.orvoplenk", "/p/B.ORVOPLENK"}));
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0], (platform::FileDialogRequest{.kind = platform::FileDialogKind::open_folders,
                                                                 .title = "Open project…",
                                                                 .multiple = true,
                                                                 .initial = std::nullopt,
                                                                 .filters = {}}));

    dialog.answer(Paths{"/p/c.orvoplenk"});
    Paths off_main{"untouched"};
    std::thread([&] { off_main = pick_projects(dialog, "Stitch", false); }).join();
    EXPECT_TRUE(off_main.empty());
    EXPECT_EQ(dialog.requests().size(), 1u);

    // The answer kept for the thread goes to the next call on the main thread.
    EXPECT_EQ(pick_projects(dialog, "Stitch", false), Paths({"/p/c.orvoplenk"}));
    EXPECT_FALSE(dialog.requests()[1].multiple);
    EXPECT_TRUE(pick_projects(dialog, "cancelled", false).empty());
}

}  // namespace
}  // namespace orvo::ui::finder
