// The editor program on Xvfb with openbox: an edit made with the pointer
// (a check box of the inspector, clicked through xdotool) leaves a recovery draft;
// after kill -9 of the program, or SIGTERM or SIGHUP which close it, an editor started
// on the same storage offers it.

#include "orvo_ui/shell/editor.hpp"

#include "shell/editor_harness.hpp"
#include "timeline_fixture.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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

// The editor program on its own X server with an unsaved edit made with the pointer, and its draft.
struct EditedProgram {
    testing::Harness h;
    std::optional<test_support::X11Server> server;
    test_support::TempDir projects;
    std::optional<platform::Child> child;
    std::optional<std::filesystem::path> draft;

    void start() {
        auto started = test_support::X11Server::start({.window_manager = true});
        ASSERT_TRUE(started.has_value()) << started.error();
        server.emplace(std::move(*started));
        // The tour is over and the permission guide was closed, so the editor takes the pointer at once.
        std::filesystem::create_directories(h.data.path() / "OrvoPlenk");
        std::ofstream(h.data.path() / "OrvoPlenk" / "user-defaults.json")
            << R"({"orvoplenk.onboarding.v1": -1, "orvoplenk.permissions.guide.v1.dismissed": true})";
        const auto folder = projects.path() / "Demo.orvoplenk";
        testing::write_bundle(folder);

        platform::SpawnRequest request;
        request.program = ORVO_UI_PROGRAM;
        request.args = {folder.string()};
        request.env = {server->display_env(), "XDG_DATA_HOME=" + h.data.path().string()};
        request.err = platform::Stdio::inherit();
        auto spawned = platform::spawn(request);
        ASSERT_TRUE(spawned.has_value());
        child.emplace(std::move(*spawned));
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
        for (int i = 0; i < 100 && !draft; ++i) {
            std::this_thread::sleep_for(100ms);
            draft = draft_in(recovery);
        }
        ASSERT_TRUE(draft.has_value()) << "no draft in " << recovery;
    }

    // A new editor on the same storage offers the draft.
    void expect_offered() {
        h.server.emplace(std::move(*server));
        h.start({1160, 750});
        h.frames(3);
        ASSERT_EQ(h.editor->recovery.offers.size(), 1u);
        EXPECT_NE(std::find(h.editor->dialogs_shown.begin(), h.editor->dialogs_shown.end(), "recover-edits"),
                  h.editor->dialogs_shown.end());
    }
};

TEST(DraftAfterKill, AnEditInTheRunningProgramIsOfferedAfterKillMinus9) {
    EditedProgram p;
    ASSERT_NO_FATAL_FAILURE(p.start());
    ASSERT_TRUE(p.child->kill().has_value());
    p.expect_offered();
}

// The session's end (SIGTERM at logout, SIGHUP from a closed terminal) closes the editor without
// a question, status 0, and leaves the unsaved edit as its draft.
TEST(DraftAfterKill, SigtermAndSighupCloseTheProgramAndKeepTheDraft) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        EditedProgram p;
        ASSERT_NO_FATAL_FAILURE(p.start());
        ASSERT_EQ(::kill(p.child->pid(), signal), 0);
        auto ended = p.child->wait_for(20s, 50ms);
        ASSERT_TRUE(ended.has_value());
        ASSERT_TRUE(ended->has_value()) << "the editor is still running";
        EXPECT_EQ((*ended)->signal, 0);
        EXPECT_EQ((*ended)->code, 0);
        EXPECT_TRUE(std::filesystem::exists(*p.draft));
        p.expect_offered();
    }
}

}  // namespace
}  // namespace orvo::ui::shell
