#pragma once
// Runs a fixed shell command line of a test (through the shared helper's run_shell) and gives
// its standard output and exit status.

#include "orvo_test_support/run.hpp"

#include <string>

namespace orvo::core::testing {

using CommandResult = orvo::test_support::RunResult;

inline CommandResult run_command(const std::string& command) { return orvo::test_support::run_shell(command); }

}  // namespace orvo::core::testing
