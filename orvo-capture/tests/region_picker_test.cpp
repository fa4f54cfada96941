// The region picker client through a stand-in picker, English active.

#include "orvo_capture/helper_command.hpp"
#include "orvo_capture/region_picker.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvo::capture::region_picker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempDir;

class StandInRegionPicker : public ::testing::Test {
protected:
    void SetUp() override {
        camera::set_helper_folder_for_tests(fs::path(ORVO_REGION_STAND_IN_FOLDER));
        Language::activate(Language::English);
    }
    void TearDown() override {
        camera::set_helper_folder_for_tests(std::nullopt);
        Language::activate(Language::Ukrainian);
    }
    // The first outcome that is not pending.
    std::expected<PollOutcome, Error> outcome(RegionPicker& picker) {
        for (int i = 0; i < 500; ++i) {
            auto polled = picker.poll();
            if (!polled || polled->kind != PollOutcome::Kind::pending) return polled;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the stand-in never ended";
        return PollOutcome{};
    }

    TempDir notes;
    ScopedEnv notes_env{"ORVO_STAND_IN_NOTES", notes.path().string()};
};

constexpr std::string_view kChanged = "The displays have changed. Refresh the sources.";
constexpr std::string_view kFailed = "Couldn’t open the on-screen region picker.";

TEST_F(StandInRegionPicker, AnswersAndStatuses) {
    struct Case {
        const char* answer;
        const char* status;
        std::optional<PollOutcome> outcome;
        std::string_view error;
    };
    const std::string long_answer = "[" + std::string(130, '1') + "]\\n";
    const Case cases[] = {
        {"[0,0,1920,1080]\\n", "0", PollOutcome{PollOutcome::Kind::picked, {0, 0, 1920, 1080}}, ""},
        {"[12,40,800,600]", "0", PollOutcome{PollOutcome::Kind::picked, {12, 40, 800, 600}}, ""},
        {"[10,10,1,500]\\n", "0", std::nullopt, kChanged},
        {"[1000,0,1000,100]\\n", "0", std::nullopt, kChanged},
        {"[0,1079,10,2]\\n", "0", std::nullopt, kChanged},
        {"", "0", PollOutcome{PollOutcome::Kind::cancelled, {}}, ""},
        {"", "2", std::nullopt, kChanged},
        {"[0,0,10,10]\\n", "1", std::nullopt, kFailed},
        {"", "3", std::nullopt, kFailed},
        {long_answer.c_str(), "0", std::nullopt, kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " / " + c.status);
        ScopedEnv answer("ORVO_STAND_IN_ANSWER", c.answer);
        ScopedEnv status("ORVO_STAND_IN_STATUS", c.status);
        auto picker = RegionPicker::open(7, 1920, 1080);
        ASSERT_TRUE(picker.has_value());
        auto got = outcome(*picker);
        if (c.outcome) {
            ASSERT_TRUE(got.has_value()) << got.error().to_string();
            EXPECT_EQ(*got, *c.outcome);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().to_string(), c.error);
        }
        // A poll after a pick or a cancel is a cancel; after a failure, the same failure.
        auto again = picker->poll();
        if (c.outcome) {
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(again->kind, PollOutcome::Kind::cancelled);
        } else if (std::string_view(c.status) != "0") {
            ASSERT_FALSE(again.has_value());
            EXPECT_EQ(again.error().to_string(), c.error);
        }
    }
}

TEST_F(StandInRegionPicker, AnswersThatAreNotFourNumbers) {
    for (const char* answer : {"[1,2,3]\\n", "{\"x\":1}\\n", "[1,2,3,-4]\\n", "[1,2,3,4.5]\\n", "yes\\n"}) {
        ScopedEnv a("ORVO_STAND_IN_ANSWER", answer);
        ScopedEnv s("ORVO_STAND_IN_STATUS", "0");
        auto picker = RegionPicker::open(7, 1920, 1080);
        ASSERT_TRUE(picker.has_value());
        auto got = outcome(*picker);
        ASSERT_FALSE(got.has_value()) << answer;
        EXPECT_NE(got.error().to_string(), kChanged);
        EXPECT_NE(got.error().to_string(), kFailed);
    }
}

TEST_F(StandInRegionPicker, TheCommandLineHasThreeOrSevenNumbers) {
    ScopedEnv a("ORVO_STAND_IN_ANSWER", "");
    ScopedEnv s("ORVO_STAND_IN_STATUS", "0");
    {
        auto picker = RegionPicker::open(4294967295u, 1920, 1080);
        ASSERT_TRUE(picker.has_value());
        (void)outcome(*picker);
        EXPECT_EQ(notes.read("args"), "4294967295 1920 1080\n");
    }
    auto picker = RegionPicker::open(9, 2560, 1440, Region{10, 20, 300, 400});
    ASSERT_TRUE(picker.has_value());
    (void)outcome(*picker);
    EXPECT_EQ(notes.read("args"), "9 2560 1440 10 20 300 400\n");
}

TEST(RegionAnswer, ChecksAgainstTheDisplay) {
    EXPECT_EQ(read_answer("[0,0,1920,1080]\n", 1920, 1080).value().region, (Region{0, 0, 1920, 1080}));
    EXPECT_FALSE(read_answer("[0,0,1921,1080]\n", 1920, 1080).has_value());
    EXPECT_FALSE(read_answer("[4294967295,0,2,2]", 4294967295u, 10).has_value());  // x + width overflows
    EXPECT_EQ(read_answer("", 10, 10).value().kind, PollOutcome::Kind::cancelled);
}

}  // namespace
}  // namespace orvo::capture::region_picker
