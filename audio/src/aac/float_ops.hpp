#pragma once
// Float helpers with the conversions and NaN rules the encoder's decisions rely on.

#include <cmath>
#include <cstdint>
#include <limits>

namespace plenk::audio::aac {

// The larger of a and b; a NaN operand is ignored (NaN only when both are NaN).
inline float max_ignoring_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? b : a;
}

// Truncation toward zero into 32 bits, saturating at the range; NaN gives 0.
inline std::int32_t saturating_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

inline std::int32_t saturating_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace plenk::audio::aac
