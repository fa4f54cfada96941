#pragma once
// Runs a shell command and gives its standard output and exit status.

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace orvo::core::testing {

struct CommandResult {
    int status = -1;
    std::string out;
};

inline CommandResult run_command(const std::string& command) {
    CommandResult r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int raw = ::pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

}  // namespace orvo::core::testing
