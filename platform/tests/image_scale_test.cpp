#include "orvo_platform/image_scale.hpp"

#include "image_scale_kernels.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvo::platform::RgbaImage;
using orvo::platform::scale_rgba;

// A grey picture from one value a pixel (alpha 255).
RgbaImage grey(std::uint32_t w, std::uint32_t h, const std::vector<int>& values) {
    RgbaImage img{w, h, {}};
    for (int v : values) img.rgba.insert(img.rgba.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
    return img;
}

std::vector<int> values_of(const RgbaImage& img) {
    std::vector<int> out;
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        EXPECT_EQ(img.rgba[i], img.rgba[i + 1]);
        EXPECT_EQ(img.rgba[i + 3], 255);
        out.push_back(img.rgba[i]);
    }
    return out;
}

TEST(ImageScale, AveragesAreasDownAndInterpolatesUp) {
    struct Case {
        const char* name;
        RgbaImage in;
        std::uint32_t w, h;
        std::vector<int> out;
    };
    const Case cases[] = {
        {"halving averages 2x2 blocks", grey(4, 2, {0, 100, 200, 40, 100, 0, 40, 200}), 2, 1, {50, 120}},
        {"a third of a pixel counts by its cover", grey(3, 1, {0, 90, 240}), 2, 1, {30, 190}},
        {"to one pixel: the mean", grey(2, 2, {10, 20, 30, 41}), 1, 1, {25}},
        {"doubling interpolates between centres", grey(2, 1, {0, 200}), 4, 1, {0, 50, 150, 200}},
        {"enlarging one pixel repeats it", grey(1, 1, {77}), 3, 2, {77, 77, 77, 77, 77, 77}},
        {"down across, up down", grey(2, 2, {0, 100, 200, 100}), 1, 4, {50, 75, 125, 150}},
        {"same size is unchanged", grey(2, 1, {3, 250}), 2, 1, {3, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage out = scale_rgba(c.in, c.w, c.h);
        ASSERT_EQ(out.width, c.w);
        ASSERT_EQ(out.height, c.h);
        ASSERT_EQ(out.rgba.size(), std::size_t{c.w} * c.h * 4);
        EXPECT_EQ(values_of(out), c.out);
    }
}

TEST(ImageScale, KeepsColourChannelsApart) {
    RgbaImage two{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
    const RgbaImage one = scale_rgba(two, 1, 1);
    EXPECT_EQ(one.rgba, (std::vector<std::uint8_t>{128, 0, 128, 255}));
}

namespace kernels = orvo::platform::scale_kernels;

// Weights of one output value: taps non-negative 16-bit weights summing to one in fixed point, the
// extremes among them (all on one tap, an even split, the odd tap of weight 0).
std::vector<std::int16_t> random_weights(std::mt19937& random, std::size_t taps) {
    constexpr int one = 1 << kernels::kWeightBits;
    std::vector<std::int16_t> w(taps, 0);
    switch (random() % 3) {
    case 0: w[random() % taps] = one; break;
    case 1: std::fill(w.begin(), w.end(), static_cast<std::int16_t>(one / taps)); w[0] += one % taps; break;
    default: {
        int left = one;
        for (std::size_t k = 0; k + 1 < taps; ++k) {
            w[k] = static_cast<std::int16_t>(random() % (left + 1));
            left -= w[k];
        }
        w[taps - 1] = static_cast<std::int16_t>(left);
    }
    }
    return w;
}

std::vector<std::pair<const char*, const kernels::Kernels*>> simd_tables() {
    std::vector<std::pair<const char*, const kernels::Kernels*>> tables = {{"SSE2", &kernels::sse2()}};
    if (kernels::cpu_has_avx2()) tables.emplace_back("AVX2", &kernels::avx2());
    return tables;
}

// Every SIMD pass gives the plain pass's values exactly: lengths around the vector widths (their
// tails), tap counts of a halving to a large reduction, and bytes at 0 and 255 where the sums are largest.
TEST(ImageScaleKernels, SimdPassesEqualThePlainOnes) {
    std::mt19937 random(104);
    for (const std::size_t taps : {2u, 4u, 6u, 12u}) {
        for (const std::size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u, 7680u + 12u}) {
            SCOPED_TRACE(testing::Message() << taps << " taps, " << n << " values");
            // Down the columns.
            std::vector<std::vector<std::uint8_t>> rows(taps, std::vector<std::uint8_t>(n));
            for (auto& row : rows)
                for (auto& v : row) v = random() % 4 == 0 ? 255 : static_cast<std::uint8_t>(random());
            std::vector<const std::uint8_t*> pointers;
            for (const auto& row : rows) pointers.push_back(row.data());
            const std::vector<std::int16_t> down = random_weights(random, taps);
            std::vector<std::int16_t> expected(n), got(n);
            kernels::plain().column(pointers.data(), down.data(), taps, expected.data(), n);
            for (const auto& [name, table] : simd_tables()) {
                SCOPED_TRACE(name);
                std::fill(got.begin(), got.end(), std::int16_t{-1});
                table->column(pointers.data(), down.data(), taps, got.data(), n);
                EXPECT_EQ(got, expected);
            }
            // Across: n output pixels from a row of values up to 255 << 7, readable taps pixels past its end.
            const std::size_t width = n + 3;
            std::vector<std::int16_t> column((width + taps) * 4, 0);
            for (std::size_t i = 0; i < width * 4; ++i)
                column[i] = random() % 4 == 0 ? std::int16_t{255 << kernels::kColumnBits}
                                              : static_cast<std::int16_t>(random() % ((255 << kernels::kColumnBits) + 1));
            std::vector<std::uint32_t> first(n);
            std::vector<std::int16_t> across;
            for (std::size_t x = 0; x < n; ++x) {
                first[x] = static_cast<std::uint32_t>(random() % width);
                const std::vector<std::int16_t> w = random_weights(random, taps);
                across.insert(across.end(), w.begin(), w.end());
            }
            std::vector<std::uint8_t> want(n * 4), have(n * 4);
            kernels::plain().row(column.data(), first.data(), across.data(), taps, want.data(), n);
            for (const auto& [name, table] : simd_tables()) {
                SCOPED_TRACE(name);
                std::fill(have.begin(), have.end(), std::uint8_t{7});
                table->row(column.data(), first.data(), across.data(), taps, have.data(), n);
                EXPECT_EQ(have, want);
            }
        }
    }
}

// The whole scaler gives the same bytes with every table, down and up, on odd sizes, with padded
// source rows and on a picture large enough to be cut into bands.
TEST(ImageScaleKernels, ScalerGivesThePlainBytesWithEveryTable) {
    struct Case {
        std::uint32_t fw, fh, tw, th;
    };
    const Case cases[] = {{2560, 1440, 1920, 1080}, {3840, 2160, 1920, 1080}, {37, 29, 11, 7},
                          {1366, 768, 1000, 562}, {31, 17, 64, 40},         {5120, 1440, 1920, 540}};
    std::mt19937 random(1440);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " to " << c.tw << "x" << c.th);
        const std::size_t stride = std::size_t{c.fw} * 4 + 12;
        std::vector<std::uint8_t> from(stride * c.fh);
        for (auto& b : from) b = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> want(std::size_t{c.tw} * c.th * 4), got(want.size());
        orvo::platform::PixelScaler(c.fw, c.fh, c.tw, c.th, &kernels::plain()).scale(from.data(), stride, want.data(), std::size_t{c.tw} * 4);
        for (const auto& [name, table] : simd_tables()) {
            SCOPED_TRACE(name);
            std::fill(got.begin(), got.end(), std::uint8_t{3});
            orvo::platform::PixelScaler(c.fw, c.fh, c.tw, c.th, table).scale(from.data(), stride, got.data(), std::size_t{c.tw} * 4);
            EXPECT_TRUE(got == want);
        }
    }
}

// A scaler kept frame after frame (its band threads too), and moved to a new owner on the way,
// gives every picture the bytes a new scaler gives it: no band is skipped, run twice or left
// reading an earlier picture.
TEST(ImageScale, KeptScalerGivesEachFrameTheBytesOfANewOne) {
    constexpr std::uint32_t fw = 2560, fh = 1440, tw = 1920, th = 1080;
    const std::size_t stride = std::size_t{fw} * 4;
    std::vector<std::vector<std::uint8_t>> pictures(2, std::vector<std::uint8_t>(stride * fh));
    std::uint32_t seed = 7;
    std::vector<std::uint8_t> want(std::size_t{tw} * th * 4), got(want.size());
    std::optional<orvo::platform::PixelScaler> kept(std::in_place, fw, fh, tw, th);
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        // Two pictures in turn, each drawn anew: a band that read the one before would differ.
        auto& from = pictures[frame % 2];
        for (auto& b : from) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        orvo::platform::PixelScaler(fw, fh, tw, th).scale(from.data(), stride, want.data(), std::size_t{tw} * 4);
        if (frame == 3) {
            orvo::platform::PixelScaler moved(std::move(*kept));
            kept.emplace(fw, fh, 4, 4);
            *kept = std::move(moved);
        }
        std::fill(got.begin(), got.end(), static_cast<std::uint8_t>(frame % 2 == 0 ? 1 : 254));
        kept->scale(from.data(), stride, got.data(), std::size_t{tw} * 4);
        EXPECT_TRUE(got == want);
    }
}

// A screen-sized picture is scaled in bands on helper threads, each named by its band, as the
// process's thread list shows once a frame was scaled.
TEST(ImageScale, BandHelpersAreNamedByTheirBand) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: one band, no helper";
    constexpr std::uint32_t fw = 2560, fh = 1440, tw = 1920, th = 1080;
    std::vector<std::uint8_t> from(std::size_t{fw} * fh * 4, 90), to(std::size_t{tw} * th * 4);
    orvo::platform::PixelScaler scaler(fw, fh, tw, th);
    scaler.scale(from.data(), std::size_t{fw} * 4, to.data(), std::size_t{tw} * 4);
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("orvo-band-")) names.insert(name);
    }
    EXPECT_TRUE(names.contains("orvo-band-1")) << names.size() << " band helpers named";
    EXPECT_EQ(to[0], 90);
}

// The reduction worked out in double precision over the covered area of each output pixel, rounded
// half up: the rule the fixed-point scaler approximates.
std::vector<std::uint8_t> exact_area_average(const std::uint8_t* from, std::uint32_t fw, std::uint32_t fh,
                                             std::uint32_t tw, std::uint32_t th) {
    std::vector<std::uint8_t> out(std::size_t{tw} * th * 4);
    const double rx = double(fw) / tw, ry = double(fh) / th;
    for (std::uint32_t y = 0; y < th; ++y) {
        const double y0 = y * ry, y1 = (y + 1) * ry;
        for (std::uint32_t x = 0; x < tw; ++x) {
            const double x0 = x * rx, x1 = (x + 1) * rx;
            double sum[4] = {0, 0, 0, 0};
            for (auto sy = static_cast<std::uint32_t>(y0); sy < fh && sy < y1; ++sy) {
                const double cy = std::min<double>(y1, sy + 1) - std::max<double>(y0, sy);
                for (auto sx = static_cast<std::uint32_t>(x0); sx < fw && sx < x1; ++sx) {
                    const double cover = cy * (std::min<double>(x1, sx + 1) - std::max<double>(x0, sx));
                    const std::uint8_t* p = from + (std::size_t{sy} * fw + sx) * 4;
                    for (int ch = 0; ch < 4; ++ch) sum[ch] += cover * p[ch];
                }
            }
            for (int ch = 0; ch < 4; ++ch)
                out[(std::size_t{y} * tw + x) * 4 + ch] = static_cast<std::uint8_t>(sum[ch] / (rx * ry) + 0.5);
        }
    }
    return out;
}

// A desktop at rest: a gradient wallpaper, windows with one-pixel borders and title bars, a
// checkered icon grid and hairlines; or a page of small antialiased text on white.
std::vector<std::uint8_t> drawn_screen(std::uint32_t w, std::uint32_t h, bool text) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(w), int(h));
    cairo_t* cr = cairo_create(surface);
    if (text) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 13);
        for (double y = 16; y < h; y += 17) {
            cairo_move_to(cr, 8, y);
            cairo_show_text(cr, "int main() { return record(\"2560x1440\", 30); } // Запис екрана: 82 of 240 frames; "
                                "the quick brown fox jumps over the lazy dog 0123456789 {}[]()<>");
        }
    } else {
        cairo_pattern_t* wallpaper = cairo_pattern_create_linear(0, 0, w, h);
        cairo_pattern_add_color_stop_rgb(wallpaper, 0, 0.1, 0.2, 0.5);
        cairo_pattern_add_color_stop_rgb(wallpaper, 1, 0.8, 0.4, 0.2);
        cairo_set_source(cr, wallpaper);
        cairo_paint(cr);
        cairo_pattern_destroy(wallpaper);
        for (int i = 0; i < 5; ++i) {
            const double x = 80 + i * w / 6.0, y = 60 + i * h / 9.0, ww = w / 3.0, wh = h / 3.0;
            cairo_set_source_rgb(cr, 0.95, 0.95, 0.93);
            cairo_rectangle(cr, x, y, ww, wh);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0.25, 0.3, 0.4);
            cairo_rectangle(cr, x, y, ww, 28);
            cairo_fill(cr);
            cairo_set_line_width(cr, 1);
            cairo_rectangle(cr, x + 0.5, y + 0.5, ww - 1, wh - 1);
            cairo_stroke(cr);
        }
        for (std::uint32_t y = 0; y < 8 * 24; y += 3)
            for (std::uint32_t x = 0; x < 8 * 24; x += 3)
                if ((x + y) % 2 == 0) {
                    cairo_rectangle(cr, 20 + x, 20 + y, 1, 1);
                    cairo_fill(cr);
                }
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (std::uint32_t x = 0; x < w; x += 97) {
            cairo_move_to(cr, x + 0.5, h - 200);
            cairo_line_to(cr, x + 0.5, h);
            cairo_stroke(cr);
        }
    }
    cairo_surface_flush(surface);
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const auto stride = std::size_t(cairo_image_surface_get_stride(surface));
    for (std::uint32_t y = 0; y < h; ++y) std::copy_n(data + y * stride, std::size_t{w} * 4, pixels.data() + std::size_t{y} * w * 4);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) squares += double(a[i] - b[i]) * (a[i] - b[i]);
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * a.size() / squares);
}

// The capture's reductions of common displays keep the picture: on a desktop at rest and on text,
// no value is more than one off the exact average and the whole is well above 50 dB.
TEST(ImageScale, FixedPointReductionKeepsTheExactPicture) {
    struct Case {
        std::uint32_t fw, fh, tw, th;
    };
    const Case cases[] = {{2560, 1440, 1920, 1080}, {3840, 2160, 1920, 1080}, {3440, 1440, 1920, 804}, {1366, 768, 1000, 562}};
    for (const Case& c : cases) {
        for (const bool text : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " to " << c.tw << "x" << c.th << (text ? ", text" : ", desktop"));
            const std::vector<std::uint8_t> screen = drawn_screen(c.fw, c.fh, text);
            std::vector<std::uint8_t> scaled(std::size_t{c.tw} * c.th * 4);
            orvo::platform::PixelScaler(c.fw, c.fh, c.tw, c.th).scale(screen.data(), std::size_t{c.fw} * 4, scaled.data(), std::size_t{c.tw} * 4);
            const std::vector<std::uint8_t> exact = exact_area_average(screen.data(), c.fw, c.fh, c.tw, c.th);
            int worst = 0;
            std::size_t off = 0;
            for (std::size_t i = 0; i < exact.size(); ++i) {
                worst = std::max(worst, std::abs(int(scaled[i]) - int(exact[i])));
                off += scaled[i] != exact[i];
            }
            const double db = psnr(scaled, exact);
            std::printf("%ux%u -> %ux%u %s: PSNR %.1f dB, %zu of %zu values one off\n", c.fw, c.fh, c.tw, c.th,
                        text ? "text" : "desktop", db, off, exact.size());
            EXPECT_LE(worst, 1);
            EXPECT_GT(db, 50.0);
        }
    }
    // The text came through cairo's font lookup, whose caches (cairo's and fontconfig's) live
    // until they are given back; given back here, the leak checker sees only this program's own.
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace
