#pragma once
// AAC-LC encoder: planar 32-bit float audio in, access units of 1024 samples per channel out,
// raw (for an MP4 sample each) or with ADTS headers, under constant bitrate or variable quality.
//
// Calling order: Encoder::create, any number of encode calls, one flush. The stream starts
// with 1024 samples of encoder delay; N input samples per channel give ceil(N / 1024) + 1
// access units in all.

#include "plenk_audio/error.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace plenk::audio::aac {

struct RateMode {
    enum Kind : std::uint8_t { Cbr = 0, Vbr = 1 };
    Kind kind = Cbr;
    std::uint32_t bitrate = 0;  // Cbr: bit/s
    float quality = 0.0f;       // Vbr: higher means more bits (bandwidth follows 1..5, scale 0.5..6)

    static RateMode cbr(std::uint32_t bits_per_second) { return {Cbr, bits_per_second, 0.0f}; }
    static RateMode vbr(float q) { return {Vbr, 0, q}; }
};

struct EncoderSettings {
    RateMode rate = RateMode::cbr(160000);
    std::optional<std::uint32_t> bandwidth;  // Hz; replaces the computed audio bandwidth
    unsigned channels = 2;                   // 1 to 8
    std::uint32_t sample_rate = 48000;       // one of the 13 AAC rates
    bool tns = false;                        // temporal noise shaping on long blocks
    bool mid_side = true;                    // per-band mid/side in channel pairs
    bool kbd_window = true;                  // Kaiser-Bessel-derived windows, else sine
    bool adts = false;                       // a 7-byte ADTS header in front of every access unit
};

// One raw_data_block, preceded by its ADTS header when the settings ask for one.
using AccessUnit = std::vector<std::uint8_t>;

struct EncoderState;

class Encoder {
public:
    // Validates the settings; InvalidSettings or InvalidConfig with their fixed texts.
    static std::expected<Encoder, Error> create(const EncoderSettings& settings);

    Encoder(Encoder&&) noexcept;
    Encoder& operator=(Encoder&&) noexcept;
    ~Encoder();

    // The AudioSpecificConfig bytes for the MP4 sample entry; never empty.
    const std::vector<std::uint8_t>& audio_specific_config() const;

    // One array per channel, all of one length. Bad samples (NaN, infinite) become 0 and
    // others are clamped to [-8, 8]. Gives the access units completed by this input; after
    // flush, nothing. Refuses other array counts or unequal lengths, changing nothing.
    std::expected<std::vector<AccessUnit>, Error> encode(std::span<const std::span<const float>> channels);

    // Pads the end with silence and gives the remaining access units; later calls give nothing.
    std::vector<AccessUnit> flush();

    const EncoderSettings& settings() const;
    // The effective audio bandwidth in Hz.
    std::uint32_t bandwidth() const;

    // The internals, for the encoder's own tests and diagnostics.
    const EncoderState& state() const { return *state_; }

private:
    explicit Encoder(std::unique_ptr<EncoderState> state);
    std::unique_ptr<EncoderState> state_;
};

}  // namespace plenk::audio::aac
