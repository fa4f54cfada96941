#pragma once
// Reading the members of a JSON object whose unknown keys are skipped: the
// known keys in text order, a repeated one refused.

#include "orvo_core/json_record.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

namespace orvo::ui::json_members {

namespace json = core::json;

// Calls read(index, value) for each member whose key is keys[index]; gives
// the set of the indices seen, or the first error (read's own included).
template <std::size_t N, class Read>
std::expected<std::uint64_t, json::DecodeError> read(const json::Value& object,
                                                     const std::array<std::string_view, N>& keys, Read&& read) {
    static_assert(N <= 64);
    std::uint64_t seen = 0;
    for (const json::Member& m : object.members()) {
        std::size_t i = 0;
        while (i < N && keys[i] != m.key) ++i;
        if (i == N) continue;
        const std::uint64_t bit = std::uint64_t{1} << i;
        if ((seen & bit) != 0) return std::unexpected(json::duplicate_field(m.key_offset, m.key));
        seen |= bit;
        if (json::Decoded r = read(i, m.value); !r) return std::unexpected(std::move(r.error()));
    }
    return seen;
}

// The "expected" part of the length error of an array with too many values.
inline constexpr std::string_view kFewerElements = "fewer elements in array";

}  // namespace orvo::ui::json_members
