// Every SIMD entry of the decoder's kernel table against its plain twin, on random input,
// for every position, width and block height the callers use. Buffers are exactly as large
// as the kernels may read, so the sanitizer build catches any load past them.

#include "h264/decode/kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace plenk::video::h264::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Level {
    const char* name;
    const DecodeKernels* table;
};

std::vector<Level> simd_levels() {
    std::vector<Level> v;
    if (const auto* s = sse2_kernels()) v.push_back({"sse2", s});
    if (const auto* a = avx2_kernels()) v.push_back({"avx2", a});
    return v;
}

Bytes random_bytes(std::mt19937& rng, std::size_t n, int lo = 0, int hi = 255) {
    std::uniform_int_distribution<int> d(lo, hi);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(d(rng));
    return b;
}

// Samples near a base value, so that the deblocking filter conditions pass often.
Bytes smooth_bytes(std::mt19937& rng, std::size_t n) {
    const int base = static_cast<int>(rng() % 256);
    std::uniform_int_distribution<int> d(-6, 6);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(std::clamp(base + d(rng), 0, 255));
    return b;
}

const DecodeKernels& plain() { return plain_kernels(); }

TEST(KernelsSimd, ThereIsAtLeastTheBaseline) {
    // x86-64 always has SSE2; the table in use is the best level present.
    ASSERT_NE(sse2_kernels(), nullptr);
    const auto* best = avx2_kernels() ? avx2_kernels() : sse2_kernels();
    EXPECT_EQ(&kernels(), best);
}

TEST(KernelsSimd, InverseTransforms) {
    std::mt19937 rng(1);
    for (const auto& level : simd_levels()) {
        for (int trial = 0; trial < 3000; ++trial) {
            const int range = trial % 3 == 0 ? 1 << 20 : trial % 3 == 1 ? 40000 : 600;
            std::uniform_int_distribution<std::int32_t> c(-range, range);
            std::int32_t coeffs[64];
            for (auto& v : coeffs) v = c(rng);
            for (const unsigned n : {4u, 8u}) {
                const std::size_t stride = n + (trial % 5);
                const Bytes base = random_bytes(rng, (n - 1) * stride + n);
                Bytes a = base, b = base;
                (n == 4 ? plain().idct4_add : plain().idct8_add)(coeffs, a.data(), stride);
                (n == 4 ? level.table->idct4_add : level.table->idct8_add)(coeffs, b.data(), stride);
                ASSERT_EQ(a, b) << level.name << " n " << n << " trial " << trial;
            }
            const Bytes base = random_bytes(rng, 3 * 4 + 4);
            Bytes a = base, b = base;
            plain().idct_dc_add(coeffs[0], a.data(), 4);
            level.table->idct_dc_add(coeffs[0], b.data(), 4);
            ASSERT_EQ(a, b) << level.name << " dc " << coeffs[0];
        }
    }
}

TEST(KernelsSimd, LumaInterpolationEveryPositionAndWidth) {
    std::mt19937 rng(2);
    for (const auto& level : simd_levels()) {
        for (int v = 0; v < 3; ++v) {
            const unsigned w = 16u >> v;
            for (int f = 0; f < 16; ++f) {
                for (const unsigned h : {4u, 8u, 16u}) {
                    if (h > 2 * w && w == 4) continue;
                    for (int trial = 0; trial < 20; ++trial) {
                        const std::size_t ws = 24;
                        const Bytes win = random_bytes(rng, (h + 4) * ws + w + 5);
                        Bytes a(h * 16, 0), b(h * 16, 0);
                        plain().mc_luma[v][f](win.data(), ws, a.data(), 16, h);
                        level.table->mc_luma[v][f](win.data(), ws, b.data(), 16, h);
                        ASSERT_EQ(a, b) << level.name << " w " << w << " frac " << f << " h " << h;
                    }
                }
            }
        }
    }
}

TEST(KernelsSimd, ChromaInterpolationEveryPositionAndWidth) {
    std::mt19937 rng(3);
    for (const auto& level : simd_levels()) {
        for (int v = 0; v < 3; ++v) {
            const unsigned w = 8u >> v;
            for (unsigned fy = 0; fy < 8; ++fy) {
                for (unsigned fx = 0; fx < 8; ++fx) {
                    for (const unsigned h : {2u, 4u, 8u}) {
                        const std::size_t ws = 16;
                        const Bytes win = random_bytes(rng, h * ws + w + 1);
                        Bytes a(h * 8, 0), b(h * 8, 0);
                        plain().mc_chroma[v](win.data(), ws, a.data(), 8, h, fx, fy);
                        level.table->mc_chroma[v](win.data(), ws, b.data(), 8, h, fx, fy);
                        ASSERT_EQ(a, b) << level.name << " w " << w << " " << fx << "," << fy;
                    }
                }
            }
        }
    }
}

TEST(KernelsSimd, PredictionStores) {
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> weight(-128, 256), offset(-128, 127), log_wd(0, 7);
    for (const auto& level : simd_levels()) {
        for (const unsigned w : {2u, 4u, 8u, 16u}) {
            for (const unsigned h : {2u, 4u, 8u, 16u}) {
                for (int trial = 0; trial < 40; ++trial) {
                    const std::size_t ps = 16 + trial % 3, ds = 17;
                    const Bytes p0 = random_bytes(rng, (h - 1) * ps + w), p1 = random_bytes(rng, (h - 1) * ps + w);
                    const Bytes base = random_bytes(rng, (h - 1) * ds + w);
                    const int lw = log_wd(rng), w0 = weight(rng), w1 = weight(rng), o = offset(rng);
                    Bytes a = base, b = base;
                    plain().avg(a.data(), ds, p0.data(), p1.data(), ps, w, h);
                    level.table->avg(b.data(), ds, p0.data(), p1.data(), ps, w, h);
                    ASSERT_EQ(a, b) << level.name << " avg " << w << "x" << h;
                    plain().weight_uni(a.data(), ds, p0.data(), ps, w, h, lw, w0, o);
                    level.table->weight_uni(b.data(), ds, p0.data(), ps, w, h, lw, w0, o);
                    ASSERT_EQ(a, b) << level.name << " uni " << w << "x" << h << " " << lw << " " << w0 << " " << o;
                    plain().weight_bi(a.data(), ds, p0.data(), p1.data(), ps, w, h, lw, w0, w1, o);
                    level.table->weight_bi(b.data(), ds, p0.data(), p1.data(), ps, w, h, lw, w0, w1, o);
                    ASSERT_EQ(a, b) << level.name << " bi " << w << "x" << h << " " << lw << " " << w0 << " " << w1;
                }
            }
        }
    }
}

TEST(KernelsSimd, DeblockingEdges) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> alpha(0, 255), beta(0, 18), tc(-1, 25);
    for (const auto& level : simd_levels()) {
        for (int chroma = 0; chroma < 2; ++chroma) {
            const std::size_t lines = chroma ? 8 : 16;
            for (int dir = 0; dir < 2; ++dir) {
                for (int trial = 0; trial < 2000; ++trial) {
                    // Eight samples across the edge (p3 .. q3), `lines` along it.
                    const std::size_t stride = dir == 0 ? 8 + trial % 3 : lines + trial % 3;
                    // The block starts at every offset from the buffer's (aligned) start.
                    const std::size_t lead = trial % 16;
                    const std::size_t size = lead + (dir == 0 ? (lines - 1) * stride + 8 : 7 * stride + lines);
                    const Bytes base = trial % 4 == 0 ? random_bytes(rng, size) : smooth_bytes(rng, size);
                    const std::size_t q0 = lead + (dir == 0 ? 4 : 4 * stride);
                    const int a = alpha(rng), b = beta(rng);
                    std::int8_t tc0[4];
                    for (auto& t : tc0) t = static_cast<std::int8_t>(tc(rng));
                    Bytes x = base, y = base;
                    if (chroma) {
                        plain().chroma_edge[dir](x.data() + q0, stride, a, b, tc0);
                        level.table->chroma_edge[dir](y.data() + q0, stride, a, b, tc0);
                    } else {
                        plain().luma_edge[dir](x.data() + q0, stride, a, b, tc0);
                        level.table->luma_edge[dir](y.data() + q0, stride, a, b, tc0);
                    }
                    ASSERT_EQ(x, y) << level.name << " normal chroma " << chroma << " dir " << dir;
                    x = base;
                    y = base;
                    if (chroma) {
                        plain().chroma_edge_strong[dir](x.data() + q0, stride, a, b);
                        level.table->chroma_edge_strong[dir](y.data() + q0, stride, a, b);
                    } else {
                        plain().luma_edge_strong[dir](x.data() + q0, stride, a, b);
                        level.table->luma_edge_strong[dir](y.data() + q0, stride, a, b);
                    }
                    ASSERT_EQ(x, y) << level.name << " strong chroma " << chroma << " dir " << dir;
                }
            }
        }
    }
}

TEST(KernelsSimd, IntraPredictorsEveryMode) {
    std::mt19937 rng(6);
    for (const auto& level : simd_levels()) {
        const auto check = [&](const char* name, auto get, int count, int n) {
            for (int m = 0; m < count; ++m) {
                for (int trial = 0; trial < 200; ++trial) {
                    const bool steep = trial % 2 == 0;
                    const Bytes edges = steep ? random_bytes(rng, 1 + 32 + 16) : smooth_bytes(rng, 1 + 32 + 16);
                    const std::size_t stride = static_cast<std::size_t>(n) + trial % 4;
                    Bytes a((n - 1) * stride + n, 7), b = a;
                    get(plain())[m](a.data(), stride, edges.data() + 1, edges.data() + 33);
                    get(*level.table)[m](b.data(), stride, edges.data() + 1, edges.data() + 33);
                    ASSERT_EQ(a, b) << level.name << " " << name << " mode " << m;
                }
            }
        };
        check("4x4", [](const DecodeKernels& k) { return k.pred4x4; }, 9, 4);
        check("8x8", [](const DecodeKernels& k) { return k.pred8x8; }, 9, 8);
        check("16x16", [](const DecodeKernels& k) { return k.pred16x16; }, 4, 16);
        check("chroma", [](const DecodeKernels& k) { return k.pred_chroma; }, 4, 8);
    }
}

TEST(KernelsSimd, StreamedLinesEveryAlignmentAndWidth) {
    // Destinations at every offset from a 16-byte boundary, widths around the 16- and 64-byte
    // steps, lines apart or back to back; the bytes around each line stay as they were.
    std::mt19937 rng(7);
    for (const auto& level : simd_levels()) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (const std::size_t width : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 100u, 129u, 1920u}) {
                for (const std::size_t lines : {1u, 3u}) {
                    for (const std::size_t gap : {0u, 5u}) {
                        const std::size_t src_stride = width + 3, dst_stride = width + gap;
                        const Bytes src = random_bytes(rng, lines * src_stride);
                        Bytes a(offset + lines * dst_stride + 16, 0x5A), b = a;
                        plain().stream_lines(a.data() + offset, dst_stride, src.data(), src_stride, width, lines);
                        level.table->stream_lines(b.data() + offset, dst_stride, src.data(), src_stride, width,
                                                  lines);
                        ASSERT_EQ(a, b) << level.name << " offset " << offset << " width " << width << " lines "
                                        << lines << " gap " << gap;
                        for (std::size_t l = 0; l < lines; ++l) {
                            ASSERT_TRUE(std::equal(src.begin() + l * src_stride, src.begin() + l * src_stride + width,
                                                   a.begin() + offset + l * dst_stride));
                        }
                    }
                }
            }
        }
        // Lines back to back in source and destination go as one run.
        const Bytes src = random_bytes(rng, 16 * 1920);
        Bytes out(16 * 1920 + 1, 0);
        level.table->stream_lines(out.data() + 1, 1920, src.data(), 1920, 1920, 16);
        EXPECT_TRUE(std::equal(src.begin(), src.end(), out.begin() + 1)) << level.name;
        EXPECT_EQ(out[0], 0) << level.name;
    }
}

}  // namespace
}  // namespace plenk::video::h264::decode
