#pragma once
// Decoding argument texts in the decoder tests.

#include "orvo_mcp/schema/arguments.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace orvo::mcp::testing {

// The refusal of a one-key choice given as an object of no key or of several keys.
inline constexpr const char* kSingleKey = "invalid value: map, expected map with a single key";

// An arguments text, and what decoding it gives: nothing for a record, or a
// piece of the message that the refusal must hold.
struct Case {
    const char* arguments;
    const char* error = nullptr;
};

template <Named T>
std::expected<T, DecodeFailure> decode_text(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(DecodeFailure{"unreadable test input: " + v.error().to_string()});
    return decode_arguments<T>(&*v);
}

template <Named T>
void check_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto r = decode_text<T>(c.arguments);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.has_value()) << r.error().message;
        } else if (r) {
            ADD_FAILURE() << "decoded, expected a refusal holding: " << c.error;
        } else {
            EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
        }
    }
}

template <Named T>
T decoded(std::string_view text) {
    auto r = decode_text<T>(text);
    EXPECT_TRUE(r.has_value()) << text << ": " << (r ? std::string() : r.error().message);
    return r ? std::move(*r) : T{};
}

}  // namespace orvo::mcp::testing
