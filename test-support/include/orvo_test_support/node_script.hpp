#pragma once
// Test helper: runs one of the node scripts of test-support/node/ as `node SCRIPT ARGS...`,
// with the project's pinned npm packages (third_party/npm, installed by scripts/setup) and the
// scripts of test-support/node/ (browser_check: chromium started, closed and the result printed)
// resolvable by require, and reads the one JSON document the script prints on its standard
// output. Browser checks drive Debian's chromium through playwright-core this way.

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::test_support {

// The script's JSON result; on a failed start, a non-zero exit or output that is not one JSON
// document, a text with the command line, the exit status and what the script printed.
std::expected<nlohmann::json, std::string> run_node_script(std::string_view script,
                                                           const std::vector<std::string>& args);

// The browser the scripts drive.
inline constexpr const char* kChromium = "/usr/bin/chromium";

}  // namespace orvo::test_support
