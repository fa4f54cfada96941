#include "plenk_media/bit_writer.hpp"

#include <bit>
#include <limits>
#include <utility>

namespace plenk::media {

void BitWriter::write_bytes(std::span<const std::uint8_t> bytes) {
    if (nbits_ == 0) {
        buf_.insert(buf_.end(), bytes.begin(), bytes.end());
        return;
    }
    for (const std::uint8_t b : bytes) put(b, 8);
}

void BitWriter::write_code_num(std::uint64_t k) {
    if (k == std::numeric_limits<std::uint64_t>::max()) {
        // k + 1 = 2^64 has 65 bits: 64 zeros, the 1, then 64 zeros.
        write_bits(0, 64);
        write_bit(true);
        write_bits(0, 64);
        return;
    }
    const std::uint64_t v = k + 1;
    const std::uint32_t len = static_cast<std::uint32_t>(std::bit_width(v));
    if (2 * len - 1 <= 32) {
        put(static_cast<std::uint32_t>(v), 2 * len - 1);
        return;
    }
    write_bits(0, len - 1);
    if (len <= 32) {
        put(static_cast<std::uint32_t>(v), len);
    } else {
        put(static_cast<std::uint32_t>(v >> 32), len - 32);
        put(static_cast<std::uint32_t>(v), 32);
    }
}

std::vector<std::uint8_t> BitWriter::finish() {
    align_zero();
    acc_ = 0;
    nbits_ = 0;
    return std::exchange(buf_, {});
}

}  // namespace plenk::media
