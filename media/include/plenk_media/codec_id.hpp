#pragma once
// Codec identifiers the container derives from sample data, beyond the sample descriptions.

#include <cstdint>

namespace plenk::media::id {

enum class CodecId : std::uint8_t {
    Mp1,  // MPEG audio Layer I
    Mp2,  // Layer II
    Mp3,  // Layer III
};

}  // namespace plenk::media::id
