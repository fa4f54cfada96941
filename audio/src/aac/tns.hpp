#pragma once
// Temporal noise shaping side information (tns_data) with its size and bit syntax.

#include "aac/ics.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace plenk::audio::aac {

struct TnsFilter {
    std::uint8_t direction = 0;      // 0 upward in frequency, 1 downward
    std::uint8_t coef_compress = 0;  // 1 drops the most significant bit of each coefficient
    std::uint8_t length = 0;         // bands covered, counted down from the top
    std::uint8_t order = 0;          // 0 .. 12 coefficients used
    std::array<std::int8_t, 12> coef{};
};

struct TnsWindow {
    std::uint8_t coef_res = 0;  // 0: 3-bit, 1: 4-bit coefficients
    std::array<TnsFilter, 4> filters{};
    std::uint8_t n_filt = 0;
};

// One window per short window of an eight-short block; a long block uses window 0.
struct TnsData {
    std::array<TnsWindow, 8> windows{};

    // Appends tns_data() (without tns_data_present).
    void write(media::BitWriter& writer, const IcsInfo& ics) const;
};

// Bits of tns_data_present and, when present, tns_data().
std::uint32_t tns_bits(const std::optional<TnsData>& tns, const IcsInfo& ics);

}  // namespace plenk::audio::aac
