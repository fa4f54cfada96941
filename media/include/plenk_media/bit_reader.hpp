#pragma once
// Most-significant-bit-first reader over a borrowed RBSP, with the Exp-Golomb codes of H.264.
//
// Bit number `pos` is bit 7 - (pos % 8) of byte pos / 8. `pos` is public: parsers set it to
// resume at a known offset and table decoders advance it after a peek. It may run past the
// end; every read then fails with Eof.

#include "plenk_media/bit_error.hpp"
#include "plenk_media/endian.hpp"

#include <bit>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>

namespace plenk::media {

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data);

    std::span<const std::uint8_t> data() const { return data_; }
    // Position of the last 1 bit of the data (the RBSP stop bit); absent when every bit is 0.
    std::optional<std::uint64_t> last_one() const { return last_one_; }

    // Bits between `pos` and the end of the data, 0 once `pos` has passed it.
    std::uint64_t bits_left() const {
        const std::uint64_t total =
            data_.size() > std::numeric_limits<std::uint64_t>::max() / 8 ? std::numeric_limits<std::uint64_t>::max()
                                                                          : std::uint64_t{data_.size()} * 8;
        return total > pos ? total - pos : 0;
    }

    std::expected<bool, BitError> read_flag() {
        if (bits_left() == 0) return std::unexpected(BitError::Eof);
        const bool bit = (data_[pos / 8] >> (7 - pos % 8)) & 1;
        ++pos;
        return bit;
    }

    // The next n bits as an unsigned number. Widths above 32 skip the high n - 32 bits.
    // On Eof nothing is consumed.
    std::expected<std::uint32_t, BitError> read_bits(std::uint32_t n) {
        if (bits_left() < n) return std::unexpected(BitError::Eof);
        if (n == 0) return 0u;
        if (n > 32) {
            pos += n - 32;
            n = 32;
        }
        const std::uint32_t v = peek32() >> (32 - n);
        pos += n;
        return v;
    }

    // The next n bits; widths above 64 keep the low 64 bits of the n-bit number. For n > 32
    // an Eof may come after the first part has been consumed.
    std::expected<std::uint64_t, BitError> read_bits_u64(std::uint32_t n);

    std::expected<std::uint32_t, BitError> read_ue() {
        if (const auto code = take_short_code()) return *code;
        return read_ue_slow();
    }

    // ue(v) + k, for syntax elements coded as their value minus k.
    std::expected<std::uint32_t, BitError> read_ue_plus(std::uint32_t k) {
        auto v = read_ue();
        if (!v) return v;
        if (*v > std::numeric_limits<std::uint32_t>::max() - k) return std::unexpected(BitError::InvalidExpGolomb);
        return *v + k;
    }

    std::expected<std::int32_t, BitError> read_se();

    // The next 32 bits without consuming them; zeros past the end.
    std::uint32_t peek32() const {
        const std::uint64_t byte = pos / 8;
        const std::uint32_t shift = static_cast<std::uint32_t>(pos % 8);
        if (byte < data_.size() && data_.size() - byte >= 8) {
            return static_cast<std::uint32_t>((load_be64(data_.data() + byte) << shift) >> 32);
        }
        return peek_tail(data_, 32, byte, shift);
    }

    bool more_rbsp_data() const { return last_one_.has_value() && pos < *last_one_; }

    // The n bits (n <= 32) that start at bit `bit_offset` (0..7) of byte `byte_index`,
    // every byte at or past the end of `data` read as zero.
    static std::uint32_t peek_tail(std::span<const std::uint8_t> data, std::uint32_t n, std::uint64_t byte_index,
                                   std::uint32_t bit_offset);

    // The Exp-Golomb code number read bit by bit: at most 32 leading zeros, value up to 2^33 - 2.
    // Consumes the zeros it counted before it fails.
    std::expected<std::uint64_t, BitError> read_code_num_slow();

    std::uint64_t pos = 0;

private:
    // The code number of a code with at most 15 leading zeros that ends within the data,
    // consumed; nothing (and nothing consumed) otherwise.
    std::optional<std::uint32_t> take_short_code() {
        const std::uint32_t w = peek32();
        if (w < 0x10000) return std::nullopt;
        const std::uint32_t c = 2 * static_cast<std::uint32_t>(std::countl_zero(w)) + 1;
        if (bits_left() < c) return std::nullopt;
        pos += c;
        return (w >> (32 - c)) - 1;
    }
    std::expected<std::uint32_t, BitError> read_ue_slow();
    // The code number through the fast path when it applies, else the slow one.
    std::expected<std::uint64_t, BitError> read_code_num();

    std::span<const std::uint8_t> data_;
    std::optional<std::uint64_t> last_one_;
};

}  // namespace plenk::media
