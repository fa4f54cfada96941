// The self view's frames: the sent size of a picture and its BT.601 limited-range pixels.

#include "self_view.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace orvo::camera_helper;
using orvo::platform::CameraPicture;

TEST(SelfViewSize, LongerEdgeAtMost720RoundedHalfAwayFromZero) {
    struct Row {
        std::uint32_t w, h;
        FrameSize sent;
    };
    const Row rows[] = {
        {640, 480, {640, 480}},  {720, 720, {720, 720}},   {1280, 720, {720, 405}},  {1920, 1080, {720, 405}},
        {1080, 1920, {405, 720}}, {1440, 1081, {720, 541}}, {721, 400, {720, 399}},   {1, 1, {1, 1}},
        {5000, 2, {720, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        EXPECT_EQ(self_view_size(r.w, r.h), r.sent);
    }
}

// A picture of one colour, the frame made of it.
std::vector<std::uint8_t> frame_of(std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    CameraPicture p = CameraPicture::with_size(w, h);
    std::fill(p.y.begin(), p.y.end(), y);
    std::fill(p.u.begin(), p.u.end(), u);
    std::fill(p.v.begin(), p.v.end(), v);
    FrameMaker maker;
    return maker.frame(p);
}

TEST(SelfViewFrame, HeaderAndBt601LimitedRangePixelsAtTheScaledSize) {
    struct Row {
        std::uint32_t w, h;
        std::uint8_t y, u, v;
        std::uint8_t rgb[3];
    };
    const Row rows[] = {
        {640, 480, 235, 128, 128, {255, 255, 255}},
        {1280, 720, 16, 128, 128, {0, 0, 0}},
        {1440, 1081, 81, 90, 240, {255, 0, 0}},  // BT.601 limited red
        {721, 400, 145, 54, 34, {0, 255, 0}},   // and green
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        const auto bytes = frame_of(r.w, r.h, r.y, r.u, r.v);
        const FrameSize size = self_view_size(r.w, r.h);
        ASSERT_EQ(bytes.size(), 4 + std::size_t{size.width} * size.height * 4);
        EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(size.width));
        EXPECT_EQ(bytes[2] | bytes[3] << 8, static_cast<int>(size.height));
        for (std::size_t at : {std::size_t{4}, bytes.size() - 4, 4 + (bytes.size() - 4) / 2 / 4 * 4}) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(bytes[at + c], r.rgb[c], 2) << "channel " << c;
            EXPECT_EQ(bytes[at + 3], 255);
        }
    }
}

}  // namespace
