// Each SIMD kernel of the encoder engine against its plain twin: one benchmark per kernel,
// sample type and level ("sad16/u8/avx2"), on random samples. Items are kernel calls.
#include "encoder/kernels.hpp"
#include "plenk_video/tables.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace plenk::video::encode {
namespace {

std::vector<SimdLevel> levels() {
    std::vector<SimdLevel> l{SimdLevel::plain, SimdLevel::sse2};
    if (cpu_simd_level() >= SimdLevel::avx2) l.push_back(SimdLevel::avx2);
    return l;
}

const char* level_name(SimdLevel l) { return l == SimdLevel::plain ? "plain" : (l == SimdLevel::sse2 ? "sse2" : "avx2"); }

template <class T>
std::vector<T> random_samples(std::size_t n, int max, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, max);
    std::vector<T> v(n);
    for (auto& s : v) s = static_cast<T>(d(gen));
    return v;
}

// Samples near an edge that the filter acts on.
template <class T>
std::vector<T> smooth_samples(std::size_t n, int max, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(-max / 64, max / 64);
    std::vector<T> v(n);
    for (auto& s : v) s = static_cast<T>(std::clamp(max / 2 + noise(gen), 0, max));
    return v;
}

template <class F>
void add(const std::string& name, F body) {
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) mutable {
        for (auto _ : state) body();
        state.SetItemsProcessed(state.iterations());
    });
}

template <class T>
void register_pixel(const char* type, int max) {
    for (SimdLevel level : levels()) {
        const auto k = pixel_kernels_for<T>(level);
        const std::string suffix = std::string("/") + type + "/" + level_name(level);
        const auto a = random_samples<T>(64 * 64, max, 1), b = random_samples<T>(64 * 64, max, 2);
        add("sad16" + suffix, [k, a, b] { benchmark::DoNotOptimize(k.sad16(a.data(), b.data())); });
        for (int wi = 0; wi < 3; ++wi) {
            const std::size_t w = std::size_t{4} << wi;
            add("sad_" + std::to_string(w) + "x" + std::to_string(w) + suffix,
                [k, a, b, wi, w] { benchmark::DoNotOptimize(k.sad[wi](a.data(), 64, b.data(), 64, w)); });
            add("satd_" + std::to_string(w) + "x" + std::to_string(w) + suffix,
                [k, a, b, wi, w] { benchmark::DoNotOptimize(k.satd[wi](a.data(), 64, b.data(), 64, w)); });
        }
        // The intra 4x4 search: one block against the nine modes' predictions.
        add("satd4_batch_9" + suffix, [k, a, b, out = std::vector<std::uint32_t>(9)]() mutable {
            k.satd4_batch(a.data(), 64, b.data(), 9, out.data());
            benchmark::DoNotOptimize(out.data());
        });
        add("avg_16x16" + suffix, [k, a, b, out = std::vector<T>(256)]() mutable {
            k.avg[0](out.data(), 16, a.data(), 64, b.data(), 64, 16);
            benchmark::DoNotOptimize(out.data());
        });
        add("avg_8x8" + suffix, [k, a, b, out = std::vector<T>(64)]() mutable {
            k.avg[1](out.data(), 8, a.data(), 64, b.data(), 64, 8);
            benchmark::DoNotOptimize(out.data());
        });
        add("chroma_8x8" + suffix, [k, a, out = std::vector<T>(64)]() mutable {
            k.chroma[0](out.data(), 8, a.data(), 64, 3, 5, 8);
            benchmark::DoNotOptimize(out.data());
        });
        add("chroma_4x4" + suffix, [k, a, out = std::vector<T>(16)]() mutable {
            k.chroma[1](out.data(), 4, a.data(), 64, 3, 5, 4);
            benchmark::DoNotOptimize(out.data());
        });
        const int shift = sizeof(T) == 1 ? 0 : 2;
        const int alpha = ALPHA_PRIME[36] << shift, beta = BETA_PRIME[36] << shift;
        const std::int8_t tc0[4] = {static_cast<std::int8_t>(TC0_PRIME[36][1] << shift), 0, 1, 2};
        const auto edge = smooth_samples<T>(64 * 64, max, 3);
        for (int dir = 0; dir < 2; ++dir) {
            const std::string d = dir == 0 ? "v" : "h";
            add("deblock_luma_" + d + suffix, [=, s = edge]() mutable {
                k.luma_edge[dir](s.data() + 8 * 64 + 8, 64, alpha, beta, tc0, max);
                benchmark::DoNotOptimize(s.data());
            });
            add("deblock_luma_intra_" + d + suffix, [=, s = edge]() mutable {
                k.luma_edge_intra[dir](s.data() + 8 * 64 + 8, 64, alpha, beta, max);
                benchmark::DoNotOptimize(s.data());
            });
            add("deblock_chroma_" + d + suffix, [=, s = edge]() mutable {
                k.chroma_edge[dir](s.data() + 8 * 64 + 8, 64, alpha, beta, tc0, max);
                benchmark::DoNotOptimize(s.data());
            });
        }
        if constexpr (sizeof(T) == 1) {
            // One row of a 1920-wide padded luma plane.
            constexpr std::size_t n = 1920 + 128;
            const auto line = random_samples<T>(n + 5, max, 4);
            add("hpel_taps_row" + suffix, [k, line, out = std::vector<HpelSum<T>>(n)]() mutable {
                k.hpel_taps(line.data(), out.data(), n);
                benchmark::DoNotOptimize(out.data());
            });
            std::vector<std::vector<HpelSum<T>>> sums(6, std::vector<HpelSum<T>>(n));
            std::vector<std::vector<T>> rows(6);
            for (int r = 0; r < 6; ++r) {
                rows[r] = random_samples<T>(n + 5, max, 10 + r);
                k.hpel_taps(rows[r].data(), sums[r].data(), n);
            }
            add("hpel_h_row" + suffix, [k, sums, out = std::vector<T>(n)]() mutable {
                k.hpel_h(sums[2].data(), out.data(), n, 255);
                benchmark::DoNotOptimize(out.data());
            });
            add("hpel_v_row" + suffix, [k, rows, out = std::vector<T>(n)]() mutable {
                const T* r[6] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data(), rows[5].data()};
                k.hpel_v(r, out.data(), n, 255);
                benchmark::DoNotOptimize(out.data());
            });
            add("hpel_c_row" + suffix, [k, sums, out = std::vector<T>(n)]() mutable {
                const HpelSum<T>* r[6] = {sums[0].data(), sums[1].data(), sums[2].data(), sums[3].data(), sums[4].data(), sums[5].data()};
                k.hpel_c(r, out.data(), n, 255);
                benchmark::DoNotOptimize(out.data());
            });
        }
    }
}

void register_transforms() {
    for (SimdLevel level : levels()) {
        const auto k = transform_kernels_for(level);
        const std::string suffix = std::string("/") + level_name(level);
        std::mt19937 gen(5);
        std::uniform_int_distribution<int> d(-255, 255), w(-3000, 3000);
        std::vector<std::int32_t> in(64), coef(64);
        for (auto& v : in) v = d(gen);
        for (auto& v : coef) v = w(gen);
        std::vector<std::int32_t> mf4(16, 8066);
        std::vector<std::uint32_t> mf8(64, 12222);
        add("fdct4" + suffix, [k, in, out = std::vector<std::int32_t>(16)]() mutable {
            k.fdct4(in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        });
        add("fdct8" + suffix, [k, in, out = std::vector<std::int32_t>(64)]() mutable {
            k.fdct8(in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        });
        add("quant4" + suffix, [k, coef, mf4, out = std::vector<std::int32_t>(16)]() mutable {
            benchmark::DoNotOptimize(k.quant4(coef.data(), mf4.data(), 19, 85u << 11, out.data()));
        });
        add("quant8" + suffix, [k, coef, mf8, out = std::vector<std::int32_t>(64)]() mutable {
            benchmark::DoNotOptimize(k.quant8(coef.data(), mf8.data(), 4, 43, out.data()));
        });
    }
}

const bool registered = [] {
    register_pixel<std::uint8_t>("u8", 255);
    register_pixel<std::uint16_t>("u16", 1023);
    register_transforms();
    return true;
}();

}  // namespace
}  // namespace plenk::video::encode
