#pragma once
// Text fields of movie files: bytes decoded as UTF-8 with every invalid sequence replaced by
// U+FFFD (one replacement per maximal ill-formed subsequence).

#include <cstdint>
#include <span>
#include <string>

namespace plenk::media::isobmff {

std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// True when bytes are well-formed UTF-8.
bool is_utf8(std::span<const std::uint8_t> bytes);

}  // namespace plenk::media::isobmff
