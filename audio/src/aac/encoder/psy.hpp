#pragma once
// Psychoacoustic model: masking thresholds per scalefactor band and perceptual entropy.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace plenk::audio::aac {

// Band data of one transform length, fixed after construction.
struct BandModel {
    std::vector<std::vector<float>> spreading;  // [masked band k][masking band l], linear power ratio
    std::vector<float> quiet;                   // threshold in quiet per band, MDCT energy units
    std::vector<std::pair<unsigned, unsigned>> tonality_span;  // lines [start, end) measured for flatness
    std::vector<std::uint16_t> offsets;         // band b covers [offsets[b], offsets[b+1])

    // n: transform length (1024 or 128).
    BandModel(std::uint32_t sample_rate, std::span<const std::uint16_t> offsets, unsigned n);

    std::size_t bands() const { return quiet.size(); }
};

struct PsyOutput {
    std::vector<std::vector<float>> threshold;  // one list of band thresholds per window
    float pe = 0.0f;                            // perceptual entropy over all windows and bands
};

struct Psy {
    BandModel long_model;
    BandModel short_model;

    // The index picks the band tables; indices above 12 use the 8 kHz tables.
    Psy(std::uint32_t sample_rate, std::uint8_t sampling_frequency_index);

    // spectrum: 1024 lines of a long block, or the 8 x 128 lines of eight short windows.
    PsyOutput analyse(std::span<const float> spectrum, bool short_block) const;
};

}  // namespace plenk::audio::aac
