#include "orvo_render/image.hpp"

#include "orvo_render/base64.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "test_media.hpp"

#include <gtest/gtest.h>

#include <random>

namespace orvo::render {
namespace {

using testing::make_gif;
using testing::make_jpeg;
using testing::make_png;
using testing::paint;

RgbaImage quadrants(std::uint32_t w, std::uint32_t h) {
    return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
        const bool right = x >= w / 2, bottom = y >= h / 2;
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(right ? 250 : 10), static_cast<std::uint8_t>(bottom ? 240 : 20),
                                           static_cast<std::uint8_t>(right && bottom ? 200 : 30), 255};
    });
}

// Replaces the size in the first SOF0 segment of a baseline JPEG.
std::vector<std::uint8_t> with_jpeg_size(std::vector<std::uint8_t> jpeg, std::uint16_t w, std::uint16_t h) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(h);
            jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(w);
            return jpeg;
        }
    ADD_FAILURE() << "no SOF0";
    return jpeg;
}

std::vector<std::uint8_t> gif_screen(std::uint16_t w, std::uint16_t h) {
    testing::GifSpec spec{w, h, {{255, 0, 0}}, {}};
    spec.frames.push_back({0, 0, 1, 1, {0}, 0, -1, 0});
    return make_gif(spec);
}

TEST(ImageDecode, ReadsEachFormatToRgba) {
    const RgbaImage picture = quadrants(16, 12);
    testing::GifSpec spec{4, 2, {{255, 0, 0}, {0, 0, 255}}, {}};
    spec.frames.push_back({0, 0, 4, 2, {0, 1, 0, 1, 1, 0, 1, 0}, 0, -1, 0});

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t w, h;
        int tolerance;
    };
    const Case cases[] = {
        {"png", make_png(picture), 16, 12, 0},
        {"jpeg", make_jpeg(picture, 95), 16, 12, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = layer::decode(c.bytes);
        ASSERT_TRUE(image) << image.error().message();
        EXPECT_EQ(image->width, c.w);
        EXPECT_EQ(image->height, c.h);
        ASSERT_EQ(image->pixels.size(), std::size_t{c.w} * c.h * 4);
        for (std::uint32_t probe : {0u, 15u, 16u * 11u, 16u * 12u - 1u})
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(image->pixels[probe * 4 + k], picture.pixels[probe * 4 + k], c.tolerance) << probe;
    }
    auto gif = layer::decode(make_gif(spec));
    ASSERT_TRUE(gif) << gif.error().message();
    EXPECT_EQ(gif->width, 4u);
    const std::vector<std::uint8_t> expected = {255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255,
                                                0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    EXPECT_EQ(gif->pixels, expected);
}

TEST(ImageDecode, SizeLimitIsCheckedBeforeDecoding) {
    // Header-only files: a size refused by the limit gives the limit's message,
    // a size within it reaches the decoder, which then fails on the missing data.
    const auto jpeg = make_jpeg(quadrants(16, 16));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool over_limit;
    };
    const Case cases[] = {
        {"png 6000x5334", testing::png_header_only(6000, 5334), true},
        {"png 6000x5333", testing::png_header_only(6000, 5333), false},
        {"png 2^31-1 square", testing::png_header_only(0x7FFFFFFF, 0x7FFFFFFF), true},
        {"jpeg 6000x5334", with_jpeg_size(jpeg, 6000, 5334), true},
        {"jpeg 6000x5333", with_jpeg_size(jpeg, 6000, 5333), false},
        {"gif 65535x65535", gif_screen(65535, 65535), true},
        {"gif 0x0", gif_screen(0, 0), true},
        {"gif 0x10", gif_screen(0, 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = layer::decode(c.bytes);
        ASSERT_FALSE(image);
        if (c.over_limit) {
            EXPECT_EQ(image.error().code, Error::Code::image_too_large);
        } else {
            EXPECT_EQ(image.error().code, Error::Code::image_decoder);
            EXPECT_FALSE(image.error().message().empty());
        }
    }
    Language::activate(Language::English);
    EXPECT_EQ(layer::decode(cases[0].bytes).error().message(), "The image exceeds the 32-megapixel limit");
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(layer::decode(cases[0].bytes).error().message(), "Зображення має перевищений розмір (до 32 Мп)");
}

TEST(ImageDecode, TruncatedAndUnknownFilesGiveDecoderErrors) {
    const auto png = make_png(quadrants(64, 64));
    const auto jpeg = make_jpeg(quadrants(64, 64));
    testing::GifSpec spec{8, 8, {{1, 2, 3}}, {}};
    spec.frames.push_back({0, 0, 8, 8, std::vector<std::uint8_t>(64, 0), 0, -1, 0});
    const auto gif = make_gif(spec);
    const std::vector<std::uint8_t> cases[] = {
        std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)),
        std::vector<std::uint8_t>(png.begin(), png.begin() + 40),
        std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)),
        std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 200),
        std::vector<std::uint8_t>(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(gif.size() - 20)),
        {'B', 'M', 0, 0},
        {},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto image = layer::decode(cases[i]);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().code, Error::Code::image_decoder);
        EXPECT_FALSE(image.error().message().empty());
    }
}

TEST(ImageText, TextLengthLimitAndBase64Errors) {
    // A JPEG padded after its end marker to exactly the stored limit.
    auto jpeg = make_jpeg(quadrants(32, 32));
    jpeg.resize(layer::kMaxStoredJpegBytes, 0);
    const std::string text = base64::encode(jpeg);
    ASSERT_EQ(text.size(), layer::kMaxImageTextBytes);
    auto decoded = layer::wallpaper(text);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->width, 32u);

    auto over = layer::wallpaper(text + "=");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "background exceeds project limit");

    for (std::string_view bad : {"abc", "ab!d", "a===", "QQ=A"}) {
        auto r = layer::wallpaper(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().code, Error::Code::base64) << bad;
        EXPECT_FALSE(r.error().message().empty());
    }
}

TEST(Base64, RoundTripsEveryTailLength) {
    std::mt19937 rng(7);
    for (std::size_t n = 0; n < 10; ++n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        const std::string text = base64::encode(bytes);
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(base64::decode(text).value(), bytes);
    }
    EXPECT_EQ(base64::encode(std::vector<std::uint8_t>{'M', 'a'}), "TWE=");
    EXPECT_FALSE(base64::decode("TWF="));  // stray bits under the padding
}

TEST(JpegEncoder, SizeAndQualityAsIdentifyReadsThem) {
    test_support::TempDir dir;
    const RgbaImage picture = quadrants(40, 24);
    std::vector<std::uint8_t> rgb(40 * 24 * 3);
    drop_alpha(picture.pixels, rgb);
    for (std::size_t i = 0; i < 40 * 24; ++i) {
        for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(rgb[i * 3 + c], picture.pixels[i * 4 + c]) << i;
    }
    for (const int quality : {30, 82, 90, 100}) {
        const auto jpeg = encode_jpeg(rgb, 40, 24, quality);
        ASSERT_TRUE(jpeg) << jpeg.error().message();
        test_support::write_file(dir / "still.jpg", *jpeg);
        EXPECT_EQ(test_support::run({"identify", "-format", "%w %h %Q", dir.file("still.jpg")}).out,
                  "40 24 " + std::to_string(quality));
        const auto back = layer::decode(*jpeg);
        ASSERT_TRUE(back);
        // The centre of the top-left quadrant keeps its colour.
        const std::size_t at = (6 * 40 + 10) * 4;
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(back->pixels[at + c], picture.pixels[at + c], 12) << quality;
    }
    struct Bad {
        std::size_t bytes;
        std::uint32_t width, height;
        int quality;
    };
    for (const Bad b : {Bad{40 * 24 * 3 - 1, 40, 24, 90}, Bad{0, 0, 24, 90}, Bad{40 * 24 * 3, 40, 24, 0},
                        Bad{40 * 24 * 3, 40, 24, 101}}) {
        const std::vector<std::uint8_t> pixels(b.bytes, 128);
        const auto r = encode_jpeg(pixels, b.width, b.height, b.quality);
        ASSERT_FALSE(r) << b.bytes << " " << b.quality;
        EXPECT_EQ(r.error().code, Error::Code::image_decoder);
    }
}

RgbaImage noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    return paint(w, h, [&](std::uint32_t, std::uint32_t) {
        const auto v = rng();
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                           static_cast<std::uint8_t>(v >> 16), 255};
    });
}

TEST(ImportWallpaper, ScalesToTheFirstFittingBound) {
    struct Case {
        const char* name;
        RgbaImage picture;
        std::uint32_t w, h;
    };
    Case cases[] = {
        {"smooth 4000x3000", quadrants(4000, 3000), 1600, 1200},
        {"smooth 300x200 enlarged", quadrants(300, 200), 1600, 1067},
        {"noise 1600x1200", noise(1600, 1200, 1), 640, 480},
        {"tall 200x1000", quadrants(200, 1000), 320, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = layer::import_wallpaper(make_png(c.picture));
        ASSERT_TRUE(text) << text.error().message();
        EXPECT_LE(text->get().size(), layer::kMaxImageTextBytes);
        auto back = layer::wallpaper(text->get());
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(back->width, c.w);
        EXPECT_EQ(back->height, c.h);
    }
}

TEST(ImportWallpaper, RefusalsAndDroppedAlpha) {
    Language::activate(Language::English);
    std::vector<std::uint8_t> huge(layer::kMaxPickedFileBytes + 1, 0);
    EXPECT_EQ(layer::import_wallpaper(huge).error().message(), "The background image exceeds 32 MiB");
    auto noisy = layer::import_wallpaper(make_png(noise(640, 640, 2)));
    ASSERT_FALSE(noisy);
    EXPECT_EQ(noisy.error().message(), "Couldn\u2019t prepare the background image");
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(noisy.error().message(), "Не вдалося підготувати зображення фону");

    // Half-transparent red comes back opaque red.
    const RgbaImage see_through = paint(64, 64, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{220, 30, 30, 40}; });
    auto text = layer::import_wallpaper(make_png(see_through));
    ASSERT_TRUE(text);
    auto back = layer::wallpaper(text->get());
    ASSERT_TRUE(back);
    for (std::size_t i : {std::size_t{0}, back->pixels.size() / 2}) {
        EXPECT_EQ(back->pixels[i + 3], 255);
        EXPECT_NEAR(back->pixels[i], 220, 6);
        EXPECT_NEAR(back->pixels[i + 1], 30, 6);
    }
}

TEST(ImportWallpaper, ThumbnailIsTheCentredSquare) {
    // Three vertical bands; the centred square of a 300 x 100 picture is the green one.
    const RgbaImage bands = paint(300, 100, [](std::uint32_t x, std::uint32_t) {
        return x < 100 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
               : x < 200 ? std::array<std::uint8_t, 4>{0, 255, 0, 255}
                         : std::array<std::uint8_t, 4>{0, 0, 255, 255};
    });
    auto text = layer::import_wallpaper(make_png(bands));
    ASSERT_TRUE(text);
    auto thumb = layer::webcam_background_thumbnail(text->get());
    ASSERT_TRUE(thumb) << thumb.error().message();
    EXPECT_EQ(thumb->width, 128u);
    EXPECT_EQ(thumb->height, 128u);
    for (std::size_t p : {std::size_t{8 * 128 + 8}, std::size_t{64 * 128 + 64}, std::size_t{120 * 128 + 120}}) {
        EXPECT_LT(thumb->pixels[p * 4], 40) << p;
        EXPECT_GT(thumb->pixels[p * 4 + 1], 215) << p;
    }
}

}  // namespace
}  // namespace orvo::render
