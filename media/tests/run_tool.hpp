#pragma once
// Test helper: runs an outside tool (ffmpeg, ffprobe, x264) from a fixed command line of a test
// (through the shared helper's run_shell) and keeps what it printed.

#include "orvo_test_support/run.hpp"

#include <string>
#include <utility>

namespace plenk::media::testing {

struct ToolRun {
    int exit_code = -1;  // -1 when the tool could not be started or did not exit normally
    std::string output;  // standard output (and standard error where the command joins them)
    bool ok() const { return exit_code == 0; }
};

inline ToolRun run_tool(const std::string& command) {
    orvo::test_support::RunResult r = orvo::test_support::run_shell(command);
    return ToolRun{r.status, std::move(r.out)};
}

using orvo::test_support::quoted;

}  // namespace plenk::media::testing
