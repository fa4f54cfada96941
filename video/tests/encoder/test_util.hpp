#pragma once
// Shared helpers of the encoder engine tests: seeded random samples and level lists.

#include "encoder/kernels.hpp"

#include <cstdint>
#include <random>
#include <vector>

namespace plenk::video::encode::testing {

class Random {
public:
    explicit Random(std::uint32_t seed) : gen_(seed) {}
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    bool chance(int percent) { return uniform(0, 99) < percent; }
    template <class T>
    std::vector<T> samples(std::size_t n, int max_sample) {
        std::vector<T> v(n);
        for (auto& s : v) s = static_cast<T>(uniform(0, max_sample));
        return v;
    }

private:
    std::mt19937 gen_;
};

// The SIMD levels this CPU can run, above plain.
inline std::vector<SimdLevel> simd_levels() {
    std::vector<SimdLevel> levels{SimdLevel::sse2};
    if (cpu_simd_level() >= SimdLevel::avx2) levels.push_back(SimdLevel::avx2);
    return levels;
}

inline const char* level_name(SimdLevel l) {
    return l == SimdLevel::plain ? "plain" : (l == SimdLevel::sse2 ? "sse2" : "avx2");
}

}  // namespace plenk::video::encode::testing
