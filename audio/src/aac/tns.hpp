#pragma once
// Temporal noise shaping side information (tns_data) with its size and bit syntax.

#include "aac/ics.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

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

// Levinson-Durbin recursion on the autocorrelation r[0 .. p]: the p reflection coefficients
// of the prediction-error filter and the prediction gain r[0] / residual energy.
std::pair<std::vector<double>, double> levinson(std::span<const double> r, unsigned p);

// Filters every band range the TNS data describes, in place, with the moving-average filter
// whose inverse the decoder applies. spectrum: the channel's 1024 lines.
void apply_encoder(std::span<float> spectrum, const IcsInfo& ics, std::uint8_t sampling_frequency_index,
                   const TnsData& tns);

// Decides whether a long block gains from one order-8 filter above 1400 Hz; when it does,
// filters the spectrum in place and gives the side information.
std::optional<TnsData> analyse_long(std::span<float> spectrum, const IcsInfo& ics, std::uint32_t sample_rate,
                                    std::uint8_t sampling_frequency_index);

}  // namespace plenk::audio::aac
