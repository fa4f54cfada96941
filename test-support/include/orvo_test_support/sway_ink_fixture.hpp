#pragma once
// The start the live-ink tests on a wlroots desktop share: a headless sway session (it has
// the layer shell the ink overlay needs) and a stand-in folder of input devices that the
// session's user may read, with a pointer and a keyboard (where the draw key is held). Skips
// where the session cannot run (`SwaySession::unavailable()`).

#include "orvo_test_support/input_devices_stand_in.hpp"
#include "orvo_test_support/sway_session.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace orvo::test_support {

class SwayInkTest : public ::testing::Test {
protected:
    static constexpr const char* kPointer = "event2";
    static constexpr const char* kKeyboard = "event3";

    void SetUp() override {
        if (auto missing = SwaySession::unavailable()) GTEST_SKIP() << "no such desktop session: " << *missing;
        auto started = SwaySession::start();
        ASSERT_TRUE(started) << started.error();
        session_.emplace(std::move(*started));
        devices_.add_pointer(kPointer);
        devices_.add_keyboard(kKeyboard);
        devices_.give_to(SwaySession::kSessionUid, SwaySession::kSessionUid, true);
    }
    void TearDown() override { session_.reset(); }

    std::optional<SwaySession> session_;
    InputDevicesStandIn devices_;
};

}  // namespace orvo::test_support
