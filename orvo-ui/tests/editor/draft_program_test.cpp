// The editor program on Xvfb with openbox: an edit made with the pointer
// (a check box of the inspector, clicked through xdotool) leaves a recovery draft;
// after kill -9 of the program, an editor started on the same storage offers it.

#include "orvo_ui/shell/editor.hpp"

#include "shell/editor_harness.hpp"
#include "timeline_fixture.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace orvo::ui::shell {
namespace {

using namespace std::chrono_literals;

std::optional<std::filesystem::path> draft_in(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".draft") return entry.path();
    return std::nullopt;
}

TEST(DraftAfterKill, AnEditInTheRunningProgramIsOfferedAfterKillMinus9) {
    testing::Harness h;
    auto server = test_support::X11Server::start({.window_manager = true});
    ASSERT_TRUE(server.has_value()) << server.error();
    // The tour is over and the permission guide was closed, so the editor takes the pointer at once.
    std::filesystem::create_directories(h.data.path() / "OrvoPlenk");
    std::ofstream(h.data.path() / "OrvoPlenk" / "user-defaults.json")
        << R"({"orvoplenk.onboarding.v1": -1, "orvoplenk.permissions.guide.v1.dismissed": true})";
    test_support::TempDir projects;
    const auto folder = projects.path() / "Demo.orvoplenk";
    testing::write_bundle(folder);

    platform::SpawnRequest request;
    request.program = ORVO_UI_PROGRAM;
    request.args = {folder.string()};
    request.env = {server->display_env(), "XDG_DATA_HOME=" + h.data.path().string()};
    request.err = platform::Stdio::inherit();
    auto child = platform::spawn(request);
    ASSERT_TRUE(child.has_value());
    std::string id;
    for (int i = 0; i < 300 && id.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        if (auto found = server->client("xdotool", {"search", "--name", "Demo.orvoplenk"}); found && !found->empty())
            id = found->substr(0, found->find('\n'));
    }
    ASSERT_FALSE(id.empty());
    // The Clip section's first check box ("Hide the cursor in this scene", at its place in the
    // 1160 x 750 window, below the menu bar and the header): an unsaved edit.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(server->client("xdotool", {"mousemove", "--window", id, "900", "182"}).has_value());
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(server->client("xdotool", {"click", "1"}).has_value());
    const auto recovery = h.data.path() / "OrvoPlenk" / "Recovery";
    std::optional<std::filesystem::path> draft;
    for (int i = 0; i < 100 && !draft; ++i) {
        std::this_thread::sleep_for(100ms);
        draft = draft_in(recovery);
    }
    ASSERT_TRUE(draft.has_value()) << "no draft in " << recovery;
    ASSERT_TRUE(child->kill().has_value());

    // A new editor on the same storage offers the draft of the killed one.
    h.server.emplace(std::move(*server));
    h.start({1160, 750});
    h.frames(3);
    ASSERT_EQ(h.editor->recovery.offers.size(), 1u);
    EXPECT_NE(std::find(h.editor->dialogs_shown.begin(), h.editor->dialogs_shown.end(), "recover-edits"),
              h.editor->dialogs_shown.end());
}

}  // namespace
}  // namespace orvo::ui::shell
