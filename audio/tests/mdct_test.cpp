#include "aac/mdct.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace plenk::audio::aac {
namespace {

// X[k] = sum_j x[j] cos(pi/N (j + 1/2 + N/2)(k + 1/2)), in double precision.
std::vector<double> direct_mdct(const std::vector<float>& x, unsigned n) {
    std::vector<double> out(n);
    const double pi = std::numbers::pi;
    for (unsigned k = 0; k < n; ++k) {
        double sum = 0.0;
        for (unsigned j = 0; j < 2 * n; ++j) sum += x[j] * std::cos(pi / n * (j + 0.5 + n / 2.0) * (k + 0.5));
        out[k] = sum;
    }
    return out;
}

const Mdct& shared(unsigned n) { return n == 1024 ? mdct_long() : mdct_short(); }

TEST(Mdct, ForwardAgreesWithTheDirectSum) {
    std::mt19937 rng(7);
    for (unsigned n : {1024u, 128u}) {
        for (int trial = 0; trial < 3; ++trial) {
            std::normal_distribution<float> noise(0.0f, trial == 2 ? 30000.0f : 1.0f);
            std::vector<float> x(2 * n);
            for (auto& v : x) v = noise(rng);
            std::vector<float> got(n);
            shared(n).forward(x, got);
            const std::vector<double> want = direct_mdct(x, n);
            double peak = 0.0, worst = 0.0;
            for (unsigned k = 0; k < n; ++k) {
                peak = std::max(peak, std::fabs(want[k]));
                worst = std::max(worst, std::fabs(got[k] - want[k]));
            }
            EXPECT_LT(worst, 2e-6 * peak * std::sqrt(double(n))) << "N = " << n;
        }
    }
}

TEST(Mdct, ZeroAndImpulse) {
    for (unsigned n : {1024u, 128u}) {
        std::vector<float> x(2 * n, 0.0f), out(n, 1.0f);
        shared(n).forward(x, out);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
        x[0] = 1.0f;
        shared(n).forward(x, out);
        for (unsigned k = 0; k < n; ++k) {
            EXPECT_NEAR(out[k], std::cos(std::numbers::pi / n * (0.5 + n / 2.0) * (k + 0.5)), 1e-6) << k;
        }
    }
}

TEST(Mdct, OtherPowerOfTwoSizesWork) {
    // Sizes whose stage count is odd or even exercise the lone last stage and the paired passes.
    for (unsigned n : {4u, 8u, 16u, 32u, 64u, 256u, 512u}) {
        const Mdct m(n);
        std::vector<float> x(2 * n);
        for (unsigned i = 0; i < 2 * n; ++i) x[i] = std::sin(0.37f * i) + 0.1f * i;
        std::vector<float> got(n);
        m.forward(x, got);
        const std::vector<double> want = direct_mdct(x, n);
        for (unsigned k = 0; k < n; ++k) EXPECT_NEAR(got[k], want[k], 1e-4 * n) << n << " " << k;
    }
}

TEST(MdctDeathTest, SizeMustHaveAPowerOfTwoHalf) {
    EXPECT_DEATH(Mdct(96), "assertion failed: n.is_power_of_two\\(\\)");
}

TEST(Windows, ValuesAndPrincenBradley) {
    const auto& w = window();
    ASSERT_EQ(w[0].size(), 1024u);
    ASSERT_EQ(w[1].size(), 1024u);
    ASSERT_EQ(w[2].size(), 128u);
    ASSERT_EQ(w[3].size(), 128u);
    EXPECT_FLOAT_EQ(w[0][0], static_cast<float>(std::sin(std::numbers::pi / 4096)));
    EXPECT_FLOAT_EQ(w[0][1023], static_cast<float>(std::sin(1023.5 * std::numbers::pi / 2048)));
    EXPECT_FLOAT_EQ(w[2][0], static_cast<float>(std::sin(std::numbers::pi / 512)));
    for (int list = 0; list < 4; ++list) {
        const std::vector<float>& h = w[list];
        const std::size_t n = h.size();
        for (std::size_t i = 0; i < n; ++i) {
            const double a = h[i], b = h[n - 1 - i];
            EXPECT_NEAR(a * a + b * b, 1.0, 1e-6) << list << " " << i;
        }
        EXPECT_TRUE(std::is_sorted(h.begin(), h.end())) << list;
        EXPECT_LT(h.front(), 0.05f) << list;
        EXPECT_GT(h.back(), 0.99f) << list;
    }
    // The KBD windows differ from the sine windows and the short one is the narrower kernel.
    EXPECT_LT(w[1][100], w[0][100]);
    EXPECT_EQ(kbd_half(128, 6.0), w[3]);
}

}  // namespace
}  // namespace plenk::audio::aac
