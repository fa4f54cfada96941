#pragma once
// Test helpers: bit strings of code words and Exp-Golomb codes, and bytes from bit strings.

#include "bit_strings.hpp"
#include "plenk_video/tables.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plenk::video::testing {

inline std::vector<std::uint8_t> bit_bytes(std::string_view bits) { return media::testing::bits(bits); }

// The bit string of a code word.
inline std::string code_bits(const Code& c) {
    std::string s;
    for (int i = c.length - 1; i >= 0; --i) s += ((c.value >> i) & 1) ? '1' : '0';
    return s;
}

// The Exp-Golomb code of v.
inline std::string ue_bits(std::uint32_t v) {
    const std::uint64_t x = std::uint64_t{v} + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    std::string s(static_cast<std::size_t>(len), '0');
    for (int i = len; i >= 0; --i) s += ((x >> i) & 1) ? '1' : '0';
    return s;
}

}  // namespace plenk::video::testing
