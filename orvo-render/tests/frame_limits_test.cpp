#include "orvo_render/frame_limits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvo::render {
namespace {

TEST(FrameLimits, PaddedRows) {
    struct Case {
        std::uint32_t width;
        std::uint64_t bytes;
    };
    for (Case c : {Case{1920, 7680}, Case{1366, 5632}, Case{64, 256}, Case{1, 256}, Case{65, 512}, Case{8192, 32768}})
        EXPECT_EQ(padded_row_bytes(c.width), c.bytes) << c.width;
    EXPECT_EQ(padded_row_bytes(1366) - 1366 * 4, 168u);
}

TEST(FrameLimits, SidesAndReadbackAgainstTheFixedLimits) {
    struct Case {
        std::uint32_t sw, sh, cw, ch;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, {}},
        {1, 1, 1, 1, {}},
        {8192, 8192, 8192, 8192, {}},  // read-back 256 MiB, equal to the limit
        {0, 1080, 1920, 1080, "frame dimensions 0×1080 exceed device limits"},
        {1920, 0, 1920, 1080, "frame dimensions 1920×0 exceed device limits"},
        {8193, 1080, 1920, 1080, "frame dimensions 8193×1080 exceed device limits"},
        {1920, 1080, 8193, 8192, "frame dimensions 8193×8192 exceed device limits"},
        {1920, 1080, 8192, 8193, "frame dimensions 8192×8193 exceed device limits"},
        // The source is checked before the canvas.
        {9000, 1, 0, 0, "frame dimensions 9000×1 exceed device limits"},
    };
    for (const Case& c : cases) {
        auto checked = check_frame_limits(c.sw, c.sh, c.cw, c.ch);
        if (c.message) {
            ASSERT_FALSE(checked.has_value()) << *c.message;
            EXPECT_EQ(checked.error().message(), *c.message);
        } else {
            EXPECT_TRUE(checked.has_value()) << c.cw << "x" << c.ch << ": " << checked.error().message();
        }
    }
    // A smaller buffer limit: the sides pass, the read-back does not.
    platform::DeviceLimits small{8192, 7680ull * 1080 - 1};
    auto refused = check_frame_limits(1920, 1080, 1920, 1080, small);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "frame exceeds readback buffer limit");
    EXPECT_TRUE(check_frame_limits(1920, 1080, 1920, 1080, platform::DeviceLimits{8192, 7680ull * 1080}));
}

}  // namespace
}  // namespace orvo::render
