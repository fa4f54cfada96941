#pragma once
// The error of the export library: its own fixed texts, and the errors of the
// layers below it, passed on unchanged.

#include "orvo_core/error.hpp"
#include "orvo_core/json_error.hpp"
#include "orvo_core/wav_stream.hpp"
#include "plenk_gif/write.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace orvo::encode {

enum class Fault : std::uint8_t {
    OutputPath,         // "expected an .mp4 or .gif output path"
    LongEdge,           // "output long edge must be even and between 2 and 4096 pixels"
    SampleFormat,       // "Expected mono or stereo signed 16-bit PCM WAV"
    TruncatedPcm,       // "Truncated PCM source"
    IntegralRange,      // "out of range integral type conversion attempted"
};

// The fixed English text of a fault.
std::string_view fault_text(Fault fault);

struct Error {
    // A frame buffer of the wrong length for its picture.
    struct FrameLength {
        std::uint64_t actual = 0, expected = 0;
    };
    // A read or seek on an open media file failed.
    struct Io {
        std::error_code source;
    };

    std::variant<Fault, FrameLength, Io, core::Error, core::WavError, core::JsonError, plenk::gif::Error> value;

    bool is(Fault f) const { return std::holds_alternative<Fault>(value) && std::get<Fault>(value) == f; }
    std::string to_string() const;
};

}  // namespace orvo::encode
