#pragma once
// Small UTF-8 helpers over byte strings: validation, scalar counting and decoding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::core::utf8 {

// The length (1 to 4) of the well-formed sequence that starts at text[at], or
// 0 when the bytes there are not one (overlong forms, surrogates and code
// points above U+10FFFF are not well formed).
std::size_t sequence_length(std::string_view text, std::size_t at);

bool is_valid(std::string_view text);

// Appends the UTF-8 form of a scalar value (not a surrogate, at most U+10FFFF).
void append_scalar(std::string& out, char32_t c);

// The number of Unicode scalar values of valid UTF-8 text.
std::size_t count_scalars(std::string_view text);

// Decodes the scalar at text[at] and advances at; an ill-formed byte decodes
// as U+FFFD and advances by one.
char32_t next_scalar(std::string_view text, std::size_t& at);
// The text with every ill-formed byte replaced by U+FFFD.
std::string lossy(std::string_view text);

// How many scalars of a value from outside a message shows.
inline constexpr std::size_t kExcerptScalars = 60;
// The first `shown` scalars of text (ill-formed bytes count as one each and
// are kept), followed by "..." when something was cut: how a message quotes
// a value of any length.
std::string excerpt(std::string_view text, std::size_t shown = kExcerptScalars);
// The byte length of that prefix (text.size() when nothing is cut).
std::size_t excerpt_end(std::string_view text, std::size_t shown = kExcerptScalars);

// True when text holds no control character: nothing from U+0000 to U+001F
// but the ones in allowed_controls (for example "\n" or "\t\n\r") and
// nothing from U+007F to U+009F.
bool is_printable(std::string_view text, std::string_view allowed_controls = {});

// Unicode's White_Space property.
bool is_white_space(char32_t c);
// The text without the White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The text in lower case, scalar by scalar under the C.UTF-8 locale (Cyrillic
// included); ill-formed bytes become U+FFFD. For searches without regard to case.
std::string to_lower(std::string_view text);

// The words of a text: maximal runs of characters that are not White_Space.
std::vector<std::string_view> words(std::string_view text);

}  // namespace orvo::core::utf8
