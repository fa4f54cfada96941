#pragma once
// Test helper: runs an outside tool (ffmpeg, ffprobe, x264) through the shell and keeps what it
// printed. The command lines are fixed texts of the tests with temporary-folder paths in them.

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace plenk::media::testing {

struct ToolRun {
    int exit_code = -1;  // -1 when the tool could not be started or did not exit normally
    std::string output;  // standard output (and standard error where the command joins them)
    bool ok() const { return exit_code == 0; }
};

inline ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, n);
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

// A path quoted for the shell.
inline std::string quoted(const std::string& path) {
    std::string out = "'";
    for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace plenk::media::testing
