#pragma once
// Test helper: byte strings built from pieces.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace plenk::media::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes be16(std::uint32_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
inline Bytes be32(std::uint32_t v) { return cat({be16(v >> 16), be16(v)}); }
inline Bytes be64(std::uint64_t v) { return cat({be32(static_cast<std::uint32_t>(v >> 32)), be32(static_cast<std::uint32_t>(v))}); }
inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// A box: 32-bit size, type, payload.
inline Bytes box(std::string_view type, const Bytes& payload) {
    return cat({be32(static_cast<std::uint32_t>(8 + payload.size())), text(type), payload});
}

// A full box: version and flags before the payload.
inline Bytes full_box(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& payload) {
    return box(type, cat({be32((std::uint32_t{version} << 24) | (flags & 0xFFFFFF)), payload}));
}

}  // namespace plenk::media::testing
