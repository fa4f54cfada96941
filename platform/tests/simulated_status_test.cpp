// The simulated statuses a test selects by name in ORVO_SIMULATED_STATUS.

#include "orvo_platform/simulated_status.hpp"

#include "orvo_test_support/scoped_env.hpp"

#include <gtest/gtest.h>

namespace orvo::platform::simulated {
namespace {

TEST(SimulatedStatus, OnlyAWholeNameOfTheCommaSeparatedListIsSelected) {
    const std::tuple<const char*, std::string_view, bool> cases[] = {
        {nullptr, kInputTapFails, false},
        {"", kInputTapFails, false},
        {"input_tap_fails", kInputTapFails, true},
        {"input_monitoring_not_granted,input_tap_fails", kInputTapFails, true},
        {"input_monitoring_not_granted,input_tap_fails", kInputMonitoringNotGranted, true},
        {"input_tap_fail", kInputTapFails, false},
        {"input_tap_fails_now", kInputTapFails, false},
        {" input_tap_fails", kInputTapFails, false},
        {",,input_tap_fails,", kInputTapFails, true},
    };
    for (const auto& [value, name, selected_now] : cases) {
        test_support::ScopedEnv env(kVariable, value);
        EXPECT_EQ(selected(name), selected_now) << (value ? value : "(unset)") << " / " << name;
    }
}

}  // namespace
}  // namespace orvo::platform::simulated
