#include "orvo_encode/video_reader.hpp"
#include "orvo_encode/yuv_to_rgba.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::encode::video {
namespace {

// A 4 x 2 picture: a luma ramp, one strong colour in the chroma.
Picture picture(std::uint8_t matrix, bool full) {
    Picture p;
    p.width = 4;
    p.height = 2;
    p.chroma_width = 2;
    p.chroma_height = 1;
    p.y = {20, 80, 140, 200, 40, 100, 160, 220};
    p.u = {90, 160};
    p.v = {200, 70};
    p.y_stride = 4;
    p.uv_stride = 2;
    p.matrix_coefficients = matrix;
    p.full_range = full ? 1 : 0;
    return p;
}

std::vector<std::uint8_t> direct(const Picture& p, yuv::Matrix m) {
    std::vector<std::uint8_t> out(p.width * p.height * 4);
    const yuv::Planes planes{p.y, p.u, p.v, 4, 2, p.width, p.height};
    EXPECT_TRUE(yuv::to_rgba(planes, yuv::coefficients(m, p.full_range != 0), out, yuv::plain_kernels()));
    return out;
}

TEST(DecodeRgba, MatrixFromTheCodePoint) {
    struct Case {
        std::uint8_t code;
        bool full;
        yuv::Matrix matrix;
    };
    const Case cases[] = {
        {1, false, yuv::Matrix::bt709}, {1, true, yuv::Matrix::bt709},  {2, false, yuv::Matrix::bt601},
        {5, false, yuv::Matrix::bt601}, {6, true, yuv::Matrix::bt601},
    };
    for (const Case& c : cases) {
        const Picture p = picture(c.code, c.full);
        std::vector<std::uint8_t> out(4 * 2 * 4);
        ASSERT_TRUE(decode_rgba(p, out).has_value()) << int{c.code};
        EXPECT_EQ(out, direct(p, c.matrix)) << int{c.code} << " full " << c.full;
    }
    // The two matrices and the two ranges give different pictures.
    EXPECT_NE(direct(picture(1, false), yuv::Matrix::bt709), direct(picture(1, false), yuv::Matrix::bt601));
    EXPECT_NE(direct(picture(1, false), yuv::Matrix::bt709), direct(picture(1, true), yuv::Matrix::bt709));
}

TEST(DecodeRgba, Refusals) {
    std::vector<std::uint8_t> out(4 * 2 * 4);
    struct Case {
        const char* name;
        Picture p;
        std::size_t out_size;
        std::string want;
    };
    Picture wide_stride = picture(1, false);
    wide_stride.y_stride = std::uint64_t{1} << 32;
    const Case cases[] = {
        {"BT.2020", picture(9, false), out.size(), "unsupported SDR matrix 9"},
        {"RGB identity", picture(0, false), out.size(), "unsupported SDR matrix 0"},
        {"stride beyond 32 bits", wide_stride, out.size(), "out of range integral type conversion attempted"},
        {"buffer too short", picture(1, false), out.size() - 4, "incorrect frame buffer size"},
    };
    for (const Case& c : cases) {
        auto r = decode_rgba(c.p, std::span(out).first(c.out_size));
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().message(), c.want) << c.name;
    }
}

}  // namespace
}  // namespace orvo::encode::video
