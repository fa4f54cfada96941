#pragma once
// The declared grammar of orvoplenk: its subcommands and, for each, the
// arguments in the order of their help listing (positionals in position order).

#include <cstdint>
#include <span>
#include <string_view>

namespace orvo::cli::grammar {

enum class Kind {
    path,      // taken verbatim
    text,      // valid UTF-8
    choice,    // one of the listed words
    flag,      // a switch without value
    boolean,   // "true" or "false"
    integer,   // decimal, from min to max
    socket,    // an IP socket address
};

struct Arg {
    std::string_view field{};        // the record field it fills
    std::string_view long_name{};    // empty for a positional
    std::string_view value_name{};   // empty for a switch
    Kind kind = Kind::path;
    bool required = false;
    bool many = false;               // repeatable option or positional list
    std::size_t min_count = 1;       // fewest values of a required positional list
    bool value_optional = false;     // the bare switch means default_value; a value needs '='
    std::string_view default_value{};  // shown in the help and used when absent
    std::span<const std::string_view> choices{};
    std::uint64_t min = 0, max = 0;  // integer range
    bool hexadecimal = false;        // an integer may also be written 0x… (window ids as X tools print them)
    bool negative_values = false;    // "-" and digits after the switch is its value (out of range), not a switch
    std::string_view help{};

    bool positional() const { return long_name.empty(); }
};

struct Subcommand {
    std::string_view name{};
    std::string_view about{};
    std::span<const Arg> args{};
};

inline constexpr std::string_view kAbout = "Local-first screen recording editor";

// The eight subcommands in the order of the help listing.
std::span<const Subcommand> subcommands();

const Subcommand* find_subcommand(std::string_view name);

}  // namespace orvo::cli::grammar
