#pragma once
// The command line of orvo-mcp: three long options, each with one path value
// given as "--opt V" or "--opt=V", and the help and version switches.

#include "orvo_version/version.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvo::mcp {

inline constexpr std::string_view kProgramName = "orvo-mcp";
inline constexpr std::string_view kProgramVersion = kReleaseVersion;

// The values as the operating system gave them, byte for byte.
struct Args {
    std::string project;
    std::string out;
    std::optional<std::string> assets;

    friend bool operator==(const Args&, const Args&) = default;
};

// The parser ends the program: help or version on standard output with
// status 0, or a usage error on standard error with status 2.
struct ParserExit {
    int status = 0;
    bool to_stdout = false;
    std::string text;

    friend bool operator==(const ParserExit&, const ParserExit&) = default;
};

// Parses the arguments after the program name.
std::expected<Args, ParserExit> parse_args(std::span<const std::string_view> args);

std::string help_text();
std::string version_text();

}  // namespace orvo::mcp
