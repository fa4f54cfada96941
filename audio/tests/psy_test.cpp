#include "aac/encoder/psy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace plenk::audio::aac {
namespace {

TEST(Psy, BandCountsFollowTheRate) {
    struct Case {
        std::uint32_t rate;
        std::uint8_t index;
        std::size_t long_bands, short_bands;
    };
    for (const Case& c : {Case{48000, 3, 49, 14}, Case{44100, 4, 49, 14}, Case{96000, 0, 41, 12}, Case{64000, 2, 47, 12},
                          Case{32000, 5, 51, 14}, Case{24000, 6, 47, 15}, Case{16000, 8, 43, 15}, Case{8000, 11, 40, 15},
                          Case{7350, 12, 40, 15}, Case{7350, 15, 40, 15}}) {
        const Psy psy(c.rate, c.index);
        EXPECT_EQ(psy.long_model.bands(), c.long_bands) << c.rate;
        EXPECT_EQ(psy.short_model.bands(), c.short_bands) << c.rate;
        EXPECT_EQ(psy.long_model.spreading.size(), c.long_bands);
    }
}

TEST(Psy, TonalitySpansOfNarrowBands) {
    const Psy psy(48000, 3);
    EXPECT_EQ(psy.long_model.tonality_span[0], (std::pair<unsigned, unsigned>{0, 16}));
    EXPECT_EQ(psy.long_model.offsets[7], 28);
    EXPECT_EQ(psy.long_model.tonality_span[7], (std::pair<unsigned, unsigned>{22, 38}));
    // The widest bands measure over their own lines.
    EXPECT_EQ(psy.long_model.tonality_span[48], (std::pair<unsigned, unsigned>{928, 1024}));
    // A narrow band at the top of a short window is measured within the window.
    const auto [lo, hi] = psy.short_model.tonality_span[13];
    EXPECT_LE(hi, 128u);
    EXPECT_EQ(hi - lo, 16u);
}

TEST(Psy, SilenceGivesTheThresholdInQuiet) {
    const Psy psy(48000, 3);
    const PsyOutput out = psy.analyse(std::vector<float>(1024, 0.0f), false);
    ASSERT_EQ(out.threshold.size(), 1u);
    EXPECT_EQ(out.threshold[0], psy.long_model.quiet);
    EXPECT_EQ(out.pe, 0.0f);
    const PsyOutput s = psy.analyse(std::vector<float>(1024, 0.0f), true);
    ASSERT_EQ(s.threshold.size(), 8u);
    for (const auto& t : s.threshold) EXPECT_EQ(t, psy.short_model.quiet);
    // Hearing is most sensitive around 3 to 4 kHz and least at the top of the band.
    const auto& q = psy.long_model.quiet;
    EXPECT_LT(q[30], q[1]);
    EXPECT_LT(q[30], q[48]);
}

TEST(Psy, FlatSpectrumIsNoiseAndSitsSixDecibelsBelowTheSpreadEnergy) {
    const Psy psy(48000, 3);
    std::vector<float> x(1024);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = (i % 2 ? 3000.0f : -3000.0f);
    const PsyOutput out = psy.analyse(x, false);
    const BandModel& m = psy.long_model;
    for (std::size_t k = 0; k < m.bands(); ++k) {
        double spread = 0.0;
        for (std::size_t l = 0; l < m.bands(); ++l) spread += 3000.0 * 3000.0 * m.spreading[k][l];
        const double width = m.offsets[k + 1] - m.offsets[k];
        const double want = std::max(std::pow(10.0, -0.6) * spread * width, double(m.quiet[k]));
        EXPECT_NEAR(out.threshold[0][k], want, want * 1e-4) << k;
    }
    EXPECT_GT(out.pe, 0.0f);
}

TEST(Psy, ToneIsMaskedLessThanNoise) {
    const Psy psy(48000, 3);
    // Same energy in band 44 (lines 800 .. 831): one line, or spread evenly.
    std::vector<float> tone(1024, 0.0f), noise(1024, 0.0f);
    tone[815] = 1e6f;
    for (int i = 800; i < 832; ++i) noise[i] = (i % 2 ? 1e6f : -1e6f) / std::sqrt(32.0f);
    const float t = psy.analyse(tone, false).threshold[0][44];
    const float n = psy.analyse(noise, false).threshold[0][44];
    EXPECT_LT(t, n / 100.0f);  // 30 dB against 6 dB below the spread energy
}

TEST(Psy, PerceptualEntropyOfShortWindowsAdds) {
    const Psy psy(48000, 3);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 5000.0f);
    std::vector<float> all(1024);
    for (auto& v : all) v = noise(rng);
    float sum = 0.0f;
    for (int w = 0; w < 8; ++w) {
        std::vector<float> one(1024, 0.0f);
        std::copy(all.begin() + 128 * w, all.begin() + 128 * (w + 1), one.begin() + 128 * w);
        sum += psy.analyse(one, true).pe;
    }
    const PsyOutput out = psy.analyse(all, true);
    EXPECT_NEAR(out.pe, sum, sum * 1e-5f);
    EXPECT_GT(out.pe, 0.0f);
}

}  // namespace
}  // namespace plenk::audio::aac
