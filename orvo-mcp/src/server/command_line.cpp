#include "orvo_mcp/server/command_line.hpp"

#include <fmt/format.h>

#include <array>

namespace orvo::mcp {
namespace {

struct Option {
    std::string_view name;   // without the leading dashes
    std::string_view value;  // the value's name in help and messages
    std::string_view help;
    std::optional<std::string> Args::*optional_field;
    std::string Args::*field;
};

constexpr std::string_view kDescription = "Record, edit, preview and export a OrvoPlenk project over MCP stdio";
constexpr std::string_view kUsage = "Usage: orvo-mcp [OPTIONS] --project <PROJECT> --out <OUT>";

const std::array<Option, 3> kOptions{{
    {"project", "PROJECT", "Existing .orvoplenk project, or a new .orvoplenk destination to record on this machine", nullptr,
     &Args::project},
    {"out", "OUT", "Destination MP4 or GIF, atomically replaced on each successful export", nullptr, &Args::out},
    {"assets", "ASSETS", "Optional host-selected directory for importing local images, GIFs and audio",
     &Args::assets, nullptr},
}};

std::string shown(const Option& o) { return fmt::format("--{} <{}>", o.name, o.value); }

ParserExit usage_error(std::string_view what) {
    return ParserExit{2, false, fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", what, kUsage)};
}

const Option* find_option(std::string_view name) {
    for (const Option& o : kOptions) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

}  // namespace

std::string help_text() {
    std::string out = fmt::format("{}\n\n{}\n\nOptions:\n", kDescription, kUsage);
    std::size_t width = std::string_view("-V, --version").size();
    for (const Option& o : kOptions) width = std::max(width, shown(o).size() + 4);
    for (const Option& o : kOptions) out += fmt::format("  {:<{}}  {}\n", "    " + shown(o), width, o.help);
    out += fmt::format("  {:<{}}  {}\n", "-h, --help", width, "Print help");
    out += fmt::format("  {:<{}}  {}\n", "-V, --version", width, "Print version");
    return out;
}

std::string version_text() { return fmt::format("{} {}\n", kProgramName, kProgramVersion); }

std::expected<Args, ParserExit> parse_args(std::span<const std::string_view> args) {
    Args parsed;
    std::array<bool, kOptions.size()> seen{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-h" || arg == "--help") return std::unexpected(ParserExit{0, true, help_text()});
        if (arg == "-V" || arg == "--version") return std::unexpected(ParserExit{0, true, version_text()});
        if (!arg.starts_with("--") || arg == "--") {
            return std::unexpected(usage_error(fmt::format("unexpected argument '{}' found", arg)));
        }
        const std::string_view body = arg.substr(2);
        const std::size_t equals = body.find('=');
        const Option* option = find_option(body.substr(0, equals));
        if (option == nullptr) {
            return std::unexpected(usage_error(fmt::format("unexpected argument '{}' found", arg)));
        }
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) {
            value = body.substr(equals + 1);
        } else if (i + 1 < args.size() && !(args[i + 1].starts_with("-") && args[i + 1] != "-")) {
            value = args[++i];
        }
        if (!value || value->empty()) {
            return std::unexpected(
                usage_error(fmt::format("a value is required for '{}' but none was supplied", shown(*option))));
        }
        const std::size_t index = static_cast<std::size_t>(option - kOptions.data());
        if (seen[index]) {
            return std::unexpected(
                usage_error(fmt::format("the argument '{}' cannot be used multiple times", shown(*option))));
        }
        seen[index] = true;
        if (option->field != nullptr) {
            parsed.*(option->field) = std::string(*value);
        } else {
            parsed.*(option->optional_field) = std::string(*value);
        }
    }
    std::string missing;
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (!seen[k] && kOptions[k].field != nullptr) missing += "\n  " + shown(kOptions[k]);
    }
    if (!missing.empty()) {
        return std::unexpected(usage_error("the following required arguments were not provided:" + missing));
    }
    return parsed;
}

}  // namespace orvo::mcp
