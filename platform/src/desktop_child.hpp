#pragma once
// Running one outside desktop program found on PATH, with a pipe to its
// standard input or from its standard output.

#include "orvo_platform/process.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::platform::desktop {

struct Finished {
    ExitStatus status;
    std::string out;
};

// The program's absolute path on this process's PATH, or the error text.
std::expected<std::filesystem::path, std::string> locate(std::string_view name);

// Runs the program with these arguments, its standard input fed from `in`,
// its standard output kept when asked (else /dev/null, as for a program
// that leaves a process of its own behind holding the stream); standard
// error goes to /dev/null.
enum class Output : std::uint8_t { discard, keep };
std::expected<Finished, std::string> run_piped(std::string_view name, const std::vector<std::string>& args,
                                               std::span<const std::uint8_t> in, Output output);

}  // namespace orvo::platform::desktop
