#pragma once
// One channel's quantisation: the spectrum in coding order with its bands, the per-frame
// caches, the scalefactor search, codebook selection with section data, and the writer of
// the individual_channel_stream.

#include "aac/ics.hpp"
#include "aac/tns.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plenk::media {
class BitWriter;
}

namespace plenk::audio::aac {

struct Band {
    unsigned start = 0, end = 0;  // the band's values are coefs[start .. end)
    float threshold = 0.0f;       // allowed noise energy at scale 1
    float energy = -0.0f;         // sum of coef^2
    float max_pow34 = 0.0f;       // largest |coef|^0.75
};

struct ChannelInput {
    std::vector<float> coefs;  // coding order: group, band, window of the group, line
    std::vector<float> abs;
    std::vector<float> pow34;
    std::vector<Band> bands;   // group-major, max_sfb per group
    IcsInfo ics;
    std::optional<TnsData> tns;

    // offsets: the band table of the block's window type; spectrum: the channel's 1024 lines
    // (eight short windows of 128 one after the other); thresholds[g][b] for b < max_sfb.
    ChannelInput(const IcsInfo& ics, std::span<const std::uint16_t> offsets, std::span<const float> spectrum,
                 const std::vector<std::vector<float>>& thresholds, std::optional<TnsData> tns);
};

// Huffman cost of a band in books 0 .. 11; books not tried cost BOOK_INFINITY.
using BookCosts = std::array<std::uint32_t, 12>;
inline constexpr std::uint32_t BOOK_INFINITY = 0x3FFFFFFF;

struct QuantCache {
    struct BandState {
        bool bits_valid = false;
        BookCosts bits{};
        std::int32_t sf = INT32_MIN;  // scalefactor of the values in `quantised`; INT32_MIN = none
        std::int32_t max_q = 0;
    };
    struct ZeroBandBits {
        bool bits_valid = false;
        BookCosts bits{};
    };

    std::vector<float> distortion_memo;  // bands x 256, NaN = not computed
    std::vector<BandState> band_state;
    std::vector<std::int32_t> quantised;
    std::vector<ZeroBandBits> zero_band_bits;

    explicit QuantCache(const ChannelInput& input);
};

struct Section {
    std::uint8_t book = 0;
    unsigned bands = 0;
    friend bool operator==(const Section&, const Section&) = default;
};

struct QuantChannel {
    std::vector<std::int32_t> values;        // per coefficient, coding order
    std::vector<std::int32_t> scalefactors;  // per band; -1 = not coded
    std::vector<std::uint8_t> books;         // per band
    std::vector<std::vector<Section>> sections;  // per window group
    std::int32_t global_gain = 100;
    std::uint32_t bits = 0;                  // individual_channel_stream without ics_info
};

// Squared error of quantising the values at scalefactor sf and reconstructing them.
float distortion(std::span<const float> abs, std::span<const float> pow34, std::int32_t sf);

// Keeps consecutive coded scalefactors (those >= 0) within 60 of each other by lowering them.
void limit_sf_steps(std::vector<std::int32_t>& scalefactors);

// The quantisation of the channel whose noise stays at threshold x scale in every coded band.
QuantChannel quantise_channel(const ChannelInput& input, QuantCache& cache, float scale);

// Codebooks, sections, global gain, final scalefactors and the bit count for fixed values;
// max_q[b] is the largest |value| of band b. The costs the cache holds for coded bands are
// reused, so they must belong to these values (quantise_channel keeps them so).
QuantChannel code_sections(const ChannelInput& input, QuantCache& cache, std::vector<std::int32_t> values,
                           std::vector<std::int32_t> scalefactors, std::span<const std::int32_t> max_q);

// Writes the individual_channel_stream; ics_info only when write_ics_info is true.
void write_ics(media::BitWriter& writer, const ChannelInput& input, const QuantChannel& result, bool write_ics_info);

}  // namespace plenk::audio::aac
