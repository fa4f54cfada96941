#include "orvo_test_support/node_script.hpp"

#include <gtest/gtest.h>

namespace orvo::test_support {
namespace {

TEST(NodeScript, ArgumentsReachTheScriptAndItsJsonComesBack) {
    const std::vector<std::string> args{"a b", "$HOME", "\"q\"", "ü"};
    std::vector<std::string> with_browser{kChromium};
    with_browser.insert(with_browser.end(), args.begin(), args.end());
    const auto r = run_node_script("echo.js", with_browser);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["args"].get<std::vector<std::string>>(), args);
    // The pinned driver, driving the system's browser.
    EXPECT_EQ((*r)["playwright"], "1.61.1");
    EXPECT_FALSE((*r)["browser"].get<std::string>().empty());
}

TEST(NodeScript, AFailingScriptGivesItsStatusAndStandardError) {
    const auto r = run_node_script("echo.js", {"/nonexistent/browser"});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("status 1"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("/nonexistent/browser"), std::string::npos) << r.error();
    const auto missing = run_node_script("no-such-script.js", {});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("no-such-script.js"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace orvo::test_support
