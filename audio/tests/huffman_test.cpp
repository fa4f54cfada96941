#include "aac/huffman.hpp"
#include "bits.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plenk::audio::aac {
namespace {

using testing::bit_string;
using testing::BitCursor;
using Values = std::vector<std::int32_t>;

TEST(Huffman, CostsOfZeroTuples) {
    const Values four(4, 0), two(2, 0);
    const unsigned quad_cost[] = {1, 3, 1, 4};
    for (unsigned b = 1; b <= 4; ++b) EXPECT_EQ(count_bits(b, four), quad_cost[b - 1]) << b;
    const unsigned pair_cost[] = {1, 4, 1, 5, 1, 6, 4};  // books 5 .. 11
    for (unsigned b = 5; b <= 11; ++b) EXPECT_EQ(count_bits(b, two), pair_cost[b - 5]) << b;
}

TEST(Huffman, EscapesOfBook11) {
    const Values pair = {16, -20};
    media::BitWriter w;
    write_spectral(w, 11, pair);
    const HuffCode esc = SPECTRUM_11[16 * 17 + 16];
    std::string want;
    for (int i = esc.length - 1; i >= 0; --i) want += ((esc.code >> i) & 1) ? '1' : '0';
    want += "01" "00000" "00100";
    EXPECT_EQ(bit_string(w), want);
    EXPECT_EQ(count_bits(11, pair), 17u);

    const Values largest = {8191, 0};
    EXPECT_EQ(count_bits(11, largest), SPECTRUM_11[16 * 17].length + 1u + 21u);
    media::BitWriter big;
    write_spectral(big, 11, largest);
    EXPECT_EQ(bit_string(big).substr(SPECTRUM_11[16 * 17].length + 1), "11111111" "0" "111111111111");
}

TEST(Huffman, LengthIsRoundedDownToWholeTuples) {
    const Values five = {1, 0, 0, 0, 1};
    EXPECT_EQ(count_bits(1, five), count_bits(1, Values{1, 0, 0, 0}));
    media::BitWriter w;
    write_spectral(w, 1, five);
    EXPECT_EQ(w.bit_len(), count_bits(1, five));
}

// Reads one tuple of a book back from its code word, sign bits and escapes.
Values decode_tuple(BitCursor& in, unsigned book) {
    const BookInfo& b = book_info(book);
    std::uint32_t code = 0;
    unsigned length = 0;
    for (;;) {
        code = (code << 1) | in.take(1);
        ++length;
        for (std::size_t idx = 0; idx < b.codes.size(); ++idx) {
            if (b.codes[idx].length != length || b.codes[idx].code != code) continue;
            Values v(b.dim);
            std::uint32_t rest = static_cast<std::uint32_t>(idx);
            for (unsigned j = b.dim; j-- > 0;) {
                v[j] = static_cast<std::int32_t>(rest % b.base) - (b.is_signed ? b.lav : 0);
                rest /= b.base;
            }
            if (!b.is_signed) {
                for (auto& x : v) {
                    if (x != 0 && in.take(1)) x = -x;
                }
            }
            if (book == 11) {
                for (auto& x : v) {
                    if (x != 16 && x != -16) continue;
                    unsigned h = 4;
                    while (in.take(1)) ++h;
                    const std::int32_t m = static_cast<std::int32_t>((1u << h) + in.take(h));
                    x = x < 0 ? -m : m;
                }
            }
            return v;
        }
        if (length > 19) ADD_FAILURE() << "no code word";
        if (length > 19) return {};
    }
}

TEST(Huffman, CountEqualsWrittenBitsAndValuesReadBack) {
    std::mt19937 rng(18);
    for (unsigned book = 1; book <= 11; ++book) {
        const BookInfo& b = book_info(book);
        const std::int32_t lav = book == 11 ? 8191 : b.lav;
        for (int trial = 0; trial < 50; ++trial) {
            // Mostly small values, as in real bands, with the extremes mixed in.
            std::uniform_int_distribution<std::int32_t> any(-lav, lav), small(-std::min(lav, 3), std::min(lav, 3));
            Values v(4 * (1 + trial % 16));
            for (auto& x : v) x = (rng() % 4 == 0) ? any(rng) : small(rng);
            v[0] = lav;
            v[1] = -lav;
            media::BitWriter w;
            write_spectral(w, book, v);
            ASSERT_EQ(w.bit_len(), count_bits(book, v)) << "book " << book;
            if (book % 2 == 1 && book < 11) {
                const auto [odd, even] = count_bits_pair(book, v);
                EXPECT_EQ(odd, count_bits(book, v));
                EXPECT_EQ(even, count_bits(book + 1, v));
            }
            const std::string bits = bit_string(w);
            BitCursor in{bits};
            Values back;
            while (!in.done() && back.size() < v.size()) {
                const Values t = decode_tuple(in, book);
                ASSERT_FALSE(t.empty());
                back.insert(back.end(), t.begin(), t.end());
            }
            EXPECT_EQ(back, v) << "book " << book;
            EXPECT_TRUE(in.done());
        }
    }
}

TEST(Huffman, OutOfRangeBookNumbersSelectTheNearestBook) {
    const Values v = {1, -1, 0, 1};
    EXPECT_EQ(count_bits(0, v), count_bits(1, v));
    EXPECT_EQ(count_bits(14, v), count_bits(11, v));
}

}  // namespace
}  // namespace plenk::audio::aac
