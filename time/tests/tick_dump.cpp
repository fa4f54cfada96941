// Prints tick conversions for limit and random inputs, one per line:
//   from_units V R RESULT | floor T R RESULT | round T N D RESULT | div T D RESULT
//   add A B RESULT | sub A B RESULT | secs_from BITS RESULT | secs_to T BITS
// tick_check.py recomputes each line exactly.
#include "orvo_time/tick.hpp"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <vector>

using orvo::Tick;

int main() {
    std::vector<std::int64_t> values = {0, 1, -1, 2, -2, 7, 11, 1000, 48000, 60000, 254'016'000,
                                        127'008'000, -127'008'000, Tick::TICKS_PER_SECOND,
                                        -Tick::TICKS_PER_SECOND, INT64_MAX, INT64_MIN, INT64_MAX - 1,
                                        INT64_MIN + 1, 40'000'000, -40'000'000};
    std::mt19937_64 rng(20261219);
    for (int i = 0; i < 400; ++i) {
        auto raw = static_cast<std::int64_t>(rng());
        int shift = static_cast<int>(rng() % 64);
        values.push_back(shift == 0 ? raw : (raw >> shift));
    }
    for (std::int64_t a : values) {
        for (std::int64_t b : {values[rng() % values.size()], values[rng() % values.size()]}) {
            std::printf("from_units %" PRId64 " %" PRId64 " %" PRId64 "\n", a, b, Tick::from_units(a, b).value);
            std::printf("floor %" PRId64 " %" PRId64 " %" PRId64 "\n", a, b, Tick{a}.to_units_floor(b));
            std::int64_t d = values[rng() % values.size()];
            std::printf("round %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", a, b, d,
                        Tick{a}.to_rational_round(b, d));
            std::printf("div %" PRId64 " %" PRId64 " %" PRId64 "\n", a, b, (Tick{a} / b).value);
            std::printf("add %" PRId64 " %" PRId64 " %" PRId64 "\n", a, b, (Tick{a} + Tick{b}).value);
            std::printf("sub %" PRId64 " %" PRId64 " %" PRId64 "\n", a, b, (Tick{a} - Tick{b}).value);
        }
        double s = std::bit_cast<double>(static_cast<std::uint64_t>(rng()));
        double small = static_cast<double>(a) / 1e9;
        for (double x : {s, small}) {
            std::printf("secs_from %016" PRIx64 " %" PRId64 "\n", std::bit_cast<std::uint64_t>(x),
                        Tick::from_seconds(x).value);
        }
        std::printf("secs_to %" PRId64 " %016" PRIx64 "\n", a,
                    std::bit_cast<std::uint64_t>(Tick{a}.to_seconds()));
    }
    return 0;
}
