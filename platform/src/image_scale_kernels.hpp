#pragma once
// The row kernels of the picture scaler: a plain version and SSE2 and AVX2
// ones with the same results, picked once from the CPU's abilities.
//
// Fixed point: weights are 16-bit with 14 fractional bits, summing to exactly
// 1 << 14 along each axis and never negative. The pass down the columns turns
// bytes into 16-bit values with 7 fractional bits (at most 255 << 7, so they
// fit a signed 16-bit lane); the pass across turns those back into bytes.

#include <cstddef>
#include <cstdint>

namespace orvo::platform::scale_kernels {

inline constexpr int kWeightBits = 14;
inline constexpr int kColumnBits = 7;
// Rounding offsets and shifts of the two passes.
inline constexpr int kColumnShift = kWeightBits - kColumnBits;
inline constexpr std::int32_t kColumnRound = 1 << (kColumnShift - 1);
inline constexpr int kRowShift = kWeightBits + kColumnBits;
inline constexpr std::int32_t kRowRound = 1 << (kRowShift - 1);

// n values of one intermediate row from taps source rows (taps even; a padding
// tap has weight 0): column[i] = (sum of weights[k] * rows[k][i] + round) >> shift.
using ColumnPass = void (*)(const std::uint8_t* const* rows, const std::int16_t* weights, std::size_t taps,
                            std::int16_t* column, std::size_t n);
// n output pixels of 4 channels from an intermediate row: pixel x sums taps
// (even) neighbouring pixels from first[x], with weights[x * taps + k]. The row
// is readable for taps pixels past its end.
using RowPass = void (*)(const std::int16_t* column, const std::uint32_t* first, const std::int16_t* weights,
                         std::size_t taps, std::uint8_t* out, std::size_t n);

struct Kernels {
    ColumnPass column;
    RowPass row;
};

const Kernels& plain();
const Kernels& sse2();
// Only on a CPU with AVX2.
const Kernels& avx2();
bool cpu_has_avx2();
// The fastest table this CPU runs.
const Kernels& best();

// The plain passes; the column pass also over values begin..end of a row, for the SIMD kernels' tails.
void column_plain(const std::uint8_t* const* rows, const std::int16_t* weights, std::size_t taps,
                  std::int16_t* column, std::size_t n);
void column_part(const std::uint8_t* const* rows, const std::int16_t* weights, std::size_t taps,
                 std::int16_t* column, std::size_t begin, std::size_t end);
void row_plain(const std::int16_t* column, const std::uint32_t* first, const std::int16_t* weights,
               std::size_t taps, std::uint8_t* out, std::size_t n);

}  // namespace orvo::platform::scale_kernels
