#pragma once
// The one unit of time: a signed 64-bit count of 1/254,016,000,000 s.
// Every conversion, sum and difference saturates at the 64-bit limits.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvo {

struct Tick {
    // 2^12 * 3^4 * 5^6 * 7^2: every common frame rate and AAC sample rate
    // divides one second into a whole number of ticks.
    static constexpr std::int64_t TICKS_PER_SECOND = 254'016'000'000;

    std::int64_t value = 0;

    static constexpr Tick zero() { return Tick{0}; }
    static constexpr Tick max_value() { return Tick{INT64_MAX}; }
    static constexpr Tick min_value() { return Tick{INT64_MIN}; }

    // value units at rate units per second, truncated toward zero; rate 0 gives 0.
    static Tick from_units(std::int64_t value, std::int64_t rate);
    // Ticks from seconds, rounded half away from zero; NaN gives 0.
    static Tick from_seconds(double seconds);

    // Count of units at rate per second, rounded toward minus infinity.
    std::int64_t to_units_floor(std::int64_t rate) const;
    // Count of units of numerator/denominator seconds each, halves rounded up.
    std::int64_t to_rational_round(std::int64_t numerator, std::int64_t denominator) const;
    double to_seconds() const { return static_cast<double>(value) / static_cast<double>(TICKS_PER_SECOND); }

    Tick max(Tick other) const { return other.value > value ? other : *this; }
    Tick min(Tick other) const { return other.value < value ? other : *this; }
    // Takes low when low is above, then high when high is below; no check that low <= high.
    Tick clamp(Tick low, Tick high) const {
        Tick t = *this;
        if (low.value > t.value) t = low;
        if (high.value < t.value) t = high;
        return t;
    }

    // Inline: the per-frame queries add and subtract ticks in their inner steps.
    friend Tick operator+(Tick a, Tick b) {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(a.value, b.value, &sum)) return b.value > 0 ? max_value() : min_value();
        return Tick{sum};
    }
    friend Tick operator-(Tick a, Tick b) {
        std::int64_t difference = 0;
        if (__builtin_sub_overflow(a.value, b.value, &difference)) return b.value < 0 ? max_value() : min_value();
        return Tick{difference};
    }
    // Rounded toward zero; a divisor of 0 gives 0, INT64_MIN / -1 gives INT64_MAX.
    friend Tick operator/(Tick a, std::int64_t divisor);
    Tick& operator+=(Tick b) { return *this = *this + b; }
    Tick& operator-=(Tick b) { return *this = *this - b; }

    friend constexpr bool operator==(Tick, Tick) = default;
    friend constexpr auto operator<=>(Tick, Tick) = default;
};

// The JSON form of a tick: the raw text of a JSON number token is accepted only
// when it is a plain integer (no fraction, no exponent) within the 64-bit range.
std::optional<Tick> tick_from_json_number(std::string_view token);

// Reads the raw text of a JSON integer token into a signed 64-bit value; a token
// with a fraction or exponent, a leading zero, or outside the range gives nothing.
std::optional<std::int64_t> parse_json_int64(std::string_view token);

}  // namespace orvo
