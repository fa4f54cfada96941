// The device permission request through a stand-in for the camera helper,
// and where helper programs are looked for.

#include "orvo_capture/authorize.hpp"
#include "orvo_capture/helper_command.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <signal.h>

namespace orvo::capture::camera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempDir;

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The stand-in camera helper takes the place of the real one for each case.
class StandInCameraHelper : public ::testing::Test {
protected:
    void SetUp() override { set_helper_folder_for_tests(fs::path(ORVO_CAMERA_STAND_IN_FOLDER)); }
    void TearDown() override {
        set_helper_folder_for_tests(std::nullopt);
        Language::activate(Language::Ukrainian);
    }
    std::string note(const char* name) const { return trimmed(notes.read(name)); }
    // Whether the stand-in's process is gone, waited for by us.
    bool reaped() const {
        const pid_t pid = std::stoi(note("pid"));
        return ::kill(pid, 0) != 0 && errno == ESRCH;
    }

    TempDir notes;
    ScopedEnv notes_env{"ORVO_STAND_IN_NOTES", notes.path().string()};
    std::atomic<bool> cancel{false};
};

TEST_F(StandInCameraHelper, NeitherDeviceAskedStartsNoProcess) {
    ScopedEnv mode("ORVO_STAND_IN_AUTHORIZE", "grant");
    EXPECT_TRUE(authorize(false, false, cancel).has_value());
    EXPECT_FALSE(fs::exists(notes / "pid"));
}

TEST_F(StandInCameraHelper, AsksForTheChosenDevicesInOrder) {
    ScopedEnv mode("ORVO_STAND_IN_AUTHORIZE", "grant");
    const std::tuple<bool, bool, std::string> cases[] = {
        {true, false, "--authorize audio"}, {false, true, "--authorize video"}, {true, true, "--authorize audio video"}};
    for (const auto& [microphone, camera, args] : cases) {
        auto granted = authorize(microphone, camera, cancel);
        ASSERT_TRUE(granted.has_value()) << granted.error().to_string();
        EXPECT_EQ(note("args"), args);
        EXPECT_TRUE(reaped());
    }
}

TEST_F(StandInCameraHelper, ARefusingHelperGivesItsErrorOutputUntrimmed) {
    ScopedEnv mode("ORVO_STAND_IN_AUTHORIZE", "refuse");
    auto refused = authorize(true, false, cancel);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "  access refused by the stand-in\n\n");
}

TEST_F(StandInCameraHelper, CancelAndTheTimeLimitEndTheRequestAndReapTheHelper) {
    ScopedEnv mode("ORVO_STAND_IN_AUTHORIZE", "wait");
    std::thread canceler([this] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    auto canceled = authorize(true, true, cancel);
    canceler.join();
    ASSERT_FALSE(canceled.has_value());
    EXPECT_EQ(canceled.error().to_string(), "Запит доступу до пристроїв завершено");
    EXPECT_TRUE(reaped());

    cancel = false;
    Language::activate(Language::English);
    auto timed_out = authorize(false, true, cancel, 400ms);
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().to_string(), "Device permission request ended");
    EXPECT_TRUE(reaped());
}

TEST_F(StandInCameraHelper, TheHelperAlwaysGetsTheCurrentLanguageWhateverOursSays) {
    ScopedEnv mode("ORVO_STAND_IN_AUTHORIZE", "grant");
    ScopedEnv ours("ORVOPLENK_LANGUAGE", "de");
    ASSERT_TRUE(authorize(true, false, cancel).has_value());
    EXPECT_EQ(note("language"), "uk");
    Language::activate(Language::English);
    ASSERT_TRUE(authorize(true, false, cancel).has_value());
    EXPECT_EQ(note("language"), "en");
}

TEST(HelperPath, OnlyAProgramInAFolderOfContentsFindsTheBundlesHelpers) {
    const fs::path built(ORVO_BUILT_HELPER_FOLDER);
    const std::pair<fs::path, fs::path> cases[] = {
        {"/Apps/OrvoPlenk.app/Contents/MacOS/orvo-ui", "/Apps/OrvoPlenk.app/Contents/Helpers/orvo-ink"},
        {"/x/Contents/bin/orvoplenk", "/x/Contents/Helpers/orvo-ink"},
        {"/x/Contents/a/b/orvoplenk", built / "orvo-ink"},  // Contents further up does not count
        {"/x/Contents/orvoplenk", built / "orvo-ink"},
        {"/usr/bin/orvoplenk", built / "orvo-ink"},
    };
    for (const auto& [exe, helper] : cases) EXPECT_EQ(helper_path(exe, "orvo-ink"), helper) << exe;
}

}  // namespace
}  // namespace orvo::capture::camera
