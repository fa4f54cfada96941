#pragma once
// One PulseAudio server for a whole test program: started before its first
// case and stopped after its last. For test programs only (it is a
// GoogleTest environment).

#include "orvo_test_support/pulse_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace orvo::test_support {

class SharedPulseServer : public ::testing::Environment {
public:
    // `slot` points at the running server between the two.
    explicit SharedPulseServer(PulseServer*& slot) : slot_(&slot) {}

    void SetUp() override {
        auto started = PulseServer::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        server_.emplace(std::move(*started));
        *slot_ = &*server_;
    }
    void TearDown() override {
        *slot_ = nullptr;
        server_.reset();
    }

private:
    PulseServer** slot_;
    std::optional<PulseServer> server_;
};

}  // namespace orvo::test_support
