#pragma once
// Runs the built orvoplenk with given arguments and collects what it printed
// on each stream and its exit status.

#include "orvo_test_support/run.hpp"

#include <string>
#include <vector>

namespace orvo::cli::testing {

using ProgramResult = orvo::test_support::RunResult;

inline ProgramResult run_program(const std::vector<std::string>& args) {
    std::vector<std::string> words{ORVOPLENK_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    return orvo::test_support::run(words, orvo::test_support::Stderr::capture);
}

}  // namespace orvo::cli::testing
