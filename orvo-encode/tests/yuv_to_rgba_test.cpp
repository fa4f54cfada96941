#include "orvo_encode/yuv_to_rgba.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace orvo::encode::yuv {
namespace {

struct Setting {
    Matrix matrix;
    bool full;
    double kr, kb;
};

const Setting kSettings[] = {{Matrix::bt601, false, 0.299, 0.114},
                             {Matrix::bt601, true, 0.299, 0.114},
                             {Matrix::bt709, false, 0.2126, 0.0722},
                             {Matrix::bt709, true, 0.2126, 0.0722}};

// The exact real-valued result of one channel, before rounding.
std::array<double, 3> exact(const Setting& s, int y, int u, int v) {
    const double yn = s.full ? y / 255.0 : (y - 16) / 219.0;
    const double pb = s.full ? (u - 128) / 255.0 : (u - 128) / 224.0;
    const double pr = s.full ? (v - 128) / 255.0 : (v - 128) / 224.0;
    const double kg = 1 - s.kr - s.kb;
    const double r = yn + 2 * (1 - s.kr) * pr;
    const double b = yn + 2 * (1 - s.kb) * pb;
    const double g = (yn - s.kr * r - s.kb * b) / kg;
    return {r * 255, g * 255, b * 255};
}

TEST(YuvConvert, WithinHalfAStepOfTheFormula) {
    // Every luma value against a grid of chroma values: the fixed point rounds to the nearest
    // value, so it differs from the exact rounding only where the exact value sits near a half.
    for (const Setting& s : kSettings) {
        const Coefficients k = coefficients(s.matrix, s.full);
        int off_by_one = 0, total = 0;
        for (int u = 0; u < 256; u += 5) {
            for (int v = 0; v < 256; v += 3) {
                std::vector<std::uint8_t> yp(256), up(128, static_cast<std::uint8_t>(u)),
                    vp(128, static_cast<std::uint8_t>(v)), out(256 * 4);
                for (int y = 0; y < 256; ++y) yp[y] = static_cast<std::uint8_t>(y);
                plain_kernels().row(yp.data(), up.data(), vp.data(), out.data(), 256, k);
                for (int y = 0; y < 256; ++y) {
                    const auto want = exact(s, y, u, v);
                    for (int c = 0; c < 3; ++c) {
                        const double clamped = std::clamp(want[c], 0.0, 255.0);
                        const int got = out[y * 4 + c];
                        ASSERT_LE(std::abs(got - clamped), 0.52) << y << " " << u << " " << v << " channel " << c;
                        off_by_one += got != static_cast<int>(std::lround(clamped));
                        ++total;
                    }
                    ASSERT_EQ(out[y * 4 + 3], 255);
                }
            }
        }
        EXPECT_LT(off_by_one * 100, total) << "more than 1% of values miss the exact rounding";
    }
}

TEST(YuvConvert, KnownColours) {
    struct Case {
        Matrix matrix;
        bool full;
        std::uint8_t y, u, v;
        std::array<std::uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {Matrix::bt709, false, 16, 128, 128, {0, 0, 0}},       {Matrix::bt709, false, 235, 128, 128, {255, 255, 255}},
        {Matrix::bt709, false, 63, 102, 240, {255, 0, 0}},     {Matrix::bt601, false, 81, 90, 240, {255, 0, 0}},
        {Matrix::bt601, true, 0, 128, 128, {0, 0, 0}},         {Matrix::bt601, true, 255, 128, 128, {255, 255, 255}},
        {Matrix::bt709, false, 0, 128, 128, {0, 0, 0}},        {Matrix::bt709, false, 255, 128, 128, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        const std::uint8_t y[2] = {c.y, c.y}, u[1] = {c.u}, v[1] = {c.v};
        std::uint8_t out[8];
        plain_kernels().row(y, u, v, out, 2, coefficients(c.matrix, c.full));
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(out[ch], c.rgb[ch], 1) << int{c.y} << " " << int{c.u} << " " << int{c.v} << " ch " << ch;
        EXPECT_TRUE(std::equal(out, out + 4, out + 4));
    }
}

TEST(YuvConvert, TableKernelsEqualPlainOnRandomInput) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    ASSERT_FALSE(simd_kernels().empty());
    for (const Kernels& table : simd_kernels())
    for (const Setting& s : kSettings) {
        const Coefficients k = coefficients(s.matrix, s.full);
        for (std::uint32_t width = 1; width <= 100; ++width) {
            for (std::size_t shift = 0; shift < 3; ++shift) {  // unaligned starts
                const std::uint32_t cw = (width + 1) / 2;
                std::vector<std::uint8_t> y(width + shift), u(cw + shift), v(cw + shift);
                for (auto* p : {&y, &u, &v})
                    for (auto& b : *p) b = static_cast<std::uint8_t>(byte(rng));
                std::vector<std::uint8_t> a(width * 4 + shift, 1), b(width * 4 + shift, 2);
                plain_kernels().row(y.data() + shift, u.data() + shift, v.data() + shift, a.data() + shift, width, k);
                table.row(y.data() + shift, u.data() + shift, v.data() + shift, b.data() + shift, width, k);
                ASSERT_TRUE(std::equal(a.begin() + shift, a.end(), b.begin() + shift))
                    << table.name << " width " << width << " shift " << shift;
            }
        }
    }
}

// A buffer whose data() + 64 is 64-byte aligned, so offsets from there pick the alignment.
struct AlignedBytes {
    std::vector<std::uint8_t> bytes;
    std::size_t start;
    AlignedBytes(std::size_t n, std::uint8_t fill) : bytes(n + 128, fill) {
        const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
        start = 64 + (64 - at % 64) % 64;
    }
    std::uint8_t* at(std::size_t offset) { return bytes.data() + start + offset; }
};

TEST(YuvConvert, PairKernelsEqualTwoPlainRowsOnRandomInput) {
    // Each table's pair kernel on aligned and unaligned starts against the plain row kernel on
    // both rows.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<const Kernels*> tables{&plain_kernels()};
    for (const Kernels& t : simd_kernels()) tables.push_back(&t);
    for (const Kernels* table : tables)
    for (const Setting& s : kSettings) {
        const Coefficients k = coefficients(s.matrix, s.full);
        for (std::uint32_t width : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 64u, 100u, 1921u}) {
            for (std::size_t shift : {0u, 1u, 4u, 32u}) {
                const std::uint32_t cw = (width + 1) / 2;
                std::vector<std::uint8_t> y0(width + shift), y1(width + shift), u(cw + shift), v(cw + shift);
                for (auto* p : {&y0, &y1, &u, &v})
                    for (auto& b : *p) b = static_cast<std::uint8_t>(byte(rng));
                const std::size_t n = std::size_t{width} * 4;
                std::vector<std::uint8_t> want0(n), want1(n);
                plain_kernels().row(y0.data() + shift, u.data() + shift, v.data() + shift, want0.data(), width, k);
                plain_kernels().row(y1.data() + shift, u.data() + shift, v.data() + shift, want1.data(), width, k);
                {
                    const PairKernel pair = table->pair;
                    AlignedBytes out0(n + shift + 8, 1), out1(n + shift + 8, 2);
                    pair(y0.data() + shift, y1.data() + shift, u.data() + shift, v.data() + shift,
                         out0.at(shift), out1.at(shift), width, k);
                    const std::string where = std::string(table->name) + " width " + std::to_string(width) +
                                              " shift " + std::to_string(shift);
                    ASSERT_TRUE(std::equal(want0.begin(), want0.end(), out0.at(shift))) << where;
                    ASSERT_TRUE(std::equal(want1.begin(), want1.end(), out1.at(shift))) << where;
                    // Nothing written past either row.
                    ASSERT_TRUE(std::all_of(out0.at(shift + n), out0.at(shift + n + 8), [](auto b) { return b == 1; }))
                        << where;
                    ASSERT_TRUE(std::all_of(out1.at(shift + n), out1.at(shift + n + 8), [](auto b) { return b == 2; }))
                        << where;
                }
            }
        }
    }
}

TEST(YuvConvert, WholePicturesEqualThePlainTable) {
    // Through to_rgba: odd and even heights and widths, rows wider than they need to be.
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> byte(0, 255);
    const Coefficients k = coefficients(Matrix::bt709, false);
    struct Size {
        std::uint32_t w, h;
    };
    for (const Size sz : {Size{7, 5}, Size{64, 3}, Size{1280, 720}, Size{1283, 721}, Size{1920, 1080}}) {
        const std::uint32_t ys = sz.w + 5, cs = (sz.w + 1) / 2 + 3, chh = (sz.h + 1) / 2;
        std::vector<std::uint8_t> y(std::size_t{ys} * sz.h), u(std::size_t{cs} * chh), v(u.size());
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p) b = static_cast<std::uint8_t>(byte(rng));
        const Planes planes{y, u, v, ys, cs, sz.w, sz.h};
        std::vector<std::uint8_t> want(std::size_t{sz.w} * sz.h * 4);
        ASSERT_TRUE(to_rgba(planes, k, want, plain_kernels()));
        for (const Kernels& table : simd_kernels()) {
            std::vector<std::uint8_t> got(want.size(), 3);
            ASSERT_TRUE(to_rgba(planes, k, got, table));
            EXPECT_TRUE(got == want) << table.name << " " << sz.w << " x " << sz.h;
        }
    }
}

TEST(YuvConvert, PlanesAndBufferChecked) {
    const std::vector<std::uint8_t> y(6 * 4, 100), c(3 * 2, 128);
    std::vector<std::uint8_t> out(6 * 4 * 4);
    const Coefficients k = coefficients(Matrix::bt709, false);
    struct Case {
        const char* name;
        Planes planes;
        std::size_t out_size;
        const char* want;
    };
    const Case cases[] = {
        {"fits", {y, c, c, 6, 3, 6, 4}, out.size(), "ok"},
        {"buffer one byte short", {y, c, c, 6, 3, 6, 4}, out.size() - 1, "incorrect frame buffer size"},
        {"luma stride past the plane", {y, c, c, 7, 3, 6, 4}, out.size(), "YUV plane is smaller than the picture"},
        {"chroma too short", {y, std::span(c).first(5), c, 6, 3, 6, 4}, out.size(),
         "YUV plane is smaller than the picture"},
        {"stride below the width", {y, c, c, 5, 3, 6, 4}, out.size(), "YUV plane is smaller than the picture"},
    };
    for (const Case& cs : cases) {
        auto r = to_rgba(cs.planes, k, std::span(out).first(cs.out_size));
        EXPECT_EQ(r ? std::string("ok") : r.error().message(), cs.want) << cs.name;
    }
}

TEST(YuvConvert, ChromaServesTwoByTwoBlocks) {
    // 3 x 3 picture: chroma 2 x 2; the odd last row and column use the last chroma samples.
    const std::uint8_t y[9] = {128, 128, 128, 128, 128, 128, 128, 128, 128};
    const std::uint8_t u[4] = {128, 128, 128, 128};
    const std::uint8_t v[4] = {60, 200, 90, 240};
    std::vector<std::uint8_t> out(9 * 4);
    ASSERT_TRUE(to_rgba({y, u, v, 3, 2, 3, 3}, coefficients(Matrix::bt709, false), out).has_value());
    std::vector<std::uint8_t> red(9);
    for (int i = 0; i < 9; ++i) red[i] = out[i * 4];
    EXPECT_EQ(red[0], red[1]);
    EXPECT_EQ(red[0], red[3]);
    EXPECT_EQ(red[0], red[4]);
    EXPECT_EQ(red[2], red[5]);
    EXPECT_EQ(red[6], red[7]);
    EXPECT_LT(red[0], red[2]);  // V 60 beside V 200
    EXPECT_LT(red[6], red[8]);  // V 90 beside V 240
    EXPECT_NE(red[0], red[6]);
}

}  // namespace
}  // namespace orvo::encode::yuv
