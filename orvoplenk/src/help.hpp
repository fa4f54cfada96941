#pragma once
// The texts the parser prints: help pages, usage lines and error reports.

#include "grammar.hpp"

#include <string>
#include <string_view>

namespace orvo::cli::help {

// How an argument is written in usage lines and messages: "--out <FILE>",
// "<PROJECT>", "<PROJECTS>...", "--click-ripples[=<CLICK_RIPPLES>]".
std::string display(const grammar::Arg& arg);

// "Usage: orvoplenk ..." for the root (nullptr) or a subcommand.
std::string usage(const grammar::Subcommand* sub);

std::string root_help();
std::string subcommand_help(const grammar::Subcommand& sub);

// "error: <message>", the usage line and where to find more, for the root
// (nullptr) or a subcommand.
std::string error_report(const grammar::Subcommand* sub, std::string_view message);

// Text fit for a message: ill-formed UTF-8 bytes become U+FFFD.
std::string printable(std::string_view bytes);

}  // namespace orvo::cli::help
