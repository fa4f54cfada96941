#include "plenk_media/bit_reader.hpp"

namespace plenk::media {

BitReader::BitReader(std::span<const std::uint8_t> data) : data_(data) {
    for (std::size_t i = data_.size(); i-- > 0;) {
        if (data_[i] == 0) continue;
        const std::uint64_t t = static_cast<std::uint64_t>(std::countr_zero(data_[i]));
        const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        // 8 * i + 7 - t, saturating for slices too long to number every bit.
        last_one_ = i > (max - 7) / 8 ? max : 8 * std::uint64_t{i} + 7 - t;
        break;
    }
}

std::uint32_t BitReader::peek_tail(std::span<const std::uint8_t> data, std::uint32_t n, std::uint64_t byte_index,
                                   std::uint32_t bit_offset) {
    if (n == 0) return 0;
    std::uint64_t window = 0;
    for (std::uint64_t i = 0; i < 5; ++i) {
        const std::uint64_t at = byte_index + i;
        window = (window << 8) | (at < data.size() ? data[at] : 0u);
    }
    window <<= 24 + (bit_offset & 7);
    return static_cast<std::uint32_t>(window >> (64 - n));
}

std::expected<std::uint64_t, BitError> BitReader::read_bits_u64(std::uint32_t n) {
    if (n <= 32) {
        const auto v = read_bits(n);
        if (!v) return std::unexpected(v.error());
        return std::uint64_t{*v};
    }
    if (bits_left() < n - 32) return std::unexpected(BitError::Eof);
    std::uint32_t high_width = n - 32;
    if (n > 64) {
        pos += n - 64;
        high_width = 32;
    }
    const auto high = read_bits(high_width);
    if (!high) return std::unexpected(high.error());
    const auto low = read_bits(32);
    if (!low) return std::unexpected(low.error());
    return (std::uint64_t{*high} << 32) | *low;
}

std::expected<std::uint64_t, BitError> BitReader::read_code_num_slow() {
    std::uint32_t zeros = 0;
    for (;;) {
        const auto bit = read_flag();
        if (!bit) return std::unexpected(bit.error());
        if (*bit) break;
        if (++zeros > 32) return std::unexpected(BitError::InvalidExpGolomb);
    }
    if (zeros == 0) return 0u;
    const auto suffix = read_bits_u64(zeros);
    if (!suffix) return suffix;
    return (std::uint64_t{1} << zeros) - 1 + *suffix;
}

std::expected<std::uint64_t, BitError> BitReader::read_code_num() {
    if (const auto code = take_short_code()) return std::uint64_t{*code};
    return read_code_num_slow();
}

std::expected<std::uint32_t, BitError> BitReader::read_ue_slow() {
    const auto k = read_code_num_slow();
    if (!k) return std::unexpected(k.error());
    if (*k > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(BitError::InvalidExpGolomb);
    return static_cast<std::uint32_t>(*k);
}

std::expected<std::int32_t, BitError> BitReader::read_se() {
    const auto k = read_code_num();
    if (!k) return std::unexpected(k.error());
    // Odd code numbers are positive, even ones zero or negative: 1, -1, 2, -2, ...
    const std::int64_t v = (*k & 1) ? static_cast<std::int64_t>((*k + 1) / 2) : -static_cast<std::int64_t>(*k / 2);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(BitError::InvalidExpGolomb);
    }
    return static_cast<std::int32_t>(v);
}

}  // namespace plenk::media
