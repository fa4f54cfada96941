#pragma once
// The one error of the bit reader and the NAL unit splitters.

#include <cstdint>
#include <string_view>

namespace plenk::media {

enum class BitError : std::uint8_t {
    Eof,                   // a read needs bits beyond the end, or a length prefix overruns the data
    InvalidExpGolomb,      // more than 32 leading zeros, or a value outside the result type
    InvalidNalLengthSize,  // a NAL length prefix size outside 1 to 4
};

// The fixed display text.
std::string_view to_string(BitError e);
// The variant name alone.
std::string_view debug_string(BitError e);

}  // namespace plenk::media
