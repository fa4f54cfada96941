#include "help.hpp"

#include "orvo_cli/parser.hpp"
#include "orvo_core/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace orvo::cli::help {
namespace {

using grammar::Arg;
using grammar::Kind;
using grammar::Subcommand;

// One row of a help listing: the left column and its description.
using Row = std::pair<std::string, std::string>;

void append_rows(std::string& out, std::string_view heading, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    std::size_t width = 0;
    for (const Row& r : rows) width = std::max(width, r.first.size());
    out += fmt::format("\n{}:\n", heading);
    for (const Row& r : rows) {
        if (r.second.empty()) {
            out += fmt::format("  {}\n", r.first);
        } else {
            out += fmt::format("  {:<{}}  {}\n", r.first, width, r.second);
        }
    }
}

std::string join(std::span<const std::string_view> words) {
    std::string s;
    for (std::string_view w : words) {
        if (!s.empty()) s += ", ";
        s += w;
    }
    return s;
}

std::string description(const Arg& arg) {
    std::string d(arg.help);
    auto add = [&d](const std::string& note) {
        if (!d.empty()) d += ' ';
        d += note;
    };
    if (!arg.default_value.empty()) add(fmt::format("[default: {}]", arg.default_value));
    if (!arg.choices.empty()) add(fmt::format("[possible values: {}]", join(arg.choices)));
    return d;
}

bool has_optional_option(const Subcommand& sub) {
    return std::any_of(sub.args.begin(), sub.args.end(),
                       [](const Arg& a) { return !a.positional() && !a.required; });
}

constexpr std::string_view kHelpSubcommand = "Print this help or the help of the given subcommand";

}  // namespace

std::string display(const Arg& arg) {
    if (arg.positional()) {
        return arg.many ? fmt::format("<{}>...", arg.value_name) : fmt::format("<{}>", arg.value_name);
    }
    if (arg.kind == Kind::flag) return fmt::format("--{}", arg.long_name);
    if (arg.value_optional) return fmt::format("--{}[=<{}>]", arg.long_name, arg.value_name);
    return fmt::format("--{} <{}>", arg.long_name, arg.value_name);
}

std::string usage(const Subcommand* sub) {
    if (sub == nullptr) return fmt::format("Usage: {} <COMMAND>", kProgramName);
    std::string u = fmt::format("Usage: {} {}", kProgramName, sub->name);
    if (has_optional_option(*sub)) u += " [OPTIONS]";
    for (const Arg& a : sub->args) {
        if (!a.positional() && a.required) {
            u += ' ';
            u += display(a);
        }
    }
    for (const Arg& a : sub->args) {
        if (a.positional()) {
            u += ' ';
            u += display(a);
        }
    }
    return u;
}

std::string root_help() {
    std::string out = fmt::format("{}\n\n{}\n", grammar::kAbout, usage(nullptr));
    std::vector<Row> commands;
    for (const Subcommand& s : grammar::subcommands()) commands.emplace_back(std::string(s.name), std::string(s.about));
    commands.emplace_back("help", std::string(kHelpSubcommand));
    append_rows(out, "Commands", commands);
    append_rows(out, "Options", {{"-h, --help", "Print help"}, {"-V, --version", "Print version"}});
    return out;
}

std::string subcommand_help(const Subcommand& sub) {
    std::string out = fmt::format("{}\n\n{}\n", sub.about, usage(&sub));
    std::vector<Row> positionals, options;
    for (const Arg& a : sub.args) {
        if (a.positional()) {
            positionals.emplace_back(display(a), description(a));
        } else {
            options.emplace_back("    " + display(a), description(a));
        }
    }
    options.emplace_back("-h, --help", "Print help");
    append_rows(out, "Arguments", positionals);
    append_rows(out, "Options", options);
    return out;
}

std::string error_report(const Subcommand* sub, std::string_view message) {
    const std::string help_call =
        sub == nullptr ? fmt::format("{} --help", kProgramName) : fmt::format("{} {} --help", kProgramName, sub->name);
    return fmt::format("error: {}\n\n{}\n\nFor more information, try '{}'.\n", message, usage(sub), help_call);
}

std::string printable(std::string_view bytes) {
    std::string s;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = core::utf8::sequence_length(bytes, at);
        if (n == 0) {
            s += "\xEF\xBF\xBD";
            ++at;
        } else {
            s.append(bytes.substr(at, n));
            at += n;
        }
    }
    return s;
}

}  // namespace orvo::cli::help
