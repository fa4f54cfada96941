#include "aac/band_tables.hpp"
#include "aac/encoder/quant.hpp"
#include "aac/huffman.hpp"

#include "plenk_media/bit_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace plenk::audio::aac {
namespace {

const auto& LONG48 = SWB_OFFSET_LONG_WINDOW_48;
const auto& SHORT48 = SWB_OFFSET_SHORT_WINDOW_48;

IcsInfo long_ics(unsigned max_sfb) {
    IcsInfo ics;
    ics.max_sfb = max_sfb;
    return ics;
}

IcsInfo short_ics(unsigned max_sfb, std::vector<std::uint8_t> groups) {
    IcsInfo ics;
    ics.max_sfb = max_sfb;
    ics.window_sequence = EIGHT_SHORT_SEQUENCE;
    ics.num_window_groups = static_cast<unsigned>(groups.size());
    ics.window_group_length = {};
    for (std::size_t g = 0; g < groups.size(); ++g) ics.window_group_length[g] = groups[g];
    return ics;
}

std::vector<std::vector<float>> flat_thresholds(unsigned groups, unsigned bands, float t) {
    return std::vector<std::vector<float>>(groups, std::vector<float>(bands, t));
}

std::vector<float> gaussian_spectrum(unsigned seed, float sigma) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, sigma);
    std::vector<float> x(1024);
    for (auto& v : x) v = noise(rng);
    return x;
}

std::vector<float> ramp() {
    std::vector<float> x(1024);
    for (int i = 0; i < 1024; ++i) x[i] = static_cast<float>(i) - 500.0f;
    return x;
}

TEST(ChannelInput, LongBlockKeepsLineOrder) {
    const std::vector<float> x = ramp();
    const ChannelInput in(long_ics(43), LONG48, x, flat_thresholds(1, 43, 2.0f), std::nullopt);
    ASSERT_EQ(in.coefs.size(), LONG48[43]);
    EXPECT_TRUE(std::equal(in.coefs.begin(), in.coefs.end(), x.begin()));
    ASSERT_EQ(in.bands.size(), 43u);
    EXPECT_EQ(in.bands[10].start, LONG48[10]);
    EXPECT_EQ(in.bands[10].end, LONG48[11]);
    EXPECT_EQ(in.bands[10].threshold, 2.0f);
    EXPECT_FLOAT_EQ(in.pow34[0], std::pow(500.0f, 0.75f));
    EXPECT_EQ(in.abs[0], 500.0f);
    float e = 0.0f;
    for (unsigned i = LONG48[2]; i < LONG48[3]; ++i) e += x[i] * x[i];
    EXPECT_EQ(in.bands[2].energy, e);
    EXPECT_FLOAT_EQ(in.bands[2].max_pow34, std::pow(492.0f, 0.75f));
}

TEST(ChannelInput, ShortBlockGroupsWindowsBandByBand) {
    const std::vector<float> x = ramp();
    const ChannelInput in(short_ics(12, {3, 1, 4}), SHORT48, x, flat_thresholds(3, 12, 1.0f), std::nullopt);
    ASSERT_EQ(in.bands.size(), 36u);
    const unsigned width = SHORT48[5] - SHORT48[4];
    const Band& b = in.bands[4];
    ASSERT_EQ(b.end - b.start, 3 * width);
    for (unsigned w = 0; w < 3; ++w) {
        for (unsigned k = 0; k < width; ++k) EXPECT_EQ(in.coefs[b.start + w * width + k], x[128 * w + SHORT48[4] + k]);
    }
    EXPECT_EQ(in.coefs[in.bands[12].start], x[128 * 3]);  // group 1 is window 3
    EXPECT_EQ(in.coefs[in.bands[24].start], x[128 * 4]);  // group 2 starts at window 4
    EXPECT_EQ(in.bands[35].end - in.bands[35].start, 4 * (SHORT48[12] - SHORT48[11]));
}

TEST(ChannelInput, ZeroAndEmptyBands) {
    const std::vector<float> x(1024, 0.0f);
    const ChannelInput in(short_ics(2, {8, 0}), SHORT48, x, flat_thresholds(2, 2, 1.0f), std::nullopt);
    EXPECT_EQ(in.bands[0].energy, 0.0f);
    EXPECT_FALSE(std::signbit(in.bands[0].energy));
    EXPECT_EQ(in.bands[0].max_pow34, 0.0f);
    EXPECT_EQ(in.bands[2].start, in.bands[2].end);  // the group without windows
    EXPECT_TRUE(std::signbit(in.bands[2].energy));
    EXPECT_EQ(in.bands[2].max_pow34, 0.0f);

    const QuantCache cache(in);
    EXPECT_EQ(cache.distortion_memo.size(), 4u * 256);
    EXPECT_TRUE(std::all_of(cache.distortion_memo.begin(), cache.distortion_memo.end(), [](float v) { return std::isnan(v); }));
    for (const auto& s : cache.band_state) {
        EXPECT_FALSE(s.bits_valid);
        EXPECT_EQ(s.sf, INT32_MIN);
        EXPECT_EQ(s.max_q, 0);
    }
}

TEST(Quant, LimitSfStepsLowersOnly) {
    std::vector<std::int32_t> sf = {40, -1, 150, 30};
    limit_sf_steps(sf);
    EXPECT_EQ(sf, (std::vector<std::int32_t>{40, -1, 90, 30}));
    std::vector<std::int32_t> single = {-1, 200, -1};
    limit_sf_steps(single);
    EXPECT_EQ(single, (std::vector<std::int32_t>{-1, 200, -1}));
    std::vector<std::int32_t> climb = {0, 100, 200, 255};
    limit_sf_steps(climb);
    EXPECT_EQ(climb, (std::vector<std::int32_t>{0, 60, 120, 180}));
}

TEST(Quant, DistortionWhenEverythingRoundsToZero) {
    const std::vector<float> abs = {1.0f, 2.0f, 3.0f, 0.5f};
    std::vector<float> pow34;
    for (float a : abs) pow34.push_back(std::pow(a, 0.75f));
    EXPECT_FLOAT_EQ(distortion(abs, pow34, 255), 1.0f + 4.0f + 9.0f + 0.25f);
    EXPECT_EQ(distortion({}, {}, 100), 0.0f);
    // At the scalefactor of unit steps (100) the values 1 = 1^(4/3) and 16 = 8^(4/3) are exact.
    EXPECT_NEAR(distortion(std::vector<float>{1.0f, 16.0f}, std::vector<float>{1.0f, 8.0f}, 100), 0.0f, 1e-6f);
}

TEST(Quant, HugeScaleCodesNothing) {
    const std::vector<float> x = gaussian_spectrum(1, 1e5f);
    const ChannelInput in(long_ics(43), LONG48, x, flat_thresholds(1, 43, 1e6f), std::nullopt);
    QuantCache cache(in);
    const QuantChannel q = quantise_channel(in, cache, 1e9f);
    EXPECT_TRUE(std::all_of(q.values.begin(), q.values.end(), [](std::int32_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(q.scalefactors.begin(), q.scalefactors.end(), [](std::int32_t v) { return v == -1; }));
    EXPECT_TRUE(std::all_of(q.books.begin(), q.books.end(), [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(q.sections.size(), 1u);
    EXPECT_EQ(q.sections[0], (std::vector<Section>{{0, 43}}));  // written as 31 (escape) and 12
    EXPECT_EQ(q.global_gain, 100);
    EXPECT_EQ(q.bits, 10u + (4 + 2 * 5) + 1);
}

TEST(Quant, SectionLengthEscapes) {
    struct Case {
        IcsInfo ics;
        std::uint32_t section_bits;
    };
    const Case cases[] = {
        {long_ics(31), 4 + 5 + 5},     // book, 31, 0
        {long_ics(30), 4 + 5},         // book, 30
        {short_ics(7, {8}), 4 + 3 + 3},
        {short_ics(6, {8}), 4 + 3},
        {long_ics(0), 0},
    };
    for (const Case& c : cases) {
        const std::vector<float> x(1024, 0.0f);
        const ChannelInput in(c.ics, c.ics.eight_short() ? std::span<const std::uint16_t>(SHORT48) : LONG48, x,
                              flat_thresholds(c.ics.num_window_groups, c.ics.max_sfb, 1.0f), std::nullopt);
        QuantCache cache(in);
        const QuantChannel q = quantise_channel(in, cache, 1.0f);
        EXPECT_EQ(q.bits, 10 + c.section_bits + 1) << c.ics.max_sfb;
        media::BitWriter w;
        write_ics(w, in, q, false);
        EXPECT_EQ(w.bit_len(), q.bits);
        if (c.ics.max_sfb == 0) {
            EXPECT_TRUE(q.sections[0].empty());
        }
    }
}

// A long block whose band b holds the values {peak, -1, 0, ...}, coded at scalefactor 100.
struct Coded {
    ChannelInput in;
    QuantCache cache;
    QuantChannel q;
};

Coded code_values(const std::vector<std::int32_t>& band_peaks) {
    const unsigned bands = static_cast<unsigned>(band_peaks.size());
    const std::vector<float> x(1024, 0.0f);
    ChannelInput in(long_ics(bands), LONG48, x, flat_thresholds(1, bands, 1.0f), std::nullopt);
    QuantCache cache(in);
    std::vector<std::int32_t> values(in.coefs.size(), 0), sf(bands, -1), max_q(bands, 0);
    for (unsigned b = 0; b < bands; ++b) {
        if (band_peaks[b] == 0) continue;
        values[in.bands[b].start] = band_peaks[b];
        values[in.bands[b].start + 1] = -1;
        sf[b] = 100;
        max_q[b] = band_peaks[b];
    }
    QuantChannel q = code_sections(in, cache, values, sf, max_q);
    return {std::move(in), std::move(cache), std::move(q)};
}

TEST(Quant, CandidateBooksFollowTheLargestValue) {
    struct Case {
        std::int32_t peak;
        unsigned lowest, highest;
    };
    for (const Case& c : {Case{1, 1, 6}, Case{2, 3, 8}, Case{4, 5, 10}, Case{7, 7, 11}, Case{12, 9, 11}, Case{13, 11, 11},
                          Case{8191, 11, 11}}) {
        const Coded c1 = code_values({c.peak});
        EXPECT_GE(c1.q.books[0], c.lowest) << c.peak;
        EXPECT_LE(c1.q.books[0], c.highest) << c.peak;
        const auto& costs = c1.cache.band_state[0].bits;
        for (unsigned b = 0; b < 12; ++b) {
            EXPECT_EQ(costs[b] != BOOK_INFINITY, b >= c.lowest && b <= c.highest) << c.peak << " book " << b;
        }
    }
}

TEST(Quant, UncodedBandJoinsTheSectionAroundIt) {
    // Band 1 between two book-1/2 bands: one bit of scalefactor and its zero tuples beat a new section.
    const Coded c = code_values({1, 0, 1});
    const QuantChannel& q = c.q;
    EXPECT_EQ(q.books[0], q.books[1]);
    EXPECT_EQ(q.books[1], q.books[2]);
    EXPECT_EQ(q.sections[0].size(), 1u);
    EXPECT_EQ(q.scalefactors[1], 100);  // carries the previous scalefactor
    media::BitWriter w;
    write_ics(w, c.in, q, false);
    EXPECT_EQ(w.bit_len(), q.bits);
}

// Random spectra through the whole search: the count must equal what write_ics writes.
TEST(Quant, CountedBitsEqualWrittenBits) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 60; ++trial) {
        const bool is_short = trial % 2 == 1;
        IcsInfo ics;
        if (is_short) {
            std::vector<std::uint8_t> groups;
            for (int left = 8; left > 0;) {
                const int len = 1 + static_cast<int>(rng() % left);
                groups.push_back(static_cast<std::uint8_t>(len));
                left -= len;
            }
            ics = short_ics(1 + rng() % 14, groups);
        } else {
            ics = long_ics(1 + rng() % 49);
            ics.window_sequence = static_cast<std::uint8_t>(rng() % 2 ? ONLY_LONG_SEQUENCE : LONG_STOP_SEQUENCE);
        }
        std::vector<float> x(1024);
        const float loud = std::pow(10.0f, 1.0f + 5.0f * unit(rng));
        for (int i = 0; i < 1024; ++i) {
            const float tilt = 1.0f / (1.0f + i / 64.0f);
            x[i] = (unit(rng) - 0.5f) * loud * tilt * (unit(rng) < 0.1f ? 20.0f : 1.0f);
        }
        if (trial % 7 == 0) x[3] = 3e8f;  // a value needing escapes
        std::vector<std::vector<float>> thr(ics.num_window_groups);
        for (auto& g : thr) {
            for (unsigned b = 0; b < ics.max_sfb; ++b) g.push_back(loud * loud * std::pow(10.0f, 2.0f * unit(rng) - 1.0f));
        }
        std::optional<TnsData> tns;
        if (trial % 3 == 0) {
            tns.emplace();
            TnsWindow& w0 = tns->windows[0];
            w0.n_filt = 1;
            w0.coef_res = 1;
            w0.filters[0].length = 20;
            w0.filters[0].order = static_cast<std::uint8_t>(rng() % 8);
            for (int k = 0; k < 8; ++k) w0.filters[0].coef[k] = static_cast<std::int8_t>(static_cast<int>(rng() % 16) - 8);
        }
        const ChannelInput in(ics, is_short ? std::span<const std::uint16_t>(SHORT48) : LONG48, x, thr, tns);
        QuantCache cache(in);
        for (float scale : {0.01f, 1.0f, 30.0f, 1.0f}) {
            const QuantChannel q = quantise_channel(in, cache, scale);
            media::BitWriter w;
            write_ics(w, in, q, false);
            ASSERT_EQ(w.bit_len(), q.bits) << "trial " << trial << " scale " << scale;
            media::BitWriter with_info;
            write_ics(with_info, in, q, true);
            EXPECT_EQ(with_info.bit_len(), q.bits + (is_short ? 15u : 11u));
            // Coded scalefactors stay within 60 of each other and values within 8191.
            std::int32_t prev = -1;
            for (std::size_t b = 0; b < q.books.size(); ++b) {
                if (q.books[b] == 0) continue;
                if (prev >= 0) {
                    EXPECT_LE(std::abs(q.scalefactors[b] - prev), 60);
                }
                prev = q.scalefactors[b];
            }
            for (std::int32_t v : q.values) EXPECT_LE(std::abs(v), 8191);
        }
    }
}

TEST(Quant, SearchMeetsTheAllowedNoise) {
    const std::vector<float> x = gaussian_spectrum(5, 2000.0f);
    const ChannelInput in(long_ics(40), LONG48, x, flat_thresholds(1, 40, 1.0f), std::nullopt);
    QuantCache cache(in);
    const float scale = 5e4f;
    const QuantChannel q = quantise_channel(in, cache, scale);
    const auto& pow43 = [](std::int32_t v) { return std::pow(static_cast<float>(std::abs(v)), 4.0f / 3.0f); };
    int coded = 0;
    for (std::size_t b = 0; b < in.bands.size(); ++b) {
        const Band& band = in.bands[b];
        if (q.books[b] == 0 || q.scalefactors[b] < 0) continue;
        ++coded;
        const float step = std::exp2(0.25f * (q.scalefactors[b] - 100));
        float err = 0.0f;
        for (unsigned i = band.start; i < band.end; ++i) {
            const float rec = std::copysign(pow43(q.values[i]) * step, in.coefs[i]);
            err += (in.coefs[i] - rec) * (in.coefs[i] - rec);
        }
        EXPECT_LE(err, band.threshold * scale * 1.001f) << b;
        // One step coarser would break the limit (the search keeps the coarsest that holds).
        if (q.scalefactors[b] < 255) {
            const std::span<const float> a = std::span(in.abs).subspan(band.start, band.end - band.start);
            const std::span<const float> p = std::span(in.pow34).subspan(band.start, band.end - band.start);
            EXPECT_GT(distortion(a, p, q.scalefactors[b] + 1), band.threshold * scale) << b;
        }
    }
    EXPECT_GT(coded, 30);
}

TEST(Quant, InfiniteAndNanLinesStayWithinTheLimits) {
    std::vector<float> x(1024, 0.0f);
    x[0] = std::numeric_limits<float>::infinity();
    x[1] = 5.0f;
    x[4] = std::numeric_limits<float>::quiet_NaN();
    x[5] = 7.0f;
    const ChannelInput in(long_ics(2), LONG48, x, flat_thresholds(1, 2, 1.0f), std::nullopt);
    QuantCache cache(in);
    const QuantChannel q = quantise_channel(in, cache, 1.0f);
    EXPECT_EQ(q.scalefactors[0], 255);
    EXPECT_EQ(q.values[0], 8191);
    EXPECT_EQ(q.values[5], 0);  // a NaN energy is never above the allowed noise: band 1 is not coded
    media::BitWriter w;
    write_ics(w, in, q, false);
    EXPECT_EQ(w.bit_len(), q.bits);
}

TEST(Quant, LoudBandIsCodedAtTheCoarsestScalefactor) {
    std::vector<float> x(1024, 0.0f);
    x[0] = 1e17f;
    x[1] = -3e16f;
    const ChannelInput in(long_ics(1), LONG48, x, flat_thresholds(1, 1, 1e-9f), std::nullopt);
    QuantCache cache(in);
    const QuantChannel q = quantise_channel(in, cache, 1e-6f);
    EXPECT_EQ(q.scalefactors[0], 255);
    EXPECT_EQ(q.global_gain, 255);
    EXPECT_EQ(q.books[0], 11);
    EXPECT_GT(q.values[0], 0);
    EXPECT_LT(q.values[1], 0);
}

}  // namespace
}  // namespace plenk::audio::aac
