#pragma once
// Test helpers: bytes from a string of '0' and '1' (spaces ignored, zero-padded to a byte).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plenk::media::testing {

inline std::vector<std::uint8_t> bits(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::size_t n = 0;
    for (const char c : text) {
        if (c == ' ') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

inline std::string zeros(std::size_t n) { return std::string(n, '0'); }

}  // namespace plenk::media::testing
