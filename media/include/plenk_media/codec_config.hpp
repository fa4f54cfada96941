#pragma once
// The codec configuration of one sample description: which codec, with its record.

#include "plenk_media/audio_config.hpp"
#include "plenk_media/avc_config.hpp"
#include "plenk_media/video_config.hpp"

#include <optional>
#include <string>
#include <variant>

namespace plenk::media::isobmff {

// Uncompressed sound.
struct PcmFormat {
    double sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint16_t bits = 0;
    bool is_float = false;
    bool big_endian = false;
    bool is_signed = false;

    bool operator==(const PcmFormat&) const = default;
};

// A QuickTime timecode description.
struct TimecodeConfig {
    std::optional<std::string> name;
    // Filled by the movie reader from the track's first sample; never written.
    std::optional<std::uint32_t> start_frame;
    std::uint32_t flags = 0;
    std::uint32_t timescale = 0;
    std::uint32_t frame_duration = 0;
    std::uint8_t frames = 0;

    bool operator==(const TimecodeConfig&) const = default;
};

struct CodecConfig {
    using Avc = AvcConfig;
    using Hevc = HevcConfig;
    using Av1 = Av1Config;
    using Vpc = VpcConfig;
    using Apv = ApvConfig;
    using Aac = AacConfig;
    using Pcm = PcmFormat;
    using Opus = OpusConfig;
    using Flac = FlacConfig;
    using Tmcd = TimecodeConfig;
    struct ProRes {
        FourCc code;
        bool operator==(const ProRes&) const = default;
    };
    struct Jpeg {
        FourCc code;
        bool operator==(const Jpeg&) const = default;
    };
    struct Dnxhd {
        FourCc code;
        bool operator==(const Dnxhd&) const = default;
    };
    // MPEG-1/2 audio: no configuration record.
    struct MpegAudio {
        bool operator==(const MpegAudio&) const = default;
    };
    struct Alac {
        Bytes cookie;  // the ALAC magic cookie
        bool operator==(const Alac&) const = default;
    };
    struct Ac3 {
        Bytes dac3;  // the 'dac3' payload
        bool operator==(const Ac3&) const = default;
    };
    struct Eac3 {
        Bytes dec3;  // the 'dec3' payload
        bool operator==(const Eac3&) const = default;
    };
    // Everything else: the code and the entry's whole payload.
    struct Unknown {
        FourCc code;
        Bytes payload;
        bool operator==(const Unknown&) const = default;
    };

    std::variant<Unknown, Avc, Hevc, Av1, Vpc, ProRes, Jpeg, Dnxhd, Apv, Aac, MpegAudio, Pcm, Alac, Opus, Flac, Ac3,
                 Eac3, Tmcd>
        value;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    template <class T>
    T* get() {
        return std::get_if<T>(&value);
    }

    bool operator==(const CodecConfig&) const = default;
};

// An 'esds' payload including its full-box header: MpegAudio for objectTypeIndication 0x69 and
// 0x6B, otherwise Aac with the DecoderSpecificInfo (empty without one) and the descriptor's rates.
std::expected<CodecConfig, Error> parse_esds(std::span<const std::uint8_t> payload);

}  // namespace plenk::media::isobmff
