// The device permission request through a stand-in for the camera helper.

#include "orvo_capture/authorize.hpp"

#include "stand_in_helper.hpp"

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

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The stand-in orvo-camera notes its process id, arguments and language in
// the test's folder, then does what the case's body says.
class StandInCameraHelper : public orvo::capture::testing::StandInHelperFolder {
protected:
    void TearDown() override {
        StandInHelperFolder::TearDown();
        Language::activate(Language::Ukrainian);
    }
    void stand_in(const std::string& body) {
        script("echo $$ > \"$D/pid\"\necho \"$*\" > \"$D/args\"\necho \"$ORVOPLENK_LANGUAGE\" > \"$D/language\"\n" + body);
    }
    std::string note(const char* name) const { return trimmed(dir.read(name)); }
    // Whether the stand-in's process is gone, waited for by us.
    bool reaped() const {
        const pid_t pid = std::stoi(note("pid"));
        return ::kill(pid, 0) != 0 && errno == ESRCH;
    }

    std::atomic<bool> cancel{false};
};

TEST_F(StandInCameraHelper, NeitherDeviceAskedStartsNoProcess) {
    stand_in("exit 0");
    EXPECT_TRUE(authorize(false, false, cancel).has_value());
    EXPECT_FALSE(fs::exists(dir / "pid"));
}

TEST_F(StandInCameraHelper, AsksForTheChosenDevicesInOrder) {
    stand_in("exit 0");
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
    stand_in("printf '  access refused by the stand-in\\n\\n' >&2\nexit 1");
    auto refused = authorize(true, false, cancel);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "  access refused by the stand-in\n\n");
}

TEST_F(StandInCameraHelper, CancelAndTheTimeLimitEndTheRequestAndReapTheHelper) {
    stand_in("exec sleep 3600");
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
    stand_in("exit 0");
    ScopedEnv ours("ORVOPLENK_LANGUAGE", "de");
    ASSERT_TRUE(authorize(true, false, cancel).has_value());
    EXPECT_EQ(note("language"), "uk");
    Language::activate(Language::English);
    ASSERT_TRUE(authorize(true, false, cancel).has_value());
    EXPECT_EQ(note("language"), "en");
}

}  // namespace
}  // namespace orvo::capture::camera
