// Suggested guide steps from a fixed list of suggestion points: titles by
// kind in the chosen language, empty notes, a stable order by time.

#include "orvo_mcp/guide.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvo::mcp::testing {
namespace {

using core::timeline::StepKind;
using core::timeline::SuggestedStep;

struct Expected {
    std::int64_t at;
    std::string_view uk;
    std::string_view en;
};

TEST(SuggestedGuideSteps, TitledByKindSortedByTimeWithTiesInGivenOrder) {
    const std::vector<SuggestedStep> points = {
        {Tick{50}, StepKind::SceneOpening}, {Tick{20}, StepKind::RightClick}, {Tick{50}, StepKind::Click},
        {Tick{0}, StepKind::Annotation},    {Tick{20}, StepKind::Click},      {Tick{50}, StepKind::Annotation},
    };
    const std::vector<Expected> expected = {
        {0, "Малюнок на екрані", "Screen annotation"},
        {20, "Правий клік", "Right-click"},
        {20, "Натискання", "Click"},
        {50, "Початок сцени", "Scene opening"},
        {50, "Натискання", "Click"},
        {50, "Малюнок на екрані", "Screen annotation"},
    };
    for (const bool english : {false, true}) {
        const std::vector<core::GuideStep> steps = guide_steps_from(points, english);
        ASSERT_EQ(steps.size(), expected.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].at, Tick{expected[i].at}) << i;
            EXPECT_EQ(steps[i].title, english ? expected[i].en : expected[i].uk) << i;
            EXPECT_EQ(steps[i].note, "") << i;
        }
    }
    EXPECT_TRUE(guide_steps_from({}, true).empty());
}

// The language is the call's own: the process-wide switch does not pick it.
TEST(SuggestedGuideSteps, LanguageComesFromTheCallNotTheProcess) {
    const std::vector<SuggestedStep> points = {{Tick{1}, StepKind::Click}};
    Language::activate(Language::English);
    const auto uk = guide_steps_from(points, false);
    Language::activate(Language::Ukrainian);
    const auto en = guide_steps_from(points, true);
    EXPECT_EQ(uk.at(0).title, "Натискання");
    EXPECT_EQ(en.at(0).title, "Click");
}

}  // namespace
}  // namespace orvo::mcp::testing
