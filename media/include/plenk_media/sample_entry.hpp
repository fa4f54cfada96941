#pragma once
// One sample description of a track (an 'stsd' entry): codec code, codec configuration and the
// visual or sound parameters, read from and written to ISO MP4 and QuickTime movies.

#include "plenk_media/box_buf.hpp"
#include "plenk_media/codec_config.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace plenk::media::isobmff {

struct VideoParams {
    std::uint16_t width = 0, height = 0;
    std::uint32_t horizontal_resolution = 0, vertical_resolution = 0;  // 16.16
    std::uint16_t frame_count = 0;
    std::string compressor;  // at most 31 bytes are written
    std::uint16_t depth = 0;
    FourCc vendor;
    std::uint32_t temporal_quality = 0, spatial_quality = 0;
    std::optional<ColorInfo> colour;
    std::optional<std::uint32_t> gamma;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> field_info;        // field count, ordering
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_aspect;    // horizontal, vertical spacing
    std::optional<std::array<std::uint32_t, 8>> clean_aperture;            // N/D pairs as stored
    std::optional<MasteringDisplay> mastering;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> light_level;     // max content, max frame average
    std::optional<std::string> log_transfer;  // 1 to 255 bytes, no zero byte

    bool operator==(const VideoParams&) const = default;
};

struct AudioParams {
    double sample_rate = 0;  // Hz
    std::uint32_t channels = 0;
    std::uint16_t version = 0;  // sound description version as stored
    std::uint16_t sample_size = 0;
    std::uint16_t compression_id = 0;
    // QuickTime sound description version 1.
    std::uint32_t samples_per_packet = 0, bytes_per_packet = 0, bytes_per_frame = 0, bytes_per_sample = 0;
    // QuickTime sound description version 2.
    std::uint32_t bits_per_channel = 0, format_flags = 0, bytes_per_audio_packet = 0, frames_per_audio_packet = 0;
    std::optional<bool> little_endian;  // from an 'enda' child

    bool operator==(const AudioParams&) const = default;
};

struct SampleEntry {
    FourCc fourcc;
    std::uint16_t data_reference_index = 0;
    CodecConfig codec;
    std::optional<VideoParams> video;
    std::optional<AudioParams> audio;
    std::optional<Bitrate> bitrate;

    // Appends one complete entry box to buf (the payload of the 'stsd' being built), in the
    // QuickTime layout when quicktime is set and the ISO one otherwise.
    std::expected<void, Error> write(BoxBuf& buf, bool quicktime) const;

    // A visual entry with the usual defaults (72 dpi, depth 24, one frame per sample).
    static SampleEntry video_entry(FourCc code, CodecConfig codec, std::uint16_t width, std::uint16_t height);
    // An 'mp4a' entry from an AudioSpecificConfig.
    static SampleEntry aac(std::vector<std::uint8_t> asc, std::uint32_t channels, std::uint32_t sample_rate);

    bool operator==(const SampleEntry&) const = default;
};

// Reads the entry of that code from its payload (the bytes after the 8-byte box header).
// handler is the track's handler type; quicktime selects the QuickTime sound layouts.
std::expected<SampleEntry, Error> parse_sample_entry(FourCc code, std::span<const std::uint8_t> payload,
                                                     FourCc handler, bool quicktime);

bool is_video_fourcc(FourCc code);
bool is_sound_fourcc(FourCc code);

// The format of a QuickTime uncompressed sound code ("NONE", "raw ", twos, sowt, in24, in32,
// fl32, fl64, lpcm).
std::expected<PcmFormat, Error> qt_pcm(FourCc code, const AudioParams& audio);

}  // namespace plenk::media::isobmff
