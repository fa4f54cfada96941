#include "aac/tns.hpp"
#include "bits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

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

TEST(Levinson, FirstOrderProcessAndDegenerateInput) {
    // Autocorrelation of a first-order process with coefficient 0.9.
    std::vector<double> r(9);
    for (int k = 0; k <= 8; ++k) r[k] = std::pow(0.9, k);
    const auto [k, gain] = levinson(r, 8);
    ASSERT_EQ(k.size(), 8u);
    EXPECT_NEAR(k[0], -0.9, 1e-12);
    for (int i = 1; i < 8; ++i) EXPECT_NEAR(k[i], 0.0, 1e-12) << i;
    EXPECT_NEAR(gain, 1.0 / (1.0 - 0.81), 1e-9);

    const std::vector<double> zero(9, 0.0);
    const auto [kz, gz] = levinson(zero, 8);
    EXPECT_EQ(kz, std::vector<double>(8, 0.0));
    EXPECT_EQ(gz, 1.0);
}

IcsInfo long_ics(unsigned max_sfb) {
    IcsInfo ics;
    ics.max_sfb = max_sfb;
    return ics;
}

TEST(TnsFilterApplication, TheDecodersAllPoleFilterUndoesIt) {
    std::mt19937 gen(5);
    std::normal_distribution<float> dist(0.0f, 1000.0f);
    std::vector<float> x(1024);
    for (float& v : x) v = dist(gen);
    TnsData t;
    t.windows[0].n_filt = 1;
    t.windows[0].coef_res = 1;
    t.windows[0].filters[0] = {0, 0, 36, 4, {5, -3, 2, -1}};
    std::vector<float> y = x;
    apply_encoder(y, long_ics(43), 3, t);
    // At 48 kHz lines below band 13 (line 64) and from band 40 (line 672, the TNS_MAX_BANDS
    // limit) stay as they were.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(y[i], x[i]);
    for (int i = 672; i < 1024; ++i) ASSERT_EQ(y[i], x[i]);
    EXPECT_NE(y[100], x[100]);

    // Decoder side: the same coefficients, y[n] - sum a[i] out[n - i] recursively.
    const double iq = 8.0, half_pi = std::numbers::pi / 2;
    std::vector<double> a = {1.0};
    for (int m = 1; m <= 4; ++m) {
        const int c = t.windows[0].filters[0].coef[m - 1];
        const double par = std::sin(c / ((c >= 0 ? iq - 0.5 : iq + 0.5) / half_pi));
        std::vector<double> next = a;
        next.push_back(par);
        for (int i = 1; i < m; ++i) next[i] = a[i] + par * a[m - i];
        a = next;
    }
    std::vector<double> out(1024);
    for (int n = 64; n < 672; ++n) {
        double v = y[n];
        for (int i = 1; i <= 4 && n - i >= 64; ++i) v -= a[i] * out[n - i];
        out[n] = v;
        ASSERT_NEAR(out[n], x[n], 1e-2) << n;
    }
}

TEST(TnsAnalysis, RefusesWhatItCannotImprove) {
    std::vector<float> low(1024, 0.0f);
    for (int i = 0; i < 56; ++i) low[i] = 500.0f * std::sin(0.3f * i);
    EXPECT_FALSE(analyse_long(low, long_ics(43), 48000, 3).has_value());
    // A narrow bandwidth leaves fewer than 4 bands above 1400 Hz.
    std::vector<float> any(1024, 0.0f);
    for (int i = 0; i < 1024; ++i) any[i] = 300.0f * std::exp(-0.01f * i);
    const std::vector<float> before = any;
    EXPECT_FALSE(analyse_long(any, long_ics(16), 48000, 3).has_value());
    EXPECT_EQ(any, before);
    // A smooth decaying spectrum is very predictable: filtered, with its side information.
    const auto tns = analyse_long(any, long_ics(43), 48000, 3);
    ASSERT_TRUE(tns.has_value());
    EXPECT_EQ(tns->windows[0].n_filt, 1);
    EXPECT_EQ(tns->windows[0].coef_res, 1);
    EXPECT_EQ(tns->windows[0].filters[0].length, 36);
    EXPECT_NE(any, before);
}

}  // namespace
}  // namespace plenk::audio::aac
