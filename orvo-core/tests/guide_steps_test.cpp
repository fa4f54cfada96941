#include "orvo_core/timeline/guide_steps.hpp"

#include "orvo_core/timeline/project.hpp"

#include "timeline_fixture.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace orvo::core::timeline {
namespace {

using testing::event_line;
using testing::sec;

constexpr Tick kTick{1};

std::string click(double at, double x, double y, std::string_view button = "") {
    return event_line("click", at, x, y, button.empty() ? "" : fmt::format(R"("button":"{}")", button)) + "\n";
}

InkStroke drawn(double from, double to, double released, double end) {
    InkStroke s;
    s.points = Shared(std::vector<InkPoint>{{sec(from), 0.5f, 0.5f, false}, {sec(to), 0.6f, 0.6f, false}});
    s.released_at = sec(released);
    s.end = sec(end);
    return s;
}

TEST(SuggestedSteps, FromClicksDrawingsAndScenes) {
    using K = StepKind;
    struct Case {
        const char* what;
        double seconds;
        std::function<void(Manifest&)> edit;
        std::string telemetry;
        std::vector<SuggestedStep> steps;
    };
    const auto none = [](Manifest&) {};
    const auto with_stroke = [](Manifest& m) {
        m.removed = {Trim{sec(5), sec(6)}};
        m.ink = InkStrokes(std::vector<InkStroke>{drawn(4, 4.5, 5.5, 7)});
    };
    const Case cases[] = {
        {"short scene without actions", 0.5, none, "", {{sec(0.25), K::SceneOpening}}},
        {"long scene without actions", 2, none, "", {{sec(0.35), K::SceneOpening}}},
        {"a double click is one step", 10, none, click(1, 0.5, 0.5, "left") + click(1.2, 0.5, 0.5, "left"),
         {{sec(1.5), K::Click}}},
        {"a double click of unknown buttons", 10, none, click(1, 0.5, 0.5) + click(1.45, 0.51, 0.51),
         {{sec(1.75), K::Click}}},
        {"clicks 0.03 apart", 10, none, click(1, 0.5, 0.5, "left") + click(1.2, 0.53, 0.5, "left"),
         {{sec(1.2) - kTick, K::Click}, {sec(1.5), K::Click}}},
        {"clicks with different buttons", 10, none, click(1, 0.5, 0.5, "left") + click(1.2, 0.5, 0.5, "right"),
         {{sec(1.2) - kTick, K::Click}, {sec(1.5), K::RightClick}}},
        {"clicks 0.46 s apart", 10, none, click(1, 0.5, 0.5, "other") + click(1.46, 0.5, 0.5, "other"),
         {{sec(1.3), K::Click}, {sec(1.76), K::Click}}},
        {"a click near the end of its scene", 10, none, click(9.9, 0.5, 0.5), {{sec(10) - kTick, K::Click}}},
        {"a drawing released after its scene ends", 10, with_stroke, "",
         {{sec(5) - kTick, K::Annotation}, {sec(6.35), K::SceneOpening}}},
        {"hidden ink makes no drawing steps", 10,
         [&](Manifest& m) {
             with_stroke(m);
             m.style.hide_ink = true;
         },
         "", {{sec(0.35), K::SceneOpening}, {sec(6.35), K::SceneOpening}}},
        {"steps by scene in playing order", 10,
         [](Manifest& m) {
             m.removed = {Trim{sec(5), sec(6)}};
             m.scenes = {Scene{{sec(6), sec(10)}, {sec(6), sec(10)}}, Scene{{sec(0), sec(5)}, {sec(0), sec(5)}}};
         },
         click(1, 0.5, 0.5) + click(7, 0.5, 0.5, "right"), {{sec(7.3), K::RightClick}, {sec(1.3), K::Click}}},
        {"only the trimmed window", 10,
         [](Manifest& m) { m.trim = Trim{sec(2), sec(8)}; },
         click(1, 0.5, 0.5) + click(3, 0.5, 0.5) + click(9, 0.5, 0.5), {{sec(3.3), K::Click}}},
        {"equal times collapse to the first", 10,
         [](Manifest& m) {
             InkStroke s = drawn(0.5, 1, 1.3, 2.5);
             s.released_at = sec(1.3) + kTick;  // its step lands on the click's
             m.ink = InkStrokes(std::vector<InkStroke>{s});
         },
         click(1, 0.5, 0.5), {{sec(1.3), K::Click}}},
        {"a drawing and a click", 10,
         [](Manifest& m) { m.ink = InkStrokes(std::vector<InkStroke>{drawn(2, 3, 3, 4.5)}); }, click(4, 0.5, 0.5),
         {{sec(3) - kTick, K::Annotation}, {sec(4.3), K::Click}}},
    };
    for (const Case& c : cases) {
        Manifest m = testing::plain_manifest(c.seconds);
        c.edit(m);
        auto p = Project::from_manifest(m, c.telemetry);
        ASSERT_TRUE(p.has_value()) << c.what << ": " << p.error().to_string();
        EXPECT_EQ(p->suggested_steps(), c.steps) << c.what;
    }
}

TEST(SuggestedSteps, AtMost128) {
    std::string telemetry;
    for (int i = 0; i < 200; ++i) telemetry += click(1 + i * 0.5, i % 2 ? 0.2 : 0.8, 0.5);
    auto p = Project::from_manifest(testing::plain_manifest(200), telemetry);
    ASSERT_TRUE(p.has_value());
    const auto steps = p->suggested_steps();
    ASSERT_EQ(steps.size(), kMaxSuggestedSteps);
    EXPECT_EQ(steps.front().at, sec(1.3));
    EXPECT_EQ(steps.back().at, sec(1 + 127 * 0.5 + 0.3));

    // Over several scenes the cap holds as well.
    Manifest m = testing::plain_manifest(200);
    m.splits = {sec(50), sec(100)};
    auto q = Project::from_manifest(m, telemetry);
    ASSERT_TRUE(q.has_value()) << q.error().to_string();
    EXPECT_EQ(q->suggested_steps().size(), kMaxSuggestedSteps);
}

TEST(GuideTimecode, Texts) {
    struct Case {
        Tick at;
        const char* text;
    };
    const Case cases[] = {
        {Tick::zero(), "00:00.000"},
        {Tick{-5}, "00:00.000"},
        {Tick::from_units(1, 1000) - kTick, "00:00.000"},
        {sec(65.25), "01:05.250"},
        {sec(3599.9999), "59:59.999"},
        {sec(3600), "1:00:00.000"},
        {Tick::from_units(((12 * 60 + 3) * 60 + 9) * 1000 + 7, 1000), "12:03:09.007"},
        {sec(100 * 3600 + 61), "100:01:01.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(guide_timecode(c.at), c.text) << c.at.value;
}

TEST(GuideTimecode, StepTitles) {
    struct Case {
        StepKind kind;
        std::string_view uk, en;
    };
    const Case cases[] = {
        {StepKind::Click, "Натискання", "Click"},
        {StepKind::RightClick, "Правий клік", "Right-click"},
        {StepKind::Annotation, "Малюнок на екрані", "Screen annotation"},
        {StepKind::SceneOpening, "Початок сцени", "Scene opening"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(step_title(c.kind).uk, c.uk);
        EXPECT_EQ(step_title(c.kind).en, c.en);
    }
}

}  // namespace
}  // namespace orvo::core::timeline
