#pragma once
// The fast path of string reading and writing: the length of the leading run
// of bytes that need no attention (printable ASCII other than `"` and `\`),
// tested eight bytes at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvo::core::json {

inline std::size_t plain_run(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const char* start = p;
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        std::uint64_t quote = x ^ (ones * '"');
        std::uint64_t slash = x ^ (ones * '\\');
        // A high bit is set for a byte below 0x20, a byte equal to `"` or `\`
        // (a zero byte of quote or slash) and a byte of 0x80 and above. The
        // test may also mark bytes after a marked one; the loop below sorts it out.
        std::uint64_t special = ((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | x;
        special &= highs;
        if (special != 0) break;
        p += 8;
    }
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++p;
    }
    return static_cast<std::size_t>(p - start);
}

}  // namespace orvo::core::json
