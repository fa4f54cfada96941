#pragma once
// One X server for a whole test program: started before its first case and
// stopped after its last, failed cases included. For test programs only (it
// is a GoogleTest environment).

#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

namespace orvo::test_support {

class SharedX11Server : public ::testing::Environment {
public:
    // `slot` points at the running server between the two; `after_start` runs
    // once the server is up (a first look that must precede every window).
    SharedX11Server(X11Server::Options options, X11Server*& slot, std::function<void()> after_start = {})
        : options_(options), slot_(&slot), after_start_(std::move(after_start)) {}

    void SetUp() override {
        auto started = X11Server::start(options_);
        ASSERT_TRUE(started.has_value()) << started.error();
        server_.emplace(std::move(*started));
        *slot_ = &*server_;
        if (after_start_) after_start_();
    }
    void TearDown() override {
        *slot_ = nullptr;
        server_.reset();
    }

private:
    X11Server::Options options_;
    X11Server** slot_;
    std::function<void()> after_start_;
    std::optional<X11Server> server_;
};

}  // namespace orvo::test_support
