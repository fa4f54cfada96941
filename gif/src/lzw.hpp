#pragma once
// The variable-length LZW compression of GIF image data, packed into data
// sub-blocks of at most 255 bytes.

#include <cstdint>
#include <span>
#include <vector>

namespace plenk::gif {

// Appends the minimum code size byte, the compressed indices in sub-blocks and
// the block terminator. Every index must be below 1 << min_code_size (2..8).
void lzw_compress(std::span<const std::uint8_t> indices, std::uint8_t min_code_size, std::vector<std::uint8_t>& out);

}  // namespace plenk::gif
