// Fuzz target of orvoplenk's command-line parser: the input is a list of
// words separated by NUL bytes. Whatever the words, the parser either gives
// a command whose values keep their declared ranges, or a text to print that
// is valid UTF-8, ends with a line break and goes to standard output exactly
// when the status is 0; a parsed socket address reads back from its text.

#include "orvo_cli/parser.hpp"
#include "orvo_core/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using namespace orvo::cli;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void check(const Command& command) {
    std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Record>) {
                require(!c.duration || *c.duration >= 1);
                require(c.quality == "standard" || c.quality == "retina" || c.quality == "retina60");
            } else if constexpr (std::is_same_v<T, Stitch>) {
                require(c.projects.size() >= 2);
            } else if constexpr (std::is_same_v<T, Captions>) {
                require(orvo::core::utf8::is_valid(c.language));
            } else if constexpr (std::is_same_v<T, Guide>) {
                require(c.language == "en" || c.language == "uk");
            } else if constexpr (std::is_same_v<T, Review>) {
                require(c.language == "en" || c.language == "uk");
                for (const auto& link : c.link) require(orvo::core::utf8::is_valid(link));
            } else if constexpr (std::is_same_v<T, ServeReview>) {
                require(parse_socket_address(c.listen.to_string()) == c.listen);
                require(!c.public_origin || orvo::core::utf8::is_valid(*c.public_origin));
            } else if constexpr (std::is_same_v<T, Render>) {
                require(!c.fps || *c.fps >= 1);
                require(!c.qp || (*c.qp >= 10 && *c.qp <= 40));
            }
        },
        command);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= input.size() && size > 0) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        words.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    const auto parsed = parse_command_line(words);
    if (parsed) {
        check(parsed->command);
    } else {
        const ParserExit& exit = parsed.error();
        require(exit.status == 0 || exit.status == 2);
        require((exit.status == 0) == (exit.stream == ParserExit::Stream::out));
        require(!exit.text.empty() && exit.text.back() == '\n');
        require(orvo::core::utf8::is_valid(exit.text));
    }
    if (const auto address = parse_socket_address(input)) require(parse_socket_address(address->to_string()) == address);
    return 0;
}
