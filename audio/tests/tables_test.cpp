#include "aac/band_tables.hpp"
#include "aac/huffman_tables.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace plenk::audio::aac {
namespace {

struct Book {
    const char* name;
    std::span<const HuffCode> codes;
    std::size_t size;
};

const Book BOOKS_UNDER_TEST[] = {
    {"SCALEFACTOR", SCALEFACTOR, 121}, {"SPECTRUM_1", SPECTRUM_1, 81},   {"SPECTRUM_2", SPECTRUM_2, 81},
    {"SPECTRUM_3", SPECTRUM_3, 81},    {"SPECTRUM_4", SPECTRUM_4, 81},   {"SPECTRUM_5", SPECTRUM_5, 81},
    {"SPECTRUM_6", SPECTRUM_6, 81},    {"SPECTRUM_7", SPECTRUM_7, 64},   {"SPECTRUM_8", SPECTRUM_8, 64},
    {"SPECTRUM_9", SPECTRUM_9, 169},   {"SPECTRUM_10", SPECTRUM_10, 169}, {"SPECTRUM_11", SPECTRUM_11, 289},
};

TEST(AacTables, EveryCodebookIsCompleteAndPrefixFree) {
    for (const Book& b : BOOKS_UNDER_TEST) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(b.codes.size(), b.size);
        // Kraft sum in units of 2^-32: exactly 1 for a complete code.
        std::uint64_t kraft = 0;
        for (const HuffCode& c : b.codes) {
            ASSERT_GE(c.length, 1);
            ASSERT_LE(c.length, 19);
            ASSERT_LT(c.code, 1u << c.length);
            kraft += std::uint64_t{1} << (32 - c.length);
        }
        EXPECT_EQ(kraft, std::uint64_t{1} << 32);
        for (std::size_t i = 0; i < b.codes.size(); ++i) {
            for (std::size_t j = 0; j < b.codes.size(); ++j) {
                const HuffCode a = b.codes[i], c = b.codes[j];
                if (i == j || a.length > c.length) continue;
                EXPECT_NE(c.code >> (c.length - a.length), a.code) << i << " is a prefix of " << j;
            }
        }
    }
}

TEST(AacTables, KnownCodeWords) {
    EXPECT_EQ(SCALEFACTOR[60].length, 1);
    EXPECT_EQ(SCALEFACTOR[60].code, 0u);
    EXPECT_EQ(SCALEFACTOR[59].length, 3);
    EXPECT_EQ(SCALEFACTOR[61].length, 4);
    EXPECT_EQ(SPECTRUM_1[40].length, 1);  // four zeros
    EXPECT_EQ(SPECTRUM_1[40].code, 0u);
    EXPECT_EQ(SPECTRUM_11[288].length, 5);  // the double escape
}

TEST(AacTables, SamplingFrequenciesAndBandTables) {
    const std::uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000, 7350};
    ASSERT_EQ(SAMPLING_FREQUENCY.size(), 13u);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(SAMPLING_FREQUENCY[i], rates[i]);

    const int long_offsets[] = {42, 42, 48, 50, 50, 52, 48, 48, 44, 44, 44, 41, 41};
    const int short_offsets[] = {13, 13, 13, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16};
    for (int i = 0; i < 13; ++i) {
        const SwbTables& t = SWB_TABLES[i];
        EXPECT_EQ(t.swb_offset_long_window.size(), std::size_t(long_offsets[i])) << i;
        EXPECT_EQ(t.swb_offset_short_window.size(), std::size_t(short_offsets[i])) << i;
        EXPECT_EQ(t.num_swb_long_window + 1u, t.swb_offset_long_window.size());
        EXPECT_EQ(t.num_swb_short_window + 1u, t.swb_offset_short_window.size());
        EXPECT_EQ(t.swb_offset_long_window.front(), 0);
        EXPECT_EQ(t.swb_offset_long_window.back(), 1024);
        EXPECT_EQ(t.swb_offset_short_window.back(), 128);
        for (std::size_t b = 1; b < t.swb_offset_long_window.size(); ++b) {
            EXPECT_EQ((t.swb_offset_long_window[b] - t.swb_offset_long_window[b - 1]) % 4, 0);
        }
    }
    // 48 kHz: line 64 starts band 13, the TNS range ends at band 40 (long) and 14 (short).
    EXPECT_EQ(SWB_TABLES[3].swb_offset_long_window[13], 64);
    EXPECT_EQ(TNS_MAX_BANDS_LONG[3], 40);
    EXPECT_EQ(TNS_MAX_BANDS_SHORT[3], 14);
    EXPECT_EQ(TNS_MAX_BANDS_LONG[12], TNS_MAX_BANDS_LONG[11]);
}

}  // namespace
}  // namespace plenk::audio::aac
