#pragma once
// Four-character box and codec codes, compared as one 32-bit unit in file byte order.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace plenk::media::isobmff {

struct FourCc {
    std::uint32_t code = 0;  // the four bytes, first byte highest

    constexpr FourCc() = default;
    constexpr explicit FourCc(std::uint32_t value) : code(value) {}
    // From a four-character literal: FourCc("moov").
    constexpr FourCc(const char (&text)[5])
        : code((std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24) |
               (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16) |
               (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) | static_cast<std::uint8_t>(text[3])) {}

    static constexpr FourCc from_bytes(const std::uint8_t* p) {
        return FourCc((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]);
    }
    constexpr std::array<std::uint8_t, 4> bytes() const {
        return {static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
                static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    }

    // Four characters: printable ASCII as itself, 0xA9 as U+00A9, anything else as '?'.
    std::string to_string() const;

    constexpr auto operator<=>(const FourCc&) const = default;
};

}  // namespace plenk::media::isobmff

template <>
struct std::hash<plenk::media::isobmff::FourCc> {
    std::size_t operator()(plenk::media::isobmff::FourCc f) const noexcept { return std::hash<std::uint32_t>{}(f.code); }
};
