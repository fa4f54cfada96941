#pragma once
// The encoder's record and the steps of one frame: element analysis (window switching,
// transform, thresholds, TNS, mid/side), the rate control with the bit reservoir and the
// access unit assembly, and input buffering.

#include "plenk_audio/encoder.hpp"

#include "aac/config.hpp"
#include "aac/encoder/psy.hpp"
#include "aac/encoder/quant.hpp"
#include "aac/ics.hpp"

#include <cstdint>
#include <vector>

namespace plenk::audio::aac {

struct ElementState {
    std::vector<std::vector<float>> prev_thresholds;  // per channel: last long block's thresholds
    unsigned first_channel = 0;
    std::uint8_t kind = SCE;
    std::uint8_t next_attack = 2;  // attack in the next frame: 0 no, 1 yes, 2 none cached
    std::uint8_t prev_window_sequence = ONLY_LONG_SEQUENCE;
    std::uint8_t tag = 0;
    // The distortion scale the rate control quantised the previous frame with (the start
    // value before the first frame): the mid/side decision weighs bands at that noise level.
    float prev_scale = 1.0f;
};

struct ElementFrame {
    std::vector<ChannelInput> inputs;
    std::vector<QuantCache> caches;
    unsigned ms_mask_present = 0;                // 0 none, 1 some bands, 2 all bands in M/S
    std::optional<std::vector<bool>> ms_used;    // CPE: per (group, band < max_sfb), group-major
    IcsInfo ics;
};

struct EncoderState {
    explicit EncoderState(Psy model) : psy(std::move(model)) {}

    Psy psy;
    std::vector<ElementState> elements;
    std::vector<std::vector<float>> input;  // per channel; index 0 is absolute sample `origin`
    AudioSpecificConfig config;
    std::vector<std::uint8_t> config_bytes;  // config.to_bytes(), built once
    EncoderSettings settings;
    std::int64_t origin = -2048;
    std::uint64_t samples_in = 0;
    std::uint64_t frames_out = 0;  // frame f covers absolute samples 1024 (f - 1) .. 1024 (f + 1) - 1
    std::uint64_t bit_remainder = 0;
    std::int64_t reservoir = 0;
    std::int64_t reservoir_max = 0;
    std::int64_t max_frame_bits = 0;
    std::uint32_t bandwidth = 0;
    float avg_pe = 0.0f;
    float scale = 1.0f;
    bool finished = false;
    std::uint8_t sampling_frequency_index = 0;
};

// Validates the settings and builds the record.
std::expected<EncoderState, Error> open_encoder(const EncoderSettings& settings);

// The effective bandwidth for the settings (before any check of the bitrate).
std::uint32_t compute_bandwidth(const EncoderSettings& settings, unsigned lfe_elements);

// Frame analysis of one element for frame f; adds its channels' perceptual entropy to pe.
ElementFrame analyse_element(EncoderState& enc, std::size_t element, std::uint64_t f, float& pe);
// True when any of the n channels from c0 has an attack in frame f.
bool transient(const EncoderState& enc, unsigned c0, unsigned n, std::uint64_t f);
// Energy of the first difference over absolute samples 128 j .. 128 j + 127 of channel c.
float subblock_energy(const EncoderState& enc, unsigned c, std::int64_t j);
// Per-band mid/side decision of a channel pair over both spectra and their group thresholds
// (thresholds[channel][group][band]), weighing each band against `scale` times its threshold,
// the noise level the quantiser is expected to code at: fills the frame's M/S flags and, in
// every M/S band, turns the coefficients into mid and side and both thresholds into the
// (unscaled) mid threshold.
void decide_mid_side(const EncoderState& enc, ElementFrame& frame, float scale, std::vector<std::vector<float>>& spectra,
                     std::vector<std::vector<std::vector<float>>>& thresholds);
// The 1024 coefficients of channel c for the current frame under a window sequence.
std::vector<float> frame_mdct(const EncoderState& enc, unsigned c, std::uint8_t window_sequence);

// The fixed distortion scale of variable-bitrate coding at the settings' quality.
float vbr_scale(float quality);

// Fill elements up to `target` bits, leaving room for the END element.
void write_fill(media::BitWriter& writer, std::int64_t target);

// The next access unit; `last` only for the final frame of a flush.
AccessUnit encode_frame(EncoderState& enc, bool last);

// Input buffering: appends one block of planar samples (all of one length, one per channel)
// and encodes every frame whose lookahead is complete.
std::vector<AccessUnit> encode_input(EncoderState& enc, std::span<const std::span<const float>> channels);
std::vector<AccessUnit> flush_input(EncoderState& enc);

}  // namespace plenk::audio::aac
