#pragma once
// Stream configuration records of AAC-LC: AudioSpecificConfig, program config element,
// ADTS header and the element layouts of the standard channel configurations.

#include "plenk_audio/error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace plenk::media {
class BitWriter;
}

namespace plenk::audio::aac {

// Element kinds, in bitstream order of a layout.
enum ElementKind : std::uint8_t { SCE = 0, CPE = 1, LFE = 2 };

struct ElementRef {
    std::uint8_t kind;
    std::uint8_t tag;  // element_instance_tag
    friend bool operator==(const ElementRef&, const ElementRef&) = default;
};

struct ChannelElement {
    std::uint8_t is_cpe;
    std::uint8_t tag;
};

struct CouplingElement {
    std::uint8_t is_ind_sw;
    std::uint8_t tag;
};

struct ProgramConfig {
    std::vector<ChannelElement> front;
    std::vector<ChannelElement> side;
    std::vector<ChannelElement> back;
    std::vector<std::uint8_t> lfe;
    std::vector<std::uint8_t> assoc_data;
    std::vector<CouplingElement> cc;
    std::vector<std::uint8_t> comment;
    std::uint8_t element_instance_tag = 0;
    std::uint8_t profile = 1;  // object type - 1
    std::uint8_t sampling_frequency_index = 0;

    // Appends program_config_element() without its element id; writes nothing on failure.
    std::expected<void, Error> write(media::BitWriter& writer) const;
};

struct AudioSpecificConfig {
    std::optional<ProgramConfig> program_config;  // present for channel configuration 0
    std::uint32_t sample_rate = 0;
    std::uint8_t object_type = 2;
    std::uint8_t sampling_frequency_index = 0;
    std::uint8_t channel_configuration = 0;

    std::expected<std::vector<std::uint8_t>, Error> to_bytes() const;
};

struct AdtsHeader {
    // The 7 header bytes in front of a raw_data_block of payload_length bytes.
    static std::expected<std::array<std::uint8_t, 7>, Error> write(std::uint8_t object_type,
                                                                   std::uint8_t sampling_frequency_index,
                                                                   std::uint8_t channel_configuration,
                                                                   std::size_t payload_length,
                                                                   std::uint32_t buffer_fullness);
};

// The index of a rate among the 13 AAC sampling frequencies.
std::optional<std::uint8_t> sampling_frequency_index(std::uint32_t sample_rate);

// The element layout of a standard channel configuration; nothing for 0, 8-10 and 13 up.
std::optional<std::vector<ElementRef>> config_layout(unsigned channel_configuration);

}  // namespace plenk::audio::aac
