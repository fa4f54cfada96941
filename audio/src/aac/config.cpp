#include "aac/config.hpp"

#include "aac/band_tables.hpp"

#include "plenk_media/bit_writer.hpp"

#include <algorithm>

namespace plenk::audio::aac {

std::optional<std::uint8_t> sampling_frequency_index(std::uint32_t sample_rate) {
    const auto* it = std::find(SAMPLING_FREQUENCY.begin(), SAMPLING_FREQUENCY.end(), sample_rate);
    if (it == SAMPLING_FREQUENCY.end()) return std::nullopt;
    return static_cast<std::uint8_t>(it - SAMPLING_FREQUENCY.begin());
}

std::expected<void, Error> ProgramConfig::write(media::BitWriter& w) const {
    if (front.size() > 15 || side.size() > 15 || back.size() > 15 || cc.size() > 15 || lfe.size() > 3 ||
        assoc_data.size() > 7) {
        return std::unexpected(Error::invalid_config("more elements than a program config element can list"));
    }
    w.write_bits(element_instance_tag, 4);
    w.write_bits(profile, 2);
    w.write_bits(sampling_frequency_index, 4);
    w.write_bits(static_cast<std::uint32_t>(front.size()), 4);
    w.write_bits(static_cast<std::uint32_t>(side.size()), 4);
    w.write_bits(static_cast<std::uint32_t>(back.size()), 4);
    w.write_bits(static_cast<std::uint32_t>(lfe.size()), 2);
    w.write_bits(static_cast<std::uint32_t>(assoc_data.size()), 3);
    w.write_bits(static_cast<std::uint32_t>(cc.size()), 4);
    w.write_bits(0, 3);  // mono_mixdown_present, stereo_mixdown_present, matrix_mixdown_idx_present
    for (const auto* list : {&front, &side, &back}) {
        for (const ChannelElement& e : *list) {
            w.write_bits(e.is_cpe, 1);
            w.write_bits(e.tag, 4);
        }
    }
    for (std::uint8_t tag : lfe) w.write_bits(tag, 4);
    for (std::uint8_t tag : assoc_data) w.write_bits(tag, 4);
    for (const CouplingElement& e : cc) {
        w.write_bits(e.is_ind_sw, 1);
        w.write_bits(e.tag, 4);
    }
    w.align_zero();
    const std::size_t n = std::min<std::size_t>(comment.size(), 255);
    w.write_bits(static_cast<std::uint32_t>(n), 8);
    for (std::size_t i = 0; i < n; ++i) w.write_bits(comment[i], 8);
    return {};
}

std::expected<std::vector<std::uint8_t>, Error> AudioSpecificConfig::to_bytes() const {
    if (channel_configuration == 0 && !program_config) {
        return std::unexpected(Error::invalid_config("channel configuration 0 without a program config element"));
    }
    if (sample_rate == 0) return std::unexpected(Error::invalid_config("a sampling rate of 0"));
    media::BitWriter w;
    w.write_bits(object_type, 5);
    if (const auto index = aac::sampling_frequency_index(sample_rate)) {
        w.write_bits(*index, 4);
    } else {
        w.write_bits(15, 4);
        w.write_bits(sample_rate, 24);
    }
    w.write_bits(channel_configuration, 4);
    w.write_bits(0, 3);  // frameLengthFlag, dependsOnCoreCoder, extensionFlag
    if (channel_configuration == 0) {
        if (auto written = program_config->write(w); !written) return std::unexpected(written.error());
    }
    return w.finish();
}

std::expected<std::array<std::uint8_t, 7>, Error> AdtsHeader::write(std::uint8_t object_type,
                                                                    std::uint8_t sampling_frequency_index,
                                                                    std::uint8_t channel_configuration,
                                                                    std::size_t payload_length,
                                                                    std::uint32_t buffer_fullness) {
    if (payload_length >= 8185) return std::unexpected(Error::invalid_config("an ADTS frame longer than its 13-bit length"));
    if (object_type < 1 || object_type > 4) {
        return std::unexpected(Error::invalid_config("an ADTS profile holds audio object types 1 to 4"));
    }
    if (sampling_frequency_index >= 13) return std::unexpected(Error::invalid_config("a sampling frequency index with no rate"));
    if (channel_configuration >= 8) return std::unexpected(Error::invalid_config("an ADTS channel configuration above 7"));
    media::BitWriter w;
    w.write_bits(0xFFF, 12);  // syncword
    w.write_bits(0, 1);       // ID: MPEG-4
    w.write_bits(0, 2);       // layer
    w.write_bits(1, 1);       // protection_absent
    w.write_bits(object_type - 1u, 2);
    w.write_bits(sampling_frequency_index, 4);
    w.write_bits(0, 1);  // private_bit
    w.write_bits(channel_configuration, 3);
    w.write_bits(0, 4);  // original_copy, home, copyright_identification_bit and _start
    w.write_bits(static_cast<std::uint32_t>(payload_length + 7), 13);
    w.write_bits(buffer_fullness & 0x7FF, 11);
    w.write_bits(0, 2);  // number_of_raw_data_blocks_in_frame
    const std::vector<std::uint8_t> bytes = w.finish();
    std::array<std::uint8_t, 7> out{};
    std::copy_n(bytes.begin(), 7, out.begin());
    return out;
}

std::optional<std::vector<ElementRef>> config_layout(unsigned channel_configuration) {
    switch (channel_configuration) {
    case 1: return std::vector<ElementRef>{{SCE, 0}};
    case 2: return std::vector<ElementRef>{{CPE, 0}};
    case 3: return std::vector<ElementRef>{{SCE, 0}, {CPE, 0}};
    case 4: return std::vector<ElementRef>{{SCE, 0}, {CPE, 0}, {SCE, 1}};
    case 5: return std::vector<ElementRef>{{SCE, 0}, {CPE, 0}, {CPE, 1}};
    case 6: return std::vector<ElementRef>{{SCE, 0}, {CPE, 0}, {CPE, 1}, {LFE, 0}};
    case 7:
    case 12: return std::vector<ElementRef>{{SCE, 0}, {CPE, 0}, {CPE, 1}, {CPE, 2}, {LFE, 0}};
    case 11: return std::vector<ElementRef>{{SCE, 0}, {CPE, 0}, {CPE, 1}, {SCE, 1}, {LFE, 0}};
    default: return std::nullopt;
    }
}

}  // namespace plenk::audio::aac
