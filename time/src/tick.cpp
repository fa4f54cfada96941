#include "orvo_time/tick.hpp"

#include <cmath>

namespace orvo {
namespace {

using i128 = __int128;

constexpr i128 kTicksPerSecond = Tick::TICKS_PER_SECOND;

std::int64_t saturate(i128 v) {
    if (v > static_cast<i128>(INT64_MAX)) return INT64_MAX;
    if (v < static_cast<i128>(INT64_MIN)) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

// Floor division with divisor > 0; also returns the remainder 0 <= r < divisor.
i128 floor_div(i128 dividend, i128 divisor, i128& remainder) {
    i128 q = dividend / divisor;
    i128 r = dividend % divisor;
    if (r < 0) {
        q -= 1;
        r += divisor;
    }
    remainder = r;
    return q;
}

}  // namespace

Tick Tick::from_units(std::int64_t value, std::int64_t rate) {
    if (rate == 0) return Tick{0};
    // Division of i128 truncates toward zero; the product cannot overflow 128 bits.
    return Tick{saturate(static_cast<i128>(value) * kTicksPerSecond / rate)};
}

std::int64_t Tick::to_units_floor(std::int64_t rate) const {
    i128 remainder = 0;
    return saturate(floor_div(static_cast<i128>(value) * rate, kTicksPerSecond, remainder));
}

std::int64_t Tick::to_rational_round(std::int64_t numerator, std::int64_t denominator) const {
    i128 divisor = static_cast<i128>(numerator) * kTicksPerSecond;
    if (divisor == 0) return 0;
    i128 dividend = static_cast<i128>(value) * denominator;
    if (divisor < 0) {
        divisor = -divisor;
        dividend = -dividend;
    }
    i128 r = 0;
    i128 q = floor_div(dividend, divisor, r);
    if (2 * r >= divisor) q += 1;
    return saturate(q);
}

Tick Tick::from_seconds(double seconds) {
    double t = std::round(seconds * static_cast<double>(TICKS_PER_SECOND));
    if (std::isnan(t)) return Tick{0};
    // 2^63 is exactly representable; everything at or above it saturates.
    constexpr double two63 = 9223372036854775808.0;
    if (t >= two63) return Tick{INT64_MAX};
    if (t < -two63) return Tick{INT64_MIN};
    return Tick{static_cast<std::int64_t>(t)};
}

Tick operator/(Tick a, std::int64_t divisor) {
    if (divisor == 0) return Tick{0};
    if (a.value == INT64_MIN && divisor == -1) return Tick{INT64_MAX};
    return Tick{a.value / divisor};
}

std::optional<std::int64_t> parse_json_int64(std::string_view token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && token[i] == '-') {
        negative = true;
        ++i;
    }
    std::size_t digits = token.size() - i;
    if (digits == 0) return std::nullopt;
    if (token[i] == '0' && digits > 1) return std::nullopt;
    // Accumulate as a negative number so that INT64_MIN is reachable.
    std::int64_t acc = 0;
    for (; i < token.size(); ++i) {
        char c = token[i];
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        if (acc < (INT64_MIN + d) / 10) return std::nullopt;
        acc = acc * 10 - d;
    }
    if (negative) return acc;
    if (acc == INT64_MIN) return std::nullopt;
    return -acc;
}

std::optional<Tick> tick_from_json_number(std::string_view token) {
    auto v = parse_json_int64(token);
    if (!v) return std::nullopt;
    return Tick{*v};
}

}  // namespace orvo
