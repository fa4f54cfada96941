// One mono 16-bit sample from a frame of float or 16-bit channel values.

#include "orvo_ui/voiceover/input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo::ui::voiceover::input {
namespace {

TEST(MonoSampleTest, FloatFramesAreAveragedScaledRoundedAndClamped) {
    struct Case {
        std::vector<float> frame;
        std::int16_t expected;
    };
    const std::vector<Case> cases = {
        {{1.0f, -1.0f}, 0},
        {{1.0f}, 32767},
        {{-1.0f}, -32768},
        {{2.0f, 2.0f}, 32767},
        {{-3.0f}, -32768},
        {{0.5f, 0.25f}, 12288},
        {{0.5f / 32768.0f}, 1},    // 0.5 rounds away from zero
        {{-0.5f / 32768.0f}, -1},
        {{0.49f / 32768.0f}, 0},
        {{0.25f, 0.25f, 0.25f, -0.75f, 0.0f, 0.0f}, 0},
        {{0.3f, 0.3f, 0.3f}, static_cast<std::int16_t>(std::lround(0.3f * 32768.0))},
        {{std::numeric_limits<float>::quiet_NaN()}, -32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.frame));
        EXPECT_EQ(mono_sample(c.frame.data(), static_cast<std::uint32_t>(c.frame.size())), c.expected);
    }
}

TEST(MonoSampleTest, IntegerFramesKeepTheirValueThroughTheMean) {
    struct Case {
        std::vector<std::int16_t> frame;
        std::int16_t expected;
    };
    const std::vector<Case> cases = {
        {{1000}, 1000},   {{-32768}, -32768}, {{32767}, 32767},  {{32767, -32768}, -1},  // -0.5 rounds away from zero
        {{101, 100}, 101}, {{-101, -100}, -101}, {{3, 3, 4}, 3},    {{100, 200, 300, 400}, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.frame));
        EXPECT_EQ(mono_sample(c.frame.data(), static_cast<std::uint32_t>(c.frame.size())), c.expected);
    }
}

}  // namespace
}  // namespace orvo::ui::voiceover::input
