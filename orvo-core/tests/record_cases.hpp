#pragma once
// Table helpers for record tests: a text either reads and writes back to an
// exact text, or is refused with an exact error.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

namespace orvo::core::testing {

struct TextCase {
    std::string text;
    std::string result;  // the compact text written back, or the reader's error
};

template <class T>
std::string read_then_write(const std::string& text, json::Layout layout = json::Layout::Compact) {
    auto r = json::from_text<T>(text);
    if (!r) return r.error().to_string();
    auto w = json::to_text(*r, layout);
    return w ? *w : "writer: " + w.error().to_string();
}

template <class T>
void check_cases(std::initializer_list<TextCase> cases) {
    for (const TextCase& c : cases) EXPECT_EQ(read_then_write<T>(c.text), c.result) << c.text;
}

// A text in the written form reads and writes back to itself, in both layouts.
template <class T>
void check_round_trip(const std::string& compact) {
    EXPECT_EQ(read_then_write<T>(compact), compact);
    auto pretty = json::to_text(json::from_text<T>(compact).value(), json::Layout::Pretty).value();
    EXPECT_EQ(read_then_write<T>(pretty, json::Layout::Pretty), pretty);
    EXPECT_EQ(read_then_write<T>(pretty), compact);
}

// The fixed message of a rule's failure, or empty for success.
inline std::string_view message_of(const std::expected<void, Error>& r) {
    return r ? std::string_view{} : r.error().invalid_message();
}

// Milliseconds as ticks.
inline Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

inline std::string repeat(std::string_view piece, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.append(piece);
    return s;
}

}  // namespace orvo::core::testing
