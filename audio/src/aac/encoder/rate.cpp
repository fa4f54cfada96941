// Rate control and access unit assembly: one distortion scale per frame searched against the
// bit budget, the raw_data_block with its fill elements, the bit reservoir and ADTS framing.

#include "aac/encoder/state.hpp"

#include "aac/check.hpp"

#include "plenk_media/bit_writer.hpp"

#include <algorithm>
#include <cmath>

namespace plenk::audio::aac {
namespace {

enum ElementId : std::uint32_t { ID_SCE = 0, ID_CPE = 1, ID_LFE = 3, ID_PCE = 5, ID_FIL = 6, ID_END = 7 };

constexpr float MIN_SCALE = 1e-6f;
constexpr float MAX_SCALE = 1e9f;

using QuantFrame = std::vector<std::vector<QuantChannel>>;

// Bits of the raw_data_block outside the channels' own counts.
std::uint32_t side_bits(const EncoderState& enc, const std::vector<ElementFrame>& frames, std::uint64_t pce) {
    std::uint32_t bits = 10;  // END element and byte alignment
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const ElementFrame& f = frames[i];
        bits += f.ics.eight_short() ? 15 : 11;
        if (enc.elements[i].kind == CPE) {
            bits += 10;
            if (f.ms_mask_present == 1 && f.ms_used) bits += static_cast<std::uint32_t>(f.ms_used->size());
        } else {
            bits += 7;
        }
    }
    if (pce != 0) bits += static_cast<std::uint32_t>(11 + pce);
    return bits;
}

struct Trial {
    QuantFrame channels;
    std::uint32_t bits = 0;
    float scale = 1.0f;  // the distortion scale the channels were quantised with
};

Trial quantise_frame(std::vector<ElementFrame>& frames, float scale, std::uint32_t side) {
    Trial t;
    t.bits = side;
    t.scale = scale;
    for (ElementFrame& f : frames) {
        std::vector<QuantChannel>& out = t.channels.emplace_back();
        for (std::size_t c = 0; c < f.inputs.size(); ++c) {
            out.push_back(quantise_channel(f.inputs[c], f.caches[c], scale));
            t.bits += out.back().bits;
        }
    }
    return t;
}

// Every band uncoded: the smallest frame the channels can make.
Trial silent_frame(std::vector<ElementFrame>& frames, std::uint32_t side) {
    Trial t;
    t.bits = side;
    for (ElementFrame& f : frames) {
        std::vector<QuantChannel>& out = t.channels.emplace_back();
        for (std::size_t c = 0; c < f.inputs.size(); ++c) {
            const ChannelInput& in = f.inputs[c];
            const std::size_t bands = in.bands.size();
            out.push_back(code_sections(in, f.caches[c], std::vector<std::int32_t>(in.coefs.size(), 0),
                                        std::vector<std::int32_t>(bands, -1), std::vector<std::int32_t>(bands, 0)));
            t.bits += out.back().bits;
        }
    }
    return t;
}

Trial search_vbr(const EncoderState& enc, std::vector<ElementFrame>& frames, std::uint32_t side) {
    float s = vbr_scale(enc.settings.rate.quality);
    Trial t = quantise_frame(frames, s, side);
    while (s < MAX_SCALE && t.bits > enc.max_frame_bits) {
        s = 2.0f * s;
        t = quantise_frame(frames, s, side);
    }
    return t;
}

Trial search_cbr(EncoderState& enc, std::vector<ElementFrame>& frames, std::uint32_t side, std::uint32_t budget) {
    auto fits = [&](const Trial& t) { return t.bits <= budget; };
    float s = std::clamp(enc.scale, MIN_SCALE, MAX_SCALE);
    Trial kept = quantise_frame(frames, s, side);
    float lo, hi;
    if (!fits(kept)) {
        do {
            s = 4.0f * s;
            kept = quantise_frame(frames, s, side);
        } while (!fits(kept) && s <= MAX_SCALE);
        hi = s;
        lo = s / 4.0f;
    } else {
        for (;;) {
            const float down = s / 4.0f;
            if (down < MIN_SCALE) {
                lo = down;
                hi = s;
                break;
            }
            Trial t = quantise_frame(frames, down, side);
            if (!fits(t)) {
                lo = down;
                hi = s;
                break;
            }
            s = down;
            kept = std::move(t);
        }
    }
    for (int step = 0; step < 6 && hi / lo >= 1.03f; ++step) {
        const float mid = std::sqrt(hi * lo);
        Trial t = quantise_frame(frames, mid, side);
        if (fits(t)) {
            hi = mid;
            kept = std::move(t);
        } else {
            lo = mid;
        }
    }
    enc.scale = hi;
    return kept;
}

}  // namespace

float vbr_scale(float quality) {
    const float q = std::clamp(quality, 0.5f, 6.0f) - 1.0f;
    return std::pow(10.0f, 0.09f * q * q - 1.2f * q - 0.2f);
}

void write_fill(media::BitWriter& w, std::int64_t target) {
    std::int64_t need = target - static_cast<std::int64_t>(w.bit_len()) - 3;
    while (need > 6) {
        w.write_bits(ID_FIL, 3);
        std::int64_t n;
        if (need >= 135) {
            n = std::min<std::int64_t>((need - 15) / 8, 269);
            w.write_bits(15, 4);
            w.write_bits(static_cast<std::uint32_t>(n - 14), 8);
            need -= 8 * n + 15;
        } else {
            n = std::min<std::int64_t>((need - 7) / 8, 14);
            w.write_bits(static_cast<std::uint32_t>(n), 4);
            need -= 8 * n + 7;
        }
        if (n >= 1) {
            w.write_bits(0x00, 8);  // extension_type EXT_FILL, fill_nibble 0
            for (std::int64_t i = 1; i < n; ++i) w.write_bits(0xA5, 8);
        }
    }
}

AccessUnit encode_frame(EncoderState& enc, bool last) {
    const EncoderSettings& set = enc.settings;
    const bool cbr = set.rate.kind == RateMode::Cbr;
    const bool pce_inline = set.adts && enc.config.channel_configuration == 0 && enc.config.program_config;

    float pe = 0.0f;
    std::vector<ElementFrame> frames;
    for (std::size_t e = 0; e < enc.elements.size(); ++e) frames.push_back(analyse_element(enc, e, enc.frames_out, pe));
    pe = std::max(pe, 1.0f);

    std::uint64_t pce_len = 0;
    if (pce_inline) {
        media::BitWriter w;
        if (enc.config.program_config->write(w)) pce_len = w.bit_len();
    }
    const std::uint32_t side = side_bits(enc, frames, pce_len);

    std::int64_t mean = 0;
    Trial result;
    if (cbr) {
        const std::uint64_t total = std::uint64_t{set.rate.bitrate} * 1024 + enc.bit_remainder;
        mean = static_cast<std::int64_t>(total / set.sample_rate);
        enc.bit_remainder = total % set.sample_rate;

        enc.avg_pe = enc.avg_pe == 0.0f ? pe : 0.95f * enc.avg_pe + 0.05f * pe;
        float rho = std::clamp(pe / enc.avg_pe, 0.7f, 1.6f);
        const bool any_short = std::any_of(frames.begin(), frames.end(), [](const ElementFrame& f) { return f.ics.eight_short(); });
        if (any_short) rho = std::min(1.3f * rho, 2.0f);

        const float available = static_cast<float>(mean + enc.reservoir);
        float target;
        if (last) {
            target = available;
        } else {
            target = rho * static_cast<float>(mean) +
                     0.15f * (static_cast<float>(enc.reservoir) - 0.5f * static_cast<float>(enc.reservoir_max));
            target = std::min(target, available);
            target = std::max(target, available - static_cast<float>(enc.reservoir_max));
            target = std::min(target, static_cast<float>(enc.max_frame_bits));
        }
        const std::uint32_t budget = target > 0.0f ? static_cast<std::uint32_t>(target) : 0;
        result = search_cbr(enc, frames, side, budget);
    } else {
        result = search_vbr(enc, frames, side);
    }
    // The next frame's mid/side decision weighs its bands at the noise level of this one.
    for (ElementState& es : enc.elements) es.prev_scale = result.scale;
    // A raw_data_block holds at most 6144 bits per channel; a frame that still exceeds that at
    // the coarsest scale is sent with every band uncoded.
    if (result.bits > enc.max_frame_bits) result = silent_frame(frames, side);

    media::BitWriter w;
    if (pce_inline) {
        w.write_bits(ID_PCE, 3);
        const bool written = enc.config.program_config->write(w).has_value();
        require(written, "program config element failed after it was validated");
    }
    for (std::size_t e = 0; e < frames.size(); ++e) {
        const ElementState& es = enc.elements[e];
        const ElementFrame& f = frames[e];
        const std::vector<QuantChannel>& q = result.channels[e];
        if (es.kind == CPE) {
            w.write_bits(ID_CPE, 3);
            w.write_bits(es.tag, 4);
            w.write_bit(true);  // common_window
            f.ics.write(w);
            w.write_bits(f.ms_mask_present, 2);
            if (f.ms_mask_present == 1) {
                for (bool used : *f.ms_used) w.write_bit(used);
            }
            write_ics(w, f.inputs[0], q[0], false);
            write_ics(w, f.inputs[1], q[1], false);
        } else {
            w.write_bits(es.kind == LFE ? ID_LFE : ID_SCE, 3);
            w.write_bits(es.tag, 4);
            write_ics(w, f.inputs[0], q[0], true);
        }
    }
    if (cbr) {
        const std::int64_t fill_to = std::min(mean + enc.reservoir - (last ? 0 : enc.reservoir_max), enc.max_frame_bits);
        write_fill(w, fill_to / 8 * 8);
    }
    w.write_bits(ID_END, 3);
    std::vector<std::uint8_t> payload = w.finish();
    require(static_cast<std::int64_t>(payload.size()) * 8 <= enc.max_frame_bits, "raw_data_block above 6144 bits per channel");

    if (cbr) enc.reservoir = std::clamp(mean - 8 * static_cast<std::int64_t>(payload.size()) + enc.reservoir, std::int64_t{0}, enc.reservoir_max);
    for (std::vector<float>& list : enc.input) list.erase(list.begin(), list.begin() + 1024);
    enc.origin += 1024;
    enc.frames_out += 1;

    if (!set.adts) return payload;
    const std::uint32_t fullness =
        cbr ? static_cast<std::uint32_t>(std::min<std::int64_t>(enc.reservoir / (32 * static_cast<std::int64_t>(set.channels)), 0x7FE))
            : 0x7FF;
    const auto header = AdtsHeader::write(2, enc.sampling_frequency_index, enc.config.channel_configuration, payload.size(), fullness);
    // The payload bound above keeps every frame within the 13-bit ADTS length.
    require(header.has_value(), "ADTS header refused a bounded payload");
    AccessUnit unit(header->begin(), header->end());
    unit.insert(unit.end(), payload.begin(), payload.end());
    return unit;
}

}  // namespace plenk::audio::aac
