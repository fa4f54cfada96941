#pragma once
// Test helper: bytes from a text of '0' and '1' characters (other characters are skipped),
// the last byte padded with zero bits.

#include "plenk_video/tables.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plenk::video::testing {

inline std::vector<std::uint8_t> bit_bytes(std::string_view bits) {
    std::vector<std::uint8_t> out;
    std::size_t n = 0;
    for (const char c : bits) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | (0x80 >> (n % 8)));
        ++n;
    }
    return out;
}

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
