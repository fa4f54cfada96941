#pragma once
// Costing and writing quantised spectral values with the AAC spectrum codebooks.

#include "aac/huffman_tables.hpp"

#include <cstdint>
#include <span>
#include <utility>

namespace plenk::media {
class BitWriter;
}

namespace plenk::audio::aac {

struct BookInfo {
    std::span<const HuffCode> codes;
    unsigned dim;            // values per tuple
    std::int32_t lav;        // largest absolute value (16 = escape in book 11)
    std::uint32_t base;      // index base
    bool is_signed;          // sign inside the code word; otherwise one sign bit per non-zero value
};

// Descriptors of books 1..11 (entry book - 1).
extern const std::array<BookInfo, 11> BOOKS;

// The descriptor of a book; 0 selects book 1 and numbers above 11 select book 11.
const BookInfo& book_info(unsigned book);

// Bits write_spectral writes for values[0 .. len) (len rounded down to whole tuples).
std::uint32_t count_bits(unsigned book, std::span<const std::int32_t> values);
// The costs in book and book + 1 for an odd book 1, 3, 5, 7 or 9.
std::pair<std::uint32_t, std::uint32_t> count_bits_pair(unsigned book, std::span<const std::int32_t> values);
void write_spectral(media::BitWriter& writer, unsigned book, std::span<const std::int32_t> values);

}  // namespace plenk::audio::aac
