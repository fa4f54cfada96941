#pragma once
// CAVLC residual blocks: the code-word lookup tables of coeff_token, total_zeros and
// run_before, and the decoding of one residual block whose coefficients go straight to a
// store chosen at compile time.

#include "h264/decode/syntax_reader.hpp"
#include "plenk_media/bit_reader.hpp"
#include "plenk_video/tables.hpp"

#include <array>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

namespace plenk::video::h264::decode::cavlc {

// One prefix code with at most 16 leading zero bits and at most 5 bits after the first one.
// Row = leading zeros (0..16), column = the 5 bits after the first one bit; an entry is
// (length << 8) | symbol, 0 where no code word starts with the pattern.
class VlcTable {
public:
    static constexpr std::size_t ROWS = 17, COLS = 32, SIZE = ROWS * COLS;

    struct Row {
        Code code;
        std::uint8_t value = 0;
    };
    // Code words of length 0 are skipped; later rows overwrite earlier entries.
    static VlcTable build(std::span<const Row> rows);

    // Reads one code word; on failure the reader has not moved.
    std::expected<std::uint8_t, Error> decode(media::BitReader& r) const;

    std::uint16_t entry(std::size_t i) const { return entries_[i]; }

private:
    std::array<std::uint16_t, SIZE> entries_{};
};

struct Tables {
    std::array<VlcTable, 6> coeff_token;        // nC class 0..5
    std::array<VlcTable, 15> total_zeros;       // tzVlcIndex - 1
    std::array<VlcTable, 3> total_zeros_dc420;  // tzVlcIndex - 1
    std::array<VlcTable, 7> total_zeros_dc422;
    std::array<VlcTable, 7> run_before;         // min(zerosLeft, 7) - 1
};

// The process-wide table set, built on first use.
const Tables& tables();

inline unsigned nc_class(std::int32_t nc) {
    if (nc == -2) return 5;
    if (nc == -1) return 4;
    const auto u = static_cast<std::uint32_t>(nc);
    return u < 2 ? 0 : u < 4 ? 1 : u < 8 ? 2 : 3;
}

// One residual_block_cavlc: every nonzero coefficient goes to store(index from start_idx,
// level). Returns TotalCoeff.
template <class Store>
std::expected<std::uint8_t, Error> residual_block(media::BitReader& r, unsigned start_idx, unsigned end_idx,
                                                  unsigned max_num_coeff, std::int32_t nc, Store&& store) {
    const Tables& t = tables();
    PLENK_TRY(const std::uint8_t token, t.coeff_token[nc_class(nc)].decode(r));
    const unsigned total = token & 0x1F;
    const unsigned trailing = (token >> 5) & 7;
    if (total == 0) return std::uint8_t{0};
    if (total > max_num_coeff) return std::unexpected(error::invalid("TotalCoeff exceeds maxNumCoeff"));

    std::int32_t levels[16];
    unsigned suffix_length = (total > 10 && trailing < 3) ? 1 : 0;
    for (unsigned i = 0; i < trailing; ++i) {
        if (r.bits_left() == 0) return std::unexpected(error::bitstream(media::BitError::Eof));
        const bool neg = (r.peek32() >> 31) != 0;
        r.pos += 1;
        levels[i] = neg ? -1 : 1;
    }
    for (unsigned i = trailing; i < total; ++i) {
        const std::uint32_t peek = r.peek32();
        if (peek < 64) return std::unexpected(error::invalid("level_prefix too large"));
        const unsigned prefix = static_cast<unsigned>(std::countl_zero(peek));
        if (r.bits_left() < prefix + 1) return std::unexpected(error::bitstream(media::BitError::Eof));
        r.pos += prefix + 1;
        unsigned suffix_size = suffix_length;
        if (prefix >= 15) suffix_size = prefix - 3;
        else if (prefix == 14 && suffix_length == 0) suffix_size = 4;
        std::uint32_t suffix = 0;
        if (suffix_size > 0) {
            PLENK_TRY(suffix, read_u(r, suffix_size));
        }
        // At most (15 << 6) + 2^22 + 2^13: the code stays well inside 32 bits.
        std::int32_t code = static_cast<std::int32_t>((std::min(15u, prefix) << suffix_length) + suffix);
        if (prefix >= 15 && suffix_length == 0) code += 15;
        if (prefix >= 16) code += (std::int32_t{1} << (prefix - 3)) - 4096;
        if (i == trailing && trailing < 3) code += 2;
        const std::int32_t value = (code % 2 == 0) ? (code + 2) >> 1 : (-code - 1) >> 1;
        levels[i] = value;
        if (suffix_length == 0) suffix_length = 1;
        const std::int32_t mag = value < 0 ? -value : value;
        if (mag > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
    }
    const unsigned span = end_idx - start_idx + 1;
    unsigned total_zeros = 0;
    if (total < span) {
        const VlcTable& tz = max_num_coeff == 4   ? t.total_zeros_dc420[total - 1]
                             : max_num_coeff == 8 ? t.total_zeros_dc422[total - 1]
                                                  : t.total_zeros[total - 1];
        PLENK_TRY(total_zeros, tz.decode(r));
    }
    if (total + total_zeros > span) return std::unexpected(error::invalid("total_zeros out of range"));
    unsigned zeros_left = total_zeros;
    unsigned pos = start_idx + total + total_zeros - 1;
    for (unsigned i = 0; i < total; ++i) {
        store(pos - start_idx, levels[i]);
        if (i + 1 == total) break;
        if (zeros_left > 0) {
            PLENK_TRY(const unsigned run, t.run_before[std::min(zeros_left, 7u) - 1].decode(r));
            if (run > zeros_left) return std::unexpected(error::invalid("run_before out of range"));
            zeros_left -= run;
            pos -= run + 1;
        } else {
            pos -= 1;
        }
    }
    return static_cast<std::uint8_t>(total);
}

}  // namespace plenk::video::h264::decode::cavlc
