#include "orvo_cli/parser.hpp"

#include "grammar.hpp"
#include "help.hpp"
#include "orvo_core/utf8.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

namespace orvo::cli {
namespace {

using grammar::Arg;
using grammar::Kind;
using grammar::Subcommand;

using Value = std::variant<std::string, std::uint64_t, bool, SocketAddress>;

ParserExit refuse(const Subcommand* sub, std::string_view message) {
    return ParserExit{ParserExit::Stream::err, 2, help::error_report(sub, message)};
}

ParserExit print(std::string text) { return ParserExit{ParserExit::Stream::out, 0, std::move(text)}; }

bool is_help_switch(std::string_view word) { return word == "-h" || word == "--help"; }

// A word that reads as a switch rather than as a value ("-" alone is a value).
bool looks_like_switch(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// "-" and decimal digits: a whole number below zero, a value rather than a switch.
bool negative_number(std::string_view word) {
    return word.size() > 1 && word.front() == '-' && word.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

std::optional<std::uint64_t> parse_decimal(std::string_view word) {
    if (word.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

bool all_digits(std::string_view word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// "0x" or "0X" and hexadecimal digits, as xwininfo and wmctrl print window ids.
std::optional<std::uint64_t> parse_hexadecimal(std::string_view word) {
    if (word.size() < 3 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : word.substr(2)) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || n > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
        n = n * 16 + static_cast<std::uint64_t>(digit);
    }
    return n;
}

std::string list_words(std::span<const std::string_view> words) {
    std::string s;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) s += i + 1 == words.size() ? " or " : ", ";
        s += words[i];
    }
    return s;
}

// The value of one word for arg, or why the word is refused.
std::expected<Value, std::string> convert(const Arg& arg, std::string_view word) {
    switch (arg.kind) {
        case Kind::path:
            return std::string(word);
        case Kind::flag:
            return true;
        case Kind::text:
            if (!core::utf8::is_valid(word)) return std::unexpected(std::string("the value is not valid UTF-8"));
            return std::string(word);
        case Kind::choice:
        case Kind::boolean:
            for (std::string_view c : arg.choices) {
                if (c == word) {
                    if (arg.kind == Kind::boolean) return word == "true";
                    return std::string(word);
                }
            }
            return std::unexpected(fmt::format("expected {}", list_words(arg.choices)));
        case Kind::integer: {
            const auto hex = arg.hexadecimal ? parse_hexadecimal(word) : std::nullopt;
            const auto n = hex ? hex : parse_decimal(word);
            if (n && *n >= arg.min && *n <= arg.max) return *n;
            const std::string range = fmt::format("a whole number from {} to {}", arg.min, arg.max);
            const bool hex_digits = arg.hexadecimal && word.size() > 2 && word[0] == '0' &&
                                    (word[1] == 'x' || word[1] == 'X') &&
                                    word.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos;
            if (!n && !all_digits(word) && !hex_digits && !negative_number(word))
                return std::unexpected(fmt::format("expected {} in decimal digits{}", range,
                                                   arg.hexadecimal ? " or as 0x and hexadecimal digits" : ""));
            return std::unexpected(fmt::format("expected {}", range));
        }
        case Kind::socket:
            if (auto address = parse_socket_address(word)) return *address;
            return std::unexpected(
                std::string("expected an IP address and port, such as 127.0.0.1:8080 or [::1]:8080"));
    }
    std::abort();
}

// The values given for each argument of a subcommand, in the order of its
// declaration, with defaults filled in.
class Fields {
public:
    Fields(const Subcommand& sub, std::vector<std::vector<Value>> values) : sub_(sub), values_(std::move(values)) {}

    const std::vector<Value>& all(std::string_view field) const {
        for (std::size_t i = 0; i < sub_.args.size(); ++i) {
            if (sub_.args[i].field == field) return values_[i];
        }
        std::abort();  // every builder names only declared fields
    }
    std::string text(std::string_view field) const { return std::get<std::string>(all(field).front()); }
    std::optional<std::string> maybe_text(std::string_view field) const {
        const auto& v = all(field);
        if (v.empty()) return std::nullopt;
        return std::get<std::string>(v.front());
    }
    std::vector<std::string> texts(std::string_view field) const {
        std::vector<std::string> out;
        for (const Value& v : all(field)) out.push_back(std::get<std::string>(v));
        return out;
    }
    bool flag(std::string_view field) const {
        const auto& v = all(field);
        return !v.empty() && std::get<bool>(v.front());
    }
    template <class T>
    std::optional<T> maybe_number(std::string_view field) const {
        const auto& v = all(field);
        if (v.empty()) return std::nullopt;
        return static_cast<T>(std::get<std::uint64_t>(v.front()));  // the grammar bounds it to T
    }
    template <class T>
    T number(std::string_view field) const {
        return *maybe_number<T>(field);
    }
    SocketAddress socket(std::string_view field) const { return std::get<SocketAddress>(all(field).front()); }

private:
    const Subcommand& sub_;
    std::vector<std::vector<Value>> values_;
};

Command build(std::string_view name, const Fields& f) {
    if (name == "record") {
        return Record{.out = f.text("out"),
                      .duration = f.maybe_number<std::uint64_t>("duration"),
                      .window_id = f.maybe_number<std::uint32_t>("window_id"),
                      .system_audio = f.flag("system_audio"),
                      .microphone = f.flag("microphone"),
                      .camera = f.flag("camera"),
                      .live_ink = f.flag("live_ink"),
                      .click_sounds = f.flag("click_sounds"),
                      .typing_zoom = f.flag("typing_zoom"),
                      .click_ripples = f.flag("click_ripples"),
                      .quality = f.text("quality")};
    }
    if (name == "stitch") return Stitch{.projects = f.texts("projects"), .out = f.text("out")};
    if (name == "import") return Import{.video = f.text("video"), .out = f.text("out")};
    if (name == "captions") {
        return Captions{.project = f.text("project"),
                        .out = f.text("out"),
                        .transcribe = f.flag("transcribe"),
                        .model = f.maybe_text("model"),
                        .track = f.number<std::size_t>("track"),
                        .language = f.text("language")};
    }
    if (name == "guide") return Guide{.project = f.text("project"), .out = f.text("out"), .language = f.text("language")};
    if (name == "review") {
        return Review{.project = f.text("project"),
                      .out = f.text("out"),
                      .language = f.text("language"),
                      .link = f.texts("link"),
                      .feedback = f.flag("feedback"),
                      .long_edge = f.maybe_number<std::uint32_t>("long_edge")};
    }
    if (name == "serve-review") {
        return ServeReview{.folder = f.text("folder"),
                           .listen = f.socket("listen"),
                           .public_origin = f.maybe_text("public_origin")};
    }
    if (name == "render") {
        return Render{.project = f.text("project"),
                      .out = f.text("out"),
                      .long_edge = f.maybe_number<std::uint32_t>("long_edge"),
                      .fps = f.maybe_number<std::uint8_t>("fps"),
                      .qp = f.maybe_number<std::uint8_t>("qp")};
    }
    std::abort();  // every declared subcommand has a builder
}

std::expected<Cli, ParserExit> parse_subcommand(const Subcommand& sub, std::span<const std::string_view> words) {
    const auto args = sub.args;
    std::vector<std::vector<Value>> values(args.size());
    std::vector<std::size_t> positionals;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].positional()) positionals.push_back(i);
    }
    std::size_t next_positional = 0;
    bool only_positionals = false;

    auto take = [&](std::size_t index, std::string_view word) -> std::expected<void, ParserExit> {
        auto value = convert(args[index], word);
        if (!value) {
            return std::unexpected(refuse(&sub, fmt::format("invalid value '{}' for '{}': {}", help::printable(word),
                                                            help::display(args[index]), value.error())));
        }
        values[index].push_back(std::move(*value));
        return {};
    };

    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string_view word = words[w];
        if (!only_positionals) {
            if (word == "--") {
                only_positionals = true;
                continue;
            }
            if (is_help_switch(word)) return std::unexpected(print(help::subcommand_help(sub)));
            if (word.starts_with("--")) {
                const std::size_t eq = word.find('=');
                const std::string_view name = word.substr(2, eq == std::string_view::npos ? word.npos : eq - 2);
                std::optional<std::string_view> attached;
                if (eq != std::string_view::npos) attached = word.substr(eq + 1);
                std::size_t index = args.size();
                for (std::size_t i = 0; i < args.size(); ++i) {
                    if (!args[i].positional() && args[i].long_name == name) index = i;
                }
                if (index == args.size()) {
                    return std::unexpected(
                        refuse(&sub, fmt::format("unexpected argument '{}' found", help::printable(word))));
                }
                const Arg& arg = args[index];
                if (!values[index].empty() && !arg.many) {
                    return std::unexpected(
                        refuse(&sub, fmt::format("the argument '{}' cannot be used more than once", help::display(arg))));
                }
                std::string_view value;
                if (arg.kind == Kind::flag) {
                    if (attached) {
                        return std::unexpected(refuse(&sub, fmt::format("unexpected value '{}' for '{}': it takes no value",
                                                                        help::printable(*attached), help::display(arg))));
                    }
                } else if (attached) {
                    value = *attached;
                } else if (arg.value_optional) {
                    value = arg.default_value;
                } else if (w + 1 < words.size() &&
                           (!looks_like_switch(words[w + 1]) || (arg.negative_values && negative_number(words[w + 1])))) {
                    value = words[++w];
                } else {
                    return std::unexpected(refuse(
                        &sub, fmt::format("a value is required for '{}' but none was supplied", help::display(arg))));
                }
                if (auto r = take(index, value); !r) return std::unexpected(r.error());
                continue;
            }
            if (looks_like_switch(word)) {
                return std::unexpected(refuse(&sub, fmt::format("unexpected argument '{}' found", help::printable(word))));
            }
        }
        if (next_positional == positionals.size()) {
            return std::unexpected(refuse(&sub, fmt::format("unexpected argument '{}' found", help::printable(word))));
        }
        const std::size_t index = positionals[next_positional];
        if (auto r = take(index, word); !r) return std::unexpected(r.error());
        if (!args[index].many) ++next_positional;
    }

    std::string missing;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].required && values[i].empty()) missing += fmt::format("\n  {}", help::display(args[i]));
    }
    if (!missing.empty()) {
        return std::unexpected(refuse(&sub, "the following required arguments were not provided:" + missing));
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (values[i].size() < args[i].min_count && args[i].required) {
            return std::unexpected(refuse(&sub, fmt::format("'{}' needs at least {} values but only {} {} given",
                                                            help::display(args[i]), args[i].min_count, values[i].size(),
                                                            values[i].size() == 1 ? "was" : "were")));
        }
        if (values[i].empty() && !args[i].default_value.empty()) {
            auto fallback = convert(args[i], args[i].default_value);
            if (!fallback) std::abort();  // the declared defaults are valid values
            values[i].push_back(std::move(*fallback));
        }
    }
    return Cli{build(sub.name, Fields(sub, std::move(values)))};
}

}  // namespace

std::expected<Cli, ParserExit> parse_command_line(std::span<const std::string_view> args) {
    if (args.empty()) return std::unexpected(ParserExit{ParserExit::Stream::err, 2, help::root_help()});
    const std::string_view first = args.front();
    if (is_help_switch(first)) return std::unexpected(print(help::root_help()));
    if (first == "-V" || first == "--version") return std::unexpected(print(fmt::format("{} {}\n", kProgramName, kVersion)));
    if (first == "help") {
        if (args.size() > 2) {
            return std::unexpected(
                refuse(nullptr, fmt::format("unexpected argument '{}' found", help::printable(args[2]))));
        }
        if (args.size() == 1 || args[1] == "help" || is_help_switch(args[1])) return std::unexpected(print(help::root_help()));
        if (const Subcommand* sub = grammar::find_subcommand(args[1])) {
            return std::unexpected(print(help::subcommand_help(*sub)));
        }
        return std::unexpected(refuse(nullptr, fmt::format("unrecognized subcommand '{}'", help::printable(args[1]))));
    }
    if (looks_like_switch(first)) {
        return std::unexpected(refuse(nullptr, fmt::format("unexpected argument '{}' found", help::printable(first))));
    }
    const Subcommand* sub = grammar::find_subcommand(first);
    if (sub == nullptr) {
        return std::unexpected(refuse(nullptr, fmt::format("unrecognized subcommand '{}'", help::printable(first))));
    }
    return parse_subcommand(*sub, args.subspan(1));
}

}  // namespace orvo::cli
