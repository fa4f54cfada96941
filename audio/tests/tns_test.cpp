#include "aac/tns.hpp"
#include "bits.hpp"

#include <gtest/gtest.h>

namespace plenk::audio::aac {
namespace {

using testing::bit_string;

IcsInfo ics_of(std::uint8_t sequence) {
    IcsInfo ics;
    ics.window_sequence = sequence;
    return ics;
}

TEST(TnsData, EmptyFiltersStillCostTheirCounts) {
    const TnsData empty;
    EXPECT_EQ(tns_bits(std::nullopt, ics_of(ONLY_LONG_SEQUENCE)), 1u);
    EXPECT_EQ(tns_bits(empty, ics_of(ONLY_LONG_SEQUENCE)), 1u + 2);
    EXPECT_EQ(tns_bits(empty, ics_of(EIGHT_SHORT_SEQUENCE)), 1u + 8);
    media::BitWriter w;
    empty.write(w, ics_of(EIGHT_SHORT_SEQUENCE));
    EXPECT_EQ(bit_string(w), "00000000");
}

TEST(TnsData, LongFilterFieldsAndTwosComplementCoefficients) {
    TnsData t;
    TnsWindow& w0 = t.windows[0];
    w0.n_filt = 1;
    w0.coef_res = 1;
    w0.filters[0] = {0, 0, 36, 3, {7, -8, -1}};
    media::BitWriter w;
    t.write(w, ics_of(ONLY_LONG_SEQUENCE));
    EXPECT_EQ(bit_string(w), "01" "1" "100100" "00011" "0" "0" "0111" "1000" "1111");
    EXPECT_EQ(tns_bits(t, ics_of(ONLY_LONG_SEQUENCE)), 1 + w.bit_len());

    // 3-bit coefficients with compression drop to 2 bits each.
    w0.coef_res = 0;
    w0.filters[0].coef_compress = 1;
    w0.filters[0].coef = {1, -2, -1};
    media::BitWriter c;
    t.write(c, ics_of(ONLY_LONG_SEQUENCE));
    EXPECT_EQ(bit_string(c), "01" "0" "100100" "00011" "0" "1" "01" "10" "11");
    EXPECT_EQ(tns_bits(t, ics_of(ONLY_LONG_SEQUENCE)), 1 + c.bit_len());
}

TEST(TnsData, ShortWindowsAndZeroOrderFilters) {
    TnsData t;
    for (int w = 0; w < 8; w += 3) {
        t.windows[w].n_filt = 1;
        t.windows[w].coef_res = 1;
        t.windows[w].filters[0] = {1, 0, 5, static_cast<std::uint8_t>(w % 2 ? 0 : 2), {3, -3}};
    }
    media::BitWriter w;
    t.write(w, ics_of(EIGHT_SHORT_SEQUENCE));
    EXPECT_EQ(tns_bits(t, ics_of(EIGHT_SHORT_SEQUENCE)), 1 + w.bit_len());
    // Window 3 has order 0: n_filt, coef_res, length and order only.
    EXPECT_EQ(bit_string(w).substr(0, 1 + 1 + 4 + 3 + 2 + 8), "1" "1" "0101" "010" "10" "00111101");
}

}  // namespace
}  // namespace plenk::audio::aac
