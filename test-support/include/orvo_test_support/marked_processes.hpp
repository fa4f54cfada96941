#pragma once
// Finding the programs a program under test started, however deep: the test puts an entry of
// its own in the started program's environment, which every program it runs inherits.

#include <string>
#include <vector>

#include <sys/types.h>

namespace orvo::test_support {

// Whether the process's command line has a word that ends with "/" and `name`.
bool runs(pid_t pid, const std::string& name);

// The processes other than `except` that run with `entry` ("NAME=value") in their environment
// (one that has ended has none to read).
std::vector<pid_t> running_with(const std::string& entry, pid_t except);

}  // namespace orvo::test_support
