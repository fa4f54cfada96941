// The start of a cast against a ScreenCast portal on a private session bus that takes each
// request and never answers it (as one whose back-end has died): the start ends within the
// answer limit, naming the call that got no answer, and a cancel still ends it as a cancel.

#include "orvo_platform/screencast_portal.hpp"

#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvo::platform::portal {
namespace {

using namespace std::chrono_literals;

TEST(ScreenCastPortal, AnUnansweredCallEndsTheStartWithinTheLimitNamingTheCall) {
    auto services = test_support::DesktopServices::start({"silent-screencast"});
    ASSERT_TRUE(services.has_value()) << services.error();
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", services->address());
    auto offer = query_offer();
    ASSERT_TRUE(offer.has_value()) << offer.error().text;
    EXPECT_EQ(offer->source_types, 1u);

    CastRequest request;
    request.answer_limit = 1500ms;
    const std::atomic<bool> never{false};
    const auto began = std::chrono::steady_clock::now();
    auto started = start_cast(request, never);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind, PortalError::Kind::failed);
    EXPECT_EQ(started.error().text, "ScreenCast CreateSession: the portal did not answer within 1.5 s");
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 6s);

    // The user's cancel during the wait is a cancel, not a failure.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    request.answer_limit = 10s;
    auto cancelled = start_cast(request, cancel);
    canceller.join();
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, PortalError::Kind::cancelled) << cancelled.error().text;
}

}  // namespace
}  // namespace orvo::platform::portal
