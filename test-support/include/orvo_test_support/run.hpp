#pragma once
// Test helper: runs an outside program (ffmpeg, ffprobe, x264, the built tools) with an argument
// list, never through a shell, and keeps what it printed. A test that needs a pipeline says so
// with run_shell, which hands a fixed script to /bin/sh with the paths as its positional
// parameters.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::test_support {

// Where the program's standard error goes; standard input is always /dev/null.
enum class Stderr : std::uint8_t {
    inherit,  // the test's own standard error
    join,     // into `out`, as 2>&1 would
    discard,  // /dev/null
    capture,  // into `err`
};

struct RunResult {
    int status = -1;  // exit status; -1 when the program could not start or did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error, with Stderr::capture

    bool ok() const { return status == 0; }
    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(out.data()), out.size()};
    }
};

// Runs argv[0], looked up on PATH when it has no slash, with the rest as its arguments. The
// environment is the test's own, with each "NAME=value" of env added or put in place of the
// entry of that name.
RunResult run(const std::vector<std::string>& argv, Stderr stderr_to = Stderr::inherit,
              const std::vector<std::string>& env = {});

// Runs /bin/sh -c script with args as $1, $2, ...: for the few checks that need a pipeline.
RunResult run_shell(const std::string& script, const std::vector<std::string>& args = {},
                    Stderr stderr_to = Stderr::inherit);

// The space-separated words of a fixed option list ("-c:v libx264 -bf 2"), as arguments; no
// quoting of any kind, so a path or a word with a space goes in as its own argument.
std::vector<std::string> words(std::string_view text);

// The "key=value" lines of a program's output (ffprobe's default writer) as a map; a key seen
// again is stored as "key#2", "key#3", ... Lines without '=' are skipped.
std::map<std::string, std::string> key_values(std::string_view text);

// An argument list written out on one line, for failure messages.
std::string command_line(const std::vector<std::string>& argv);

// A path quoted for a shell script.
std::string quoted(const std::string& path);

// Whether a program of that name is found on PATH.
bool have_program(const std::string& name);

}  // namespace orvo::test_support
