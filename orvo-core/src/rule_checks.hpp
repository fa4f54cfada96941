#pragma once
// Small tests shared by the record rules.

#include "orvo_time/tick.hpp"

namespace orvo::core {

// a + b without saturation: false when the sum does not fit 64 bits.
inline bool sum_fits(Tick a, Tick b, Tick& sum) { return !__builtin_add_overflow(a.value, b.value, &sum.value); }
inline bool sum_fits(Tick a, Tick b) {
    Tick sum;
    return sum_fits(a, b, sum);
}

// 0 <= v <= 1; a NaN is outside.
template <class F>
bool in_unit_range(F v) {
    return v >= F(0) && v <= F(1);
}

}  // namespace orvo::core
