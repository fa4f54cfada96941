#include "orvo_time/tick.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo {
namespace {

constexpr std::int64_t MAX = INT64_MAX;
constexpr std::int64_t MIN = INT64_MIN;

TEST(Tick, UnitsOfCommonRatesAreWholeTicks) {
    for (std::int64_t rate : {24, 25, 30, 50, 60, 1000, 60000, 7350, 8000, 11025, 12000, 16000, 22050,
                              24000, 32000, 44100, 48000, 64000, 88200, 96000}) {
        EXPECT_EQ(Tick::TICKS_PER_SECOND % rate, 0) << rate;
    }
    EXPECT_EQ(Tick::from_units(1, 48000).value, 5'292'000);
    EXPECT_EQ(Tick::from_units(1, 30).value, 8'467'200'000);
}

struct FromUnitsCase {
    std::int64_t value, rate, expected;
};

TEST(Tick, FromUnitsTruncatesTowardZeroAndSaturates) {
    const FromUnitsCase cases[] = {
        {1, 1000, 254'016'000},
        {1, 11, 23'092'363'636},
        {-1, 11, -23'092'363'636},
        {1, 1'000'000'000, 254},
        {-1, 1'000'000'000, -254},
        {MAX, 0, 0},
        {MIN, 0, 0},
        {0, 0, 0},
        {40'000'000, 1, MAX},
        {-40'000'000, 1, MIN},
        {MAX, 1, MAX},
        {MIN, -1, MAX},
        {MAX, -1, MIN},
        {MAX, MAX, Tick::TICKS_PER_SECOND},
        {MIN, MIN, Tick::TICKS_PER_SECOND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tick::from_units(c.value, c.rate).value, c.expected) << c.value << " @ " << c.rate;
    }
}

struct ToUnitsCase {
    std::int64_t ticks, rate, expected;
};

TEST(Tick, ToUnitsFloorRoundsDown) {
    const ToUnitsCase cases[] = {
        {254'015'999, 1000, 0},
        {-1, 1000, -1},
        {254'016'000, 1000, 1},
        {-254'016'000, 1000, -1},
        {-254'016'001, 1000, -2},
        {MAX, 0, 0},
        {MAX, MAX, MAX},
        {MIN, MAX, MIN},
        {MIN, -1, 36'310'201},
        {8'467'200'000, 30, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tick{c.ticks}.to_units_floor(c.rate), c.expected) << c.ticks << " @ " << c.rate;
    }
}

struct RationalCase {
    std::int64_t ticks, numerator, denominator, expected;
};

TEST(Tick, ToRationalRoundsHalvesUp) {
    const RationalCase cases[] = {
        {127'008'000, 1, 1000, 1},
        {-127'008'000, 1, 1000, 0},
        {127'007'999, 1, 1000, 0},
        {-127'008'001, 1, 1000, -1},
        {12345, 0, 1000, 0},
        {254'016'000, -1, 1000, -1},
        {127'008'000, -1, 1000, 0},
        {MAX, 1, MAX, MAX},
        {MIN, 1, MAX, MIN},
        {2'646'000, 1, 48000, 1},
        {2'645'999, 1, 48000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tick{c.ticks}.to_rational_round(c.numerator, c.denominator), c.expected)
            << c.ticks << " * " << c.numerator << "/" << c.denominator;
    }
}

TEST(Tick, MinMaxClamp) {
    EXPECT_EQ(Tick{5}.max(Tick{7}), Tick{7});
    EXPECT_EQ(Tick{5}.max(Tick{-7}), Tick{5});
    EXPECT_EQ(Tick{5}.min(Tick{7}), Tick{5});
    EXPECT_EQ(Tick{5}.min(Tick{-7}), Tick{-7});
    EXPECT_EQ(Tick{5}.clamp(Tick{10}, Tick{3}), Tick{3});
    EXPECT_EQ(Tick{5}.clamp(Tick{0}, Tick{10}), Tick{5});
    EXPECT_EQ(Tick{-5}.clamp(Tick{0}, Tick{10}), Tick{0});
    EXPECT_EQ(Tick{50}.clamp(Tick{0}, Tick{10}), Tick{10});
}

TEST(Tick, ArithmeticSaturates) {
    EXPECT_EQ(Tick{MAX} + Tick{1}, Tick{MAX});
    EXPECT_EQ(Tick{MIN} - Tick{1}, Tick{MIN});
    EXPECT_EQ(Tick{MIN} + Tick{MIN}, Tick{MIN});
    EXPECT_EQ(Tick{0} - Tick{MIN}, Tick{MAX});
    EXPECT_EQ(Tick{3} + Tick{4}, Tick{7});
    EXPECT_EQ(Tick{3} - Tick{4}, Tick{-1});
    EXPECT_EQ(Tick{MIN} / -1, Tick{MAX});
    EXPECT_EQ(Tick{12345} / 0, Tick{0});
    EXPECT_EQ(Tick{MIN} / 0, Tick{0});
    EXPECT_EQ(Tick{-7} / 2, Tick{-3});
    EXPECT_EQ(Tick{7} / -2, Tick{-3});
    Tick t{MAX - 1};
    t += Tick{5};
    EXPECT_EQ(t, Tick{MAX});
}

TEST(Tick, FloatSeconds) {
    EXPECT_DOUBLE_EQ(Tick{Tick::TICKS_PER_SECOND / 2}.to_seconds(), 0.5);
    EXPECT_DOUBLE_EQ(Tick{-Tick::TICKS_PER_SECOND * 3}.to_seconds(), -3.0);
    EXPECT_EQ(Tick::from_seconds(1.5).value, 381'024'000'000);
    EXPECT_EQ(Tick::from_seconds(-1.5).value, -381'024'000'000);
    // Half a tick rounds away from zero.
    EXPECT_EQ(Tick::from_seconds(0.5 / 254'016'000'000.0).value, 1);
    EXPECT_EQ(Tick::from_seconds(-0.5 / 254'016'000'000.0).value, -1);
    EXPECT_EQ(Tick::from_seconds(std::nan("")).value, 0);
    EXPECT_EQ(Tick::from_seconds(std::numeric_limits<double>::infinity()).value, MAX);
    EXPECT_EQ(Tick::from_seconds(-std::numeric_limits<double>::infinity()).value, MIN);
    EXPECT_EQ(Tick::from_seconds(1e300).value, MAX);
    EXPECT_EQ(Tick::from_seconds(-1e300).value, MIN);
    EXPECT_EQ(Tick::from_seconds(36'310'272.0).value, MAX);
}

struct JsonNumberCase {
    const char* token;
    std::optional<std::int64_t> expected;
};

TEST(Tick, JsonNumberRule) {
    const JsonNumberCase cases[] = {
        {"0", 0},
        {"-0", 0},
        {"-5", -5},
        {"9223372036854775807", MAX},
        {"-9223372036854775808", MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"1E3", std::nullopt},
        {"\"5\"", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"01", std::nullopt},
        {"+1", std::nullopt},
    };
    for (const auto& c : cases) {
        auto t = tick_from_json_number(c.token);
        if (c.expected) {
            ASSERT_TRUE(t.has_value()) << c.token;
            EXPECT_EQ(t->value, *c.expected) << c.token;
        } else {
            EXPECT_FALSE(t.has_value()) << c.token;
        }
    }
}

}  // namespace
}  // namespace orvo
