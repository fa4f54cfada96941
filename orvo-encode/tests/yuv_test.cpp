#include "orvo_encode/yuv.hpp"

#include "yuv_kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace orvo::encode {
namespace {

// The conversion written out in double precision straight from its definition.
struct Exact {
    static constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    static double luma(double r, double g, double b) { return kr * r + kg * g + kb * b; }
    static double y(double r, double g, double b) { return 16 + 219 * luma(r, g, b) / 255; }
    static double cb(double r, double g, double b) { return 128 + 224 * (b - luma(r, g, b)) / (2 * (1 - kb)) / 255; }
    static double cr(double r, double g, double b) { return 128 + 224 * (r - luma(r, g, b)) / (2 * (1 - kr)) / 255; }
};

std::vector<std::uint8_t> random_rgba(std::size_t pixels, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> out(pixels * 4);
    for (auto& b : out) b = static_cast<std::uint8_t>(byte(rng));
    return out;
}

TEST(YuvTest, PrimariesAndGreysMapToTheirLimitedRangeCodes) {
    struct Case {
        std::uint8_t r, g, b;
        int y, u, v;
    };
    // Exact values rounded: white 235, black 16, greys without colour.
    for (const Case& c : {Case{255, 255, 255, 235, 128, 128}, Case{0, 0, 0, 16, 128, 128},
                          Case{128, 128, 128, 126, 128, 128}, Case{255, 0, 0, 63, 102, 240},
                          Case{0, 255, 0, 173, 42, 26}, Case{0, 0, 255, 32, 240, 118}}) {
        YuvPicture p = YuvPicture::with_size(4, 2);
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 8; ++i) rgba.insert(rgba.end(), {c.r, c.g, c.b, std::uint8_t(i * 30)});
        ASSERT_TRUE(rgba_to_yuv420(rgba, p));
        for (auto y : p.y) EXPECT_EQ(y, c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        for (auto u : p.u) EXPECT_EQ(u, c.u) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        for (auto v : p.v) EXPECT_EQ(v, c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(std::lround(Exact::y(c.r, c.g, c.b)), c.y);
        EXPECT_EQ(std::lround(Exact::cb(c.r, c.g, c.b)), c.u);
        EXPECT_EQ(std::lround(Exact::cr(c.r, c.g, c.b)), c.v);
    }
}

TEST(YuvTest, AgreesWithTheExactFormulaOnRandomPictures) {
    for (auto [w, h] : {std::pair{33u, 17u}, std::pair{64u, 36u}, std::pair{1u, 1u}}) {
        const auto rgba = random_rgba(std::size_t{w} * h, w * 131 + h);
        YuvPicture p = YuvPicture::with_size(w, h);
        ASSERT_TRUE(rgba_to_yuv420(rgba, p));
        auto px = [&](std::uint32_t x, std::uint32_t y, int c) {
            return double(rgba[(std::size_t{y} * w + std::min(x, w - 1)) * 4 + c]);
        };
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const double want = Exact::y(px(x, y, 0), px(x, y, 1), px(x, y, 2));
                ASSERT_LE(std::abs(p.y[y * w + x] - want), 0.6) << x << "," << y;
            }
        }
        for (std::uint32_t cy = 0; cy < p.chroma_height; ++cy) {
            for (std::uint32_t cx = 0; cx < p.chroma_width; ++cx) {
                // The mean of the block, the edge row and column standing in for missing ones.
                const std::uint32_t y0 = 2 * cy, y1 = std::min(2 * cy + 1, h - 1);
                double m[3];
                for (int c = 0; c < 3; ++c) {
                    m[c] = (px(2 * cx, y0, c) + px(2 * cx + 1, y0, c) + px(2 * cx, y1, c) + px(2 * cx + 1, y1, c)) / 4;
                }
                const std::size_t i = std::size_t{cy} * p.chroma_width + cx;
                ASSERT_LE(std::abs(p.u[i] - Exact::cb(m[0], m[1], m[2])), 0.6) << cx << "," << cy;
                ASSERT_LE(std::abs(p.v[i] - Exact::cr(m[0], m[1], m[2])), 0.6) << cx << "," << cy;
            }
        }
    }
}

TEST(YuvTest, RefusesABufferOfTheWrongLength) {
    YuvPicture p = YuvPicture::with_size(4, 4);
    for (std::size_t n : {0u, 63u, 65u}) {
        auto r = rgba_to_yuv420(std::vector<std::uint8_t>(n), p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "RGBA frame has " + std::to_string(n) + " bytes; expected 64");
    }
    EXPECT_EQ(YuvPicture::with_size(5, 3).u.size(), 6u);
}

// Red and blue swapped in every pixel from byte `first` on, the fourth byte kept.
std::vector<std::uint8_t> swizzled(std::vector<std::uint8_t> pixels, std::size_t first = 0) {
    for (std::size_t i = first; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

TEST(YuvTest, BgrxRowsAStrideApartGiveTheRgbaCodes) {
    struct Case {
        std::uint32_t w, h;
        std::size_t padding;  // bytes after each row
    };
    for (const Case& c : {Case{33, 17, 0}, Case{64, 36, 12}, Case{1, 1, 4}, Case{37, 5, 3}, Case{2, 3, 100}}) {
        const auto rgba = random_rgba(std::size_t{c.w} * c.h, c.w * 7 + c.h);
        YuvPicture want = YuvPicture::with_size(c.w, c.h);
        ASSERT_TRUE(rgba_to_yuv420(rgba, want));
        const std::size_t stride = std::size_t{c.w} * 4 + c.padding;
        const auto bgrx_rows = swizzled(rgba);
        // Padding bytes that would change the result if they were read.
        std::vector<std::uint8_t> bgrx(stride * (c.h - 1) + std::size_t{c.w} * 4, 0xEE);
        for (std::uint32_t y = 0; y < c.h; ++y) {
            std::copy_n(bgrx_rows.begin() + std::ptrdiff_t(y * c.w * 4), c.w * 4, bgrx.begin() + std::ptrdiff_t(y * stride));
        }
        YuvPicture got = YuvPicture::with_size(c.w, c.h);
        ASSERT_TRUE(bgrx_to_yuv420(bgrx, stride, got));
        EXPECT_EQ(got.y, want.y) << c.w << "x" << c.h << " +" << c.padding;
        EXPECT_EQ(got.u, want.u) << c.w << "x" << c.h << " +" << c.padding;
        EXPECT_EQ(got.v, want.v) << c.w << "x" << c.h << " +" << c.padding;
        bgrx.pop_back();
        auto short_frame = bgrx_to_yuv420(bgrx, stride, got);
        ASSERT_FALSE(short_frame);
        EXPECT_EQ(short_frame.error().to_string(), "BGRX frame has " + std::to_string(bgrx.size()) +
                                                       " bytes; expected " + std::to_string(bgrx.size() + 1));
    }
    YuvPicture p = YuvPicture::with_size(4, 2);
    EXPECT_FALSE(bgrx_to_yuv420(std::vector<std::uint8_t>(64), 12, p)) << "a stride shorter than a row";
}

TEST(YuvTest, SimdKernelsEqualThePlainOnes) {
    const YuvKernels& plain = yuv_kernels_plain();
    std::vector<std::pair<const char*, const YuvKernels*>> tables = {{"plain", &plain}, {"SSE2", &yuv_kernels_sse2()}};
    if (cpu_has_avx2()) tables.emplace_back("AVX2", &yuv_kernels_avx2());
    const auto rgba = random_rgba(2 * 300 + 8, 5);
    for (auto [name, simd] : tables) {
        for (std::size_t offset : {0u, 1u, 3u}) {  // unaligned starts, in bytes
            const auto bgrx = swizzled(rgba, offset);
            const std::uint8_t* top = rgba.data() + offset;
            const std::uint8_t* bottom = top + 1200;
            for (std::size_t n = 0; n <= 70; ++n) {
                std::vector<std::uint8_t> a(n, 0), b(n, 1);
                plain.luma(top, a.data(), n);
                simd->luma(top, b.data(), n);
                ASSERT_EQ(a, b) << name << " luma of " << n << " at offset " << offset;
                std::vector<std::uint8_t> ua(n, 0), va(n, 0), ub(n, 1), vb(n, 1);
                plain.chroma(top, bottom, ua.data(), va.data(), n);
                simd->chroma(top, bottom, ub.data(), vb.data(), n);
                ASSERT_EQ(ua, ub) << name << " Cb of " << n << " blocks at offset " << offset;
                ASSERT_EQ(va, vb) << name << " Cr of " << n << " blocks at offset " << offset;
                // The BGRX kernels on the same pixels with red and blue swapped.
                const std::uint8_t* btop = bgrx.data() + offset;
                const std::uint8_t* bbottom = btop + 1200;
                std::vector<std::uint8_t> c(n, 2), uc(n, 2), vc(n, 2);
                simd->luma_bgrx(btop, c.data(), n);
                ASSERT_EQ(a, c) << name << " BGRX luma of " << n << " at offset " << offset;
                simd->chroma_bgrx(btop, bbottom, uc.data(), vc.data(), n);
                ASSERT_EQ(ua, uc) << name << " BGRX Cb of " << n << " blocks at offset " << offset;
                ASSERT_EQ(va, vc) << name << " BGRX Cr of " << n << " blocks at offset " << offset;
            }
        }
    }
}

}  // namespace
}  // namespace orvo::encode
