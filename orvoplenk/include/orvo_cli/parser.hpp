#pragma once
// The command-line parser of orvoplenk. It never prints: a refused command
// line, a help request or the version request comes back as the text to
// print, the stream to print it on and the exit status.

#include "orvo_cli/command.hpp"
#include "orvo_version/version.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orvo::cli {

inline constexpr std::string_view kProgramName = "orvoplenk";
inline constexpr std::string_view kVersion = kReleaseVersion;

struct ParserExit {
    enum class Stream { out, err };

    Stream stream = Stream::err;
    int status = 2;
    std::string text;  // ends with a line break
};

// The process arguments without the program name.
std::expected<Cli, ParserExit> parse_command_line(std::span<const std::string_view> args);

}  // namespace orvo::cli
