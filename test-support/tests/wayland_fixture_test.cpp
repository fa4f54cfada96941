#include "orvo_test_support/wayland_fixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/wait.h>

namespace orvo::test_support {
namespace {

// The session's portal answers its own user with GNOME's source types and cursor modes,
// the pointer moves, and when the fixture ends every process it started has ended too
// and its folder is gone.
TEST(GnomeSessionFixture, ThePortalAnswersTheSessionUserAndEverythingStopsWithTheFixture) {
    std::vector<pid_t> pids;
    std::filesystem::path home;
    {
        auto session = GnomeSession::start();
        ASSERT_TRUE(session) << session.error();
        pids = session->pids();
        home = session->home();
        ASSERT_GE(pids.size(), 7u);
        auto gdbus = platform::find_program("gdbus", platform::path_folders("/usr/bin:/bin"));
        ASSERT_TRUE(gdbus);
        for (auto [property, expected] : {std::pair{"AvailableSourceTypes", "uint32 3"},  // monitor | window
                                          std::pair{"AvailableCursorModes", "uint32 7"}}) {  // hidden | embedded | metadata
            auto answer = session->screencast_property(property);
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_NE(answer->find(expected), std::string::npos) << property << ": " << *answer;
        }
        // The portal refuses root: a caller must be the session's user.
        auto as_root = platform::run_collecting({*gdbus,
                                                 {"call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                                                  "--object-path", "/org/freedesktop/portal/desktop", "--method",
                                                  "org.freedesktop.portal.ScreenCast.CreateSession", "{}"},
                                                 platform::Stdio::null(), {}, {}, session->environment()});
        ASSERT_TRUE(as_root);
        EXPECT_FALSE(as_root->status.success()) << as_root->out;
        EXPECT_TRUE(session->move_pointer(400, 300)) << "mutter's virtual pointer";
        EXPECT_TRUE(session->click(10, 10));
        EXPECT_TRUE(session->open_text_window("fixture-text", "known text: The quick brown fox 1234567890"));
        EXPECT_EQ(session->dialogs_opened(), 0u);
    }
    for (pid_t pid : pids) EXPECT_NE(::kill(pid, 0), 0) << "process " << pid << " outlived the fixture";
    EXPECT_FALSE(std::filesystem::exists(home));
}

}  // namespace
}  // namespace orvo::test_support
