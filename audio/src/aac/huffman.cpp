#include "aac/huffman.hpp"

#include "aac/check.hpp"

#include "plenk_media/bit_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace plenk::audio::aac {

const std::array<BookInfo, 11> BOOKS = {{
    {SPECTRUM_1, 4, 1, 3, true},
    {SPECTRUM_2, 4, 1, 3, true},
    {SPECTRUM_3, 4, 2, 3, false},
    {SPECTRUM_4, 4, 2, 3, false},
    {SPECTRUM_5, 2, 4, 9, true},
    {SPECTRUM_6, 2, 4, 9, true},
    {SPECTRUM_7, 2, 7, 8, false},
    {SPECTRUM_8, 2, 7, 8, false},
    {SPECTRUM_9, 2, 12, 13, false},
    {SPECTRUM_10, 2, 12, 13, false},
    {SPECTRUM_11, 2, 16, 17, false},
}};

const BookInfo& book_info(unsigned book) { return BOOKS[std::clamp(book, 1u, 11u) - 1]; }

namespace {

std::uint32_t magnitude(std::int32_t v) { return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v); }

// Tuple index and the number of sign bits of the tuple at values[i].
std::uint32_t tuple_index(const BookInfo& b, const std::int32_t* v, std::uint32_t& signs) {
    std::uint32_t idx = 0;
    for (unsigned j = 0; j < b.dim; ++j) {
        std::uint32_t u;
        if (b.is_signed) {
            u = static_cast<std::uint32_t>(v[j] + b.lav);
        } else {
            u = std::min(magnitude(v[j]), static_cast<std::uint32_t>(b.lav));
            signs += v[j] != 0;
        }
        idx = idx * b.base + u;
    }
    require(idx < b.codes.size(), "spectral value outside the codebook");
    return idx;
}

// Escape of |v| >= 16 in book 11: h - 4 ones, a zero, then |v| - 2^h in h bits.
unsigned escape_exponent(std::uint32_t m) { return static_cast<unsigned>(std::bit_width(m)) - 1; }

std::size_t whole_tuples(const BookInfo& b, std::span<const std::int32_t> values) {
    return values.size() - values.size() % b.dim;
}

}  // namespace

std::uint32_t count_bits(unsigned book, std::span<const std::int32_t> values) {
    const BookInfo& b = book_info(book);
    const bool escapes = book >= 11;
    const std::size_t len = whole_tuples(b, values);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < len; i += b.dim) {
        std::uint32_t signs = 0;
        bits += b.codes[tuple_index(b, &values[i], signs)].length + signs;
        if (escapes) {
            for (unsigned j = 0; j < b.dim; ++j) {
                const std::uint32_t m = magnitude(values[i + j]);
                if (m >= 16) bits += 2 * escape_exponent(m) - 3;
            }
        }
    }
    return bits;
}

std::pair<std::uint32_t, std::uint32_t> count_bits_pair(unsigned book, std::span<const std::int32_t> values) {
    const BookInfo& b = book_info(book);
    const BookInfo& b2 = book_info(book + 1);
    const std::size_t len = whole_tuples(b, values);
    std::uint32_t first = 0, second = 0;
    for (std::size_t i = 0; i < len; i += b.dim) {
        std::uint32_t signs = 0;
        const std::uint32_t idx = tuple_index(b, &values[i], signs);
        first += b.codes[idx].length + signs;
        second += b2.codes[idx].length + signs;
    }
    return {first, second};
}

void write_spectral(media::BitWriter& writer, unsigned book, std::span<const std::int32_t> values) {
    const BookInfo& b = book_info(book);
    const bool escapes = book >= 11;
    const std::size_t len = whole_tuples(b, values);
    for (std::size_t i = 0; i < len; i += b.dim) {
        std::uint32_t signs = 0;
        const HuffCode c = b.codes[tuple_index(b, &values[i], signs)];
        writer.write_bits(c.code, c.length);
        if (!b.is_signed) {
            for (unsigned j = 0; j < b.dim; ++j) {
                if (values[i + j] != 0) writer.write_bit(values[i + j] < 0);
            }
        }
        if (escapes) {
            for (unsigned j = 0; j < b.dim; ++j) {
                const std::uint32_t m = magnitude(values[i + j]);
                if (m < 16) continue;
                const unsigned h = escape_exponent(m);
                writer.write_bits((1u << (h - 4)) - 1, h - 4);
                writer.write_bit(false);
                writer.write_bits(m - (1u << h), h);
            }
        }
    }
}

}  // namespace plenk::audio::aac
