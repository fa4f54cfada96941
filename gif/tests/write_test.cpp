#include "plenk_gif/write.hpp"

#include "gif_fixture.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace plenk::gif {
namespace {

using orvo::test_support::TempDir;
using testing::solid;
using testing::TestFrame;
using testing::write_animation;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Offsets of the graphic control extensions (0x21 0xF9 0x04) after the header.
std::vector<std::size_t> control_blocks(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> out;
    for (std::size_t i = 13; i + 8 <= bytes.size(); ++i) {
        if (bytes[i] == 0x21 && bytes[i + 1] == 0xF9 && bytes[i + 2] == 4 && bytes[i + 7] == 0) out.push_back(i);
    }
    return out;
}

TEST(GifWriterTest, RefusesBadSizesSpeedsAndFrameLengths) {
    TempDir dir;
    struct Case {
        std::uint32_t width, height, speed;
        std::vector<TestFrame> frames;
        std::string message;
        std::string debug;
    };
    const std::vector<Case> cases = {
        {0, 100, 10, {}, "GIF dimensions 0x100 exceed the 65535 px limit", "Dimensions { width: 0, height: 100 }"},
        {70000, 100, 10, {}, "GIF dimensions 70000x100 exceed the 65535 px limit",
         "Dimensions { width: 70000, height: 100 }"},
        {100, 65536, 10, {}, "GIF dimensions 100x65536 exceed the 65535 px limit",
         "Dimensions { width: 100, height: 65536 }"},
        {2, 2, 0, {}, "GIF quantization speed 0 is outside 1\u201330", "InvalidSpeed { speed: 0 }"},
        {2, 2, 31, {}, "GIF quantization speed 31 is outside 1\u201330", "InvalidSpeed { speed: 31 }"},
        {2, 2, 10, {{std::vector<std::uint8_t>(15, 0)}}, "GIF frame 0 has 15 bytes; expected 16 RGBA bytes",
         "FrameLength { index: 0, actual: 15, expected: 16 }"},
        {2, 2, 10, {{solid(2, 2, 1, 2, 3)}, {solid(2, 2, 1, 2, 3)}, {solid(2, 2, 1, 2, 3)}, {std::vector<std::uint8_t>(17, 0)}},
         "GIF frame 3 has 17 bytes; expected 16 RGBA bytes", "FrameLength { index: 3, actual: 17, expected: 16 }"},
        {2, 2, 10, {}, "GIF animation has no frames", "NoFrames"},
    };
    for (const Case& c : cases) {
        auto r = write_animation((dir / "a.gif").string(), c.width, c.height, c.frames, AnimationOptions{c.speed, 0, true});
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().to_string(), c.message);
        EXPECT_EQ(r.error().debug_string(), c.debug);
    }
}

TEST(GifWriterTest, PrepareFrameChecksItsArguments) {
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
        std::uint32_t speed;
        Error::Kind kind;
    };
    for (const Case& c : {Case{0, 4, 0, 10, Error::Kind::Dimensions}, Case{4, 4, 64, 31, Error::Kind::InvalidSpeed},
                          Case{4, 4, 63, 10, Error::Kind::FrameLength}}) {
        auto r = prepare_frame(c.width, c.height, std::vector<std::uint8_t>(c.bytes, 0), c.speed);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), c.kind);
    }
    EXPECT_EQ(rgba_len(65535, 65535), 65535ull * 65535ull * 4ull);
}

TEST(GifWriterTest, WritesHeaderLoopDelaysAndTrailer) {
    TempDir dir;
    const auto path = dir / "a.gif";
    ASSERT_TRUE(write_animation(path.string(), 300, 2, {{solid(300, 2, 9, 9, 9), 7}, {solid(300, 2, 1, 1, 1), 0}}));
    const auto bytes = file_bytes(path);
    const std::vector<std::uint8_t> head = {'G', 'I', 'F', '8', '9', 'a', 44, 1, 2, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_GE(bytes.size(), head.size() + 19);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 19), head);
    const std::vector<std::uint8_t> loop = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                            '2', '.', '0', 3, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 19, bytes.begin() + 38), loop);
    const auto blocks = control_blocks(bytes);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(bytes[blocks[0] + 4], 7);
    EXPECT_EQ(bytes[blocks[0] + 5], 0);
    EXPECT_EQ(bytes[blocks[1] + 4], 0);
    EXPECT_EQ(bytes.back(), 0x3B);
}

TEST(GifWriterTest, PlaysOnceWithoutTheLoopFlagAndCarriesTheDisposal) {
    TempDir dir;
    const auto path = dir / "a.gif";
    ASSERT_TRUE(write_animation(path.string(), 2, 2, {{solid(2, 2, 9, 9, 9), 5}}, AnimationOptions{10, 2, false}));
    const auto bytes = file_bytes(path);
    EXPECT_EQ(bytes[19], 0x21);
    EXPECT_EQ(bytes[20], 0xF9);  // no application extension before the first image
    EXPECT_EQ((bytes[22] >> 2) & 7, 2);
}

TEST(GifWriterTest, OneColourAndTransparentFrames) {
    auto one = prepare_frame(3, 2, solid(3, 2, 200, 10, 30), 10);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->palette.size(), 3u);
    EXPECT_EQ(one->palette, (std::vector<std::uint8_t>{200, 10, 30}));
    EXPECT_FALSE(one->transparent);
    EXPECT_EQ(one->indices, std::vector<std::uint8_t>(6, 0));

    std::vector<std::uint8_t> px = solid(2, 1, 50, 60, 70);
    px[7] = 0;  // the second pixel is fully transparent
    auto clear = prepare_frame(2, 1, px, 10);
    ASSERT_TRUE(clear);
    ASSERT_TRUE(clear->transparent);
    EXPECT_EQ(clear->indices[1], *clear->transparent);
    EXPECT_NE(clear->indices[0], *clear->transparent);

    TempDir dir;
    const auto path = dir / "t.gif";
    ASSERT_TRUE(write_animation(path.string(), 2, 1, {{px, 4}}));
    const auto bytes = file_bytes(path);
    const auto blocks = control_blocks(bytes);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(bytes[blocks[0] + 3] & 1, 1);
    EXPECT_EQ(bytes[blocks[0] + 6], *clear->transparent);
}

}  // namespace
}  // namespace plenk::gif
