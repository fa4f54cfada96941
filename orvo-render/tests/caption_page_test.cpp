#include "orvo_render/caption_page.hpp"

#include "test_media.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvo::render {
namespace {

using core::CaptionStyle;

core::Caption caption(std::string text, std::size_t words) {
    core::Caption c;
    c.text = std::move(text);
    c.range = {Tick::zero(), Tick::from_seconds(double(words))};
    for (std::size_t i = 0; i < words; ++i) c.word_starts.push_back(Tick::from_seconds(double(i)));
    return c;
}

Tick during_word(std::size_t i) { return Tick::from_seconds(i + 0.5); }

TEST(CaptionPage, BreaksIntoPagesAroundTheActiveWord) {
    const std::string fifteen = "abcdefghijklmno", eleven = "abcdefghijk";
    struct Case {
        const char* name;
        std::string text;
        std::size_t words, active;
        CaptionStyle style;
        std::string page;
        std::string active_word;
    };
    const Case cases[] = {
        {"first page", "Hello world this is a test", 6, 2, CaptionStyle::hype, "Hello world this", "this"},
        {"second page", "Hello world this is a test", 6, 3, CaptionStyle::hype, "is a test", "is"},
        {"15 + 11 split", fifteen + " " + eleven, 2, 1, CaptionStyle::hype, eleven, eleven},
        {"24 characters fit", "abcdefghijkl abcdefghijkl", 2, 0, CaptionStyle::hype, "abcdefghijkl abcdefghijkl", "abcdefghijkl"},
        {"runs of white space", "  one \t two\n\nthree four ", 4, 3, CaptionStyle::neo_minimal, "four", "four"},
        {"word focus upper-cases", "hello straße", 2, 1, CaptionStyle::word_focus, "HELLO STRASSE", "STRASSE"},
        {"upper-case Cyrillic", "привіт світ", 2, 0, CaptionStyle::word_focus, "ПРИВІТ СВІТ", "ПРИВІТ"},
        {"long word alone", "abcdefghijklmnopqrstuvwxyz next", 2, 1, CaptionStyle::hype, "next", "next"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = captions::Page::at(caption(c.text, c.words), c.style, {}, during_word(c.active));
        EXPECT_EQ(page.text, c.page);
        EXPECT_EQ(page.text.substr(page.active_start, page.active_end - page.active_start), c.active_word);
        EXPECT_EQ(page.style, c.style);
    }
}

class CaptionRaster : public ::testing::Test {
protected:
    static void SetUpTestSuite() { renderer_ = new TextRenderer(TextRenderer::create().value()); }
    static void TearDownTestSuite() { delete renderer_; }
    static TextRenderer* renderer_;
};
TextRenderer* CaptionRaster::renderer_ = nullptr;

TEST_F(CaptionRaster, SizesFollowTheOutput) {
    struct Case {
        std::uint32_t w, h;
        std::uint16_t percent;
        std::string text;
        std::uint32_t height;  // 0: not checked
        std::uint32_t max_width;
    };
    const Case cases[] = {
        // em = min(7.8 % of the width, 7.1 % of the height); height = ceil(93.92 x em / 64)
        {1920, 1080, 100, "Hi", 113, 1575},
        {1920, 1080, 200, "Hi", 226, 1575},
        {1080, 1920, 100, "Hi", 124, 886},
        {1280, 720, 50, "Hi", 38, 1050},
        // 24 wide letters reach the 82 % cap whatever the size
        {1920, 1080, 200, "WWWWWWWWWWWWWWWWWWWWWWWW", 0, 1575},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.percent));
        core::CaptionTypography typography;
        typography.size_percent = c.percent;
        const auto page = captions::Page::at(caption(c.text, 1), CaptionStyle::hype, typography, during_word(0));
        const RgbaImage raster = page.rasterize(*renderer_, c.w, c.h);
        if (c.height) {
            EXPECT_EQ(raster.height, c.height);
        }
        EXPECT_LE(raster.width, c.max_width);
        EXPECT_EQ(raster.pixels.size(), std::size_t{raster.width} * raster.height * 4);
    }
    const auto wide = captions::Page::at(caption("WWWWWWWWWWWWWWWWWWWWWWWW", 1), CaptionStyle::hype, {}, during_word(0));
    EXPECT_GE(wide.rasterize(*renderer_, 1920, 1080).width, 1574u);
    const auto blank = captions::Page::at(caption("    ", 1), CaptionStyle::hype, {}, during_word(0));
    EXPECT_EQ(blank.rasterize(*renderer_, 1920, 1080), (RgbaImage{1, 1, {0, 0, 0, 0}}));
}

struct Census {
    std::size_t count = 0;
    std::uint32_t min_x = UINT32_MAX, max_x = 0;
};

// Pixels close to the colour (straight alpha, mostly opaque).
Census find(const RgbaImage& img, std::array<std::uint8_t, 3> c, int tolerance = 12) {
    Census out;
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
            if (p[3] < 230) continue;
            if (std::abs(p[0] - c[0]) <= tolerance && std::abs(p[1] - c[1]) <= tolerance && std::abs(p[2] - c[2]) <= tolerance) {
                ++out.count;
                out.min_x = std::min(out.min_x, x);
                out.max_x = std::max(out.max_x, x);
            }
        }
    return out;
}

TEST_F(CaptionRaster, ThreeStylesLookAsTheirTablesSay) {
    const auto cap = caption("Hello world this", 3);
    for (CaptionStyle style : {CaptionStyle::hype, CaptionStyle::word_focus, CaptionStyle::neo_minimal}) {
        const auto page = captions::Page::at(cap, style, {}, during_word(1));
        const RgbaImage raster = page.rasterize(*renderer_, 1280, 720);
        const std::string name = style == CaptionStyle::hype ? "hype" : style == CaptionStyle::word_focus ? "word_focus" : "neo_minimal";
        std::printf("snapshot %s\n", testing::write_snapshot("caption_" + name, raster).c_str());
        SCOPED_TRACE(name);
        const std::uint32_t third = raster.width / 3;
        const Census outline = find(raster, {12, 12, 14}, 4);
        if (style == CaptionStyle::hype) {
            const Census yellow = find(raster, {255, 255, 0});
            EXPECT_GT(yellow.count, 200u);
            EXPECT_GT(yellow.min_x, third - third / 2);  // the middle word
            EXPECT_LT(yellow.max_x, 2 * third + third / 2);
            EXPECT_GT(find(raster, {255, 255, 255}).count, 200u);  // spoken
            EXPECT_GT(find(raster, {221, 221, 221}, 4).count, 100u);  // upcoming
            EXPECT_GT(outline.count, 200u);
            EXPECT_EQ(raster.pixels[3], 0);  // no box: the corner is clear
        } else if (style == CaptionStyle::word_focus) {
            EXPECT_EQ(page.text, "HELLO WORLD THIS");
            const Census orange = find(raster, {247, 111, 0}, 2);
            EXPECT_GT(orange.count, 500u);
            EXPECT_GT(orange.min_x, third / 2);  // behind the middle word only
            EXPECT_LT(orange.max_x, raster.width - third / 2);
            EXPECT_EQ(raster.pixels[(std::size_t{raster.height / 2} * raster.width + 1) * 4 + 3], 0);
            EXPECT_GT(outline.count, 200u);
        } else {
            const std::uint8_t* mid_left = &raster.pixels[(std::size_t{raster.height / 2} * raster.width + 2) * 4];
            EXPECT_EQ(mid_left[0], 30);
            EXPECT_EQ(mid_left[3], 255);
            EXPECT_LT(raster.pixels[3], 128);  // rounded corner
            const Census blue = find(raster, {100, 188, 255});
            EXPECT_GT(blue.count, 150u);
            EXPECT_GT(blue.min_x, third / 2);
            EXPECT_GT(find(raster, {224, 224, 224}, 6).count, 100u);
            EXPECT_GT(find(raster, {170, 170, 170}, 6).count, 100u);
            EXPECT_EQ(outline.count, 0u);
        }
    }
}

TEST_F(CaptionRaster, TypographyColourDimsSpokenAndUpcomingWords) {
    core::CaptionTypography typography;
    typography.color = core::Rgb{255, 0, 0};
    const auto page = captions::Page::at(caption("one two three", 3), CaptionStyle::hype, typography, during_word(1));
    const RgbaImage raster = page.rasterize(*renderer_, 1280, 720);
    // The spoken word at 210/255 over its dark outline never reaches full red;
    // the active word does.
    std::uint8_t max_red_left = 0;
    for (std::uint32_t y = 0; y < raster.height; ++y)
        for (std::uint32_t x = 0; x < raster.width / 5; ++x)
            max_red_left = std::max(max_red_left, raster.pixels[(std::size_t{y} * raster.width + x) * 4]);
    EXPECT_GT(find(raster, {255, 0, 0}, 2).count, 100u);
    EXPECT_GT(max_red_left, 190);
    EXPECT_LT(max_red_left, 225);
}

TEST_F(CaptionRaster, TextMaskWrapsAndFallsBack) {
    auto mask_of = [&](std::string text, core::TextFont font, std::uint32_t w, std::uint32_t h) {
        return renderer_->mask(core::TextBlock{std::move(text), font, 40}, TextLayoutBox{w, h, w, h, 1.0f});
    };
    auto rows_with_ink = [](const std::vector<std::uint8_t>& m, std::uint32_t w) {
        std::uint32_t last = 0, first = UINT32_MAX, max_x = 0;
        for (std::size_t i = 0; i < m.size(); ++i)
            if (m[i] > 64) {
                first = std::min<std::uint32_t>(first, static_cast<std::uint32_t>(i / w));
                last = static_cast<std::uint32_t>(i / w);
                max_x = std::max<std::uint32_t>(max_x, static_cast<std::uint32_t>(i % w));
            }
        return std::array<std::uint32_t, 3>{first, last, max_x};
    };
    // One line at 40 units is 48 tall; "Hello wrapping world" needs three lines at 160 wide.
    const auto one = rows_with_ink(mask_of("Hello", core::TextFont::inter, 400, 300), 400);
    EXPECT_LT(one[1], 48u);
    const auto wrapped = rows_with_ink(mask_of("Hello wrapping world", core::TextFont::inter, 160, 300), 160);
    EXPECT_GT(wrapped[1], 96u);
    EXPECT_LT(wrapped[1], 144u);
    EXPECT_LT(wrapped[2], 160u);
    // A word longer than the line breaks between glyphs and stays inside the box.
    const auto long_word = rows_with_ink(mask_of("WWWWWWWWWWWWWWWW", core::TextFont::ibm_plex_mono, 120, 400), 120);
    EXPECT_GT(long_word[1], 48u);
    EXPECT_LE(long_word[2], 119u);
    // Lines below the box are left out: only the first of three lines fits 60 units.
    const auto cut = rows_with_ink(mask_of("one\ntwo\nthree", core::TextFont::source_serif4, 200, 60), 200);
    EXPECT_LT(cut[1], 48u);
    // Greek alpha is missing from Plex Mono and drawn from Inter; a CJK ideograph
    // is in none of the faces and draws nothing.
    auto sum = [](const std::vector<std::uint8_t>& m) { std::uint64_t s = 0; for (auto v : m) s += v; return s; };
    EXPECT_GT(sum(mask_of("\u03B1", core::TextFont::ibm_plex_mono, 100, 60)), 1000u);
    EXPECT_EQ(sum(mask_of("\u6F22", core::TextFont::inter, 100, 60)), 0u);
    EXPECT_NE(mask_of("Ag", core::TextFont::inter, 100, 60), mask_of("Ag", core::TextFont::source_serif4, 100, 60));
}

}  // namespace
}  // namespace orvo::render
