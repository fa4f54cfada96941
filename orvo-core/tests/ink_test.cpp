#include "orvo_core/ink.hpp"

#include "record_cases.hpp"

#include <limits>

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;
using testing::message_of;
using testing::ms;

struct P {
    std::int64_t at_ms;
    float x = 0.5f;
    float y = 0.5f;
};

InkStroke stroke(std::initializer_list<P> points, std::optional<std::int64_t> released_ms, std::int64_t end_ms) {
    InkStroke s;
    s.color = {255, 0, 0};
    std::vector<InkPoint> pts;
    for (const P& p : points) pts.push_back(InkPoint{ms(p.at_ms), p.x, p.y, false});
    s.points = std::move(pts);
    if (released_ms) s.released_at = ms(*released_ms);
    s.end = ms(end_ms);
    return s;
}

TEST(InkStroke, JsonForms) {
    check_cases<InkStroke>({
        {R"({"tool":"pen","color":[255,0,0],"points":[{"at":1,"x":0.5,"y":0.25}],"end":10})",
         R"({"tool":"pen","color":[255,0,0],"points":[{"at":1,"x":0.5,"y":0.25}],"end":10})"},
        // Unknown keys of strokes and points are skipped.
        {R"({"width":3,"tool":"oval","color":[1,2,3],"points":[{"at":1,"x":0,"y":1,"pressure":0.5}],"end":10,"z":{}})",
         R"({"tool":"oval","color":[1,2,3],"points":[{"at":1,"x":0.0,"y":1.0}],"end":10})"},
        {R"({"tool":"line","color":[1,2,3],"points":[],"released_at":null,"end":10})",
         R"({"tool":"line","color":[1,2,3],"points":[],"end":10})"},
        {R"({"tool":"arrow","color":[1,2,3],"points":[[5,0.1,0.2,true],[6,0.3,0.4]],"released_at":7,"end":8})",
         R"({"tool":"arrow","color":[1,2,3],"points":[{"at":5,"x":0.1,"y":0.2,"constrained":true},)"
         R"({"at":6,"x":0.3,"y":0.4}],"released_at":7,"end":8})"},
        {R"(["marker",[1,2,3],[[1,0.5,0.5,false]],null,10])",
         R"({"tool":"marker","color":[1,2,3],"points":[{"at":1,"x":0.5,"y":0.5}],"end":10})"},
        {R"(["pen",[1,2,3],[],5])", "invalid length 4, expected struct InkStroke with 5 elements at line 1 column 20"},
        {R"({"tool":"pen","color":[1,2,3],"points":[]})", "missing field `end` at line 1 column 42"},
        {R"({"tool":"pen","color":[1,2,3],"points":[],"end":1,"end":2})", "duplicate field `end` at line 1 column 51"},
        {R"({"tool":"pen","color":[1,2,256],"points":[],"end":1})",
         "invalid value: integer `256`, expected u8 at line 1 column 28"},
        {R"({"tool":"pen","color":[1,2,3],"points":[{"at":1,"x":0.5}],"end":1})",
         "missing field `y` at line 1 column 56"},
        {R"({"tool":"pen","color":[1,2,3],"points":[{"at":1.5,"x":0.5,"y":0}],"end":1})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 47"},
        {R"({"tool":"brush","color":[1,2,3],"points":[],"end":1})",
         "unknown variant `brush`, expected one of `pen`, `marker`, `arrow`, `rounded_rectangle`, `oval`, "
         "`rounded_square`, `circle`, `line` at line 1 column 9"},
    });
    check_round_trip<InkStroke>(
        R"({"tool":"rounded_square","color":[0,128,255],"points":[{"at":-5,"x":1e-7,"y":0.33333334,"constrained":true}],)"
        R"("released_at":9223372036854775807,"end":-9223372036854775808})");
    check_cases<InkDisappearance>({
        {R"("fade")", R"("fade")"},
        {R"({"instant":null})", R"("instant")"},
        {R"("never")", "unknown variant `never`, expected `fade` or `instant` at line 1 column 1"},
    });
    check_cases<InkTool>({{R"({"circle":null})", R"("circle")"}, {R"("rounded_rectangle")", R"("rounded_rectangle")"}});
}

TEST(InkStroke, Prepare) {
    const std::string_view release = "invalid ink release";
    const std::string_view empty = "empty ink stroke";
    const std::string_view ink = "invalid recording ink";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct PrepareCase {
        const char* what;
        std::vector<InkStroke> list;
        std::string_view message;
    };
    const PrepareCase cases[] = {
        {"empty list", {}, ""},
        {"released, fading", {stroke({{1000}, {2000}}, 3000, 4000)}, ""},
        {"instant: end at the release", {stroke({{1000}}, 3000, 3000)}, ""},
        {"end 1.5 s after the release", {stroke({{1000}}, 3000, 4500)}, ""},
        {"end one tick later", {[] { auto s = stroke({{1000}}, 3000, 4500); s.end += Tick{1}; return s; }()}, ink},
        {"released before the end of the fade", {stroke({{1000}}, 5000, 4000)}, ink},
        {"released before its last point", {stroke({{1000}, {3000}}, 2000, 3500)}, ink},
        {"one point time, released before it", {stroke({{5000}, {5000}}, 4000, 5500)}, ""},
        {"end after the duration", {stroke({{19'000}}, 19'500, 20'001)}, ink},
        {"x = 0 and y = 1", {stroke({{1000, 0.0f, 1.0f}}, 2000, 2000)}, ""},
        {"negative x", {stroke({{1000, -0.001f, 0.5f}}, 2000, 2000)}, ink},
        {"y above 1", {stroke({{1000, 0.5f, 1.001f}}, 2000, 2000)}, ink},
        {"NaN y", {stroke({{1000, 0.5f, nan}}, 2000, 2000)}, ink},
        {"point at the end", {stroke({{1000}, {2000}}, 2000, 2000)}, ink},
        {"negative first point", {stroke({{-1}, {2000}}, 2000, 2500)}, ink},
        {"point times decrease", {stroke({{1000}, {900}, {1200}}, 2000, 2500)}, ink},
        {"equal point times", {stroke({{1000}, {1000}}, 2000, 2500)}, ""},
        {"ordered strokes", {stroke({{1000}}, 2000, 3000), stroke({{1000}}, 3000, 3000)}, ""},
        {"first points out of order", {stroke({{2000}}, 2500, 3000), stroke({{1000}}, 3000, 3000)}, ink},
        {"smaller end than before", {stroke({{1000}}, 2000, 3000), stroke({{1500}}, 2000, 2500)}, ink},
        {"released stroke without points", {stroke({}, 2000, 2000)}, empty},
        {"second stroke without points", {stroke({{1000}}, 2000, 3000), stroke({}, 2000, 3000)}, empty},
        // Completion of strokes without a release comes first.
        {"unreleased without points", {stroke({}, std::nullopt, 3000)}, release},
        {"unreleased after the duration", {stroke({{1000}}, std::nullopt, 20'001)}, release},
        {"unreleased with its last point at the end", {stroke({{1000}, {3000}}, std::nullopt, 3000)}, release},
        {"release check before the list checks",
         {stroke({{5000}}, 1000, 1000), stroke({{1000}}, std::nullopt, 20'001)}, release},
    };
    for (const PrepareCase& c : cases) {
        std::vector<InkStroke> list = c.list;
        EXPECT_EQ(message_of(InkStroke::prepare(list, ms(20'000))), c.message) << c.what;
    }
}

TEST(InkStroke, PrepareCompletesReleases) {
    std::vector<InkStroke> list{stroke({{1000}, {9000}}, std::nullopt, 10'000), stroke({{9500}}, 10'000, 11'500)};
    ASSERT_TRUE(InkStroke::prepare(list, ms(20'000)));
    EXPECT_EQ(list[0].released_at, ms(10'000));
    EXPECT_EQ(list[0].end, ms(11'500));
    EXPECT_EQ(list[1].released_at, ms(10'000));  // left alone
    EXPECT_EQ(list[1].end, ms(11'500));

    std::vector<InkStroke> short_project{stroke({{1000}}, std::nullopt, 10'000)};
    ASSERT_TRUE(InkStroke::prepare(short_project, ms(10'500)));
    EXPECT_EQ(short_project[0].released_at, ms(10'000));
    EXPECT_EQ(short_project[0].end, ms(10'500));
}

TEST(InkStroke, PrepareCopiesOnlyAListThatChanges) {
    InkStrokes finished(std::vector<InkStroke>{stroke({{1000}}, 2000, 3000)});
    InkStrokes held = finished;
    ASSERT_TRUE(InkStroke::prepare(finished, ms(20'000)));
    EXPECT_TRUE(finished.shares_with(held));  // nothing to complete: no copy

    InkStrokes open(std::vector<InkStroke>{stroke({{1000}}, std::nullopt, 2000)});
    InkStrokes other = open;
    ASSERT_TRUE(InkStroke::prepare(open, ms(20'000)));
    EXPECT_FALSE(open.shares_with(other));
    EXPECT_EQ((*open)[0].released_at, ms(2000));
    EXPECT_FALSE((*other)[0].released_at.has_value());  // the other holder still sees its own list
    EXPECT_TRUE((*open)[0].points.shares_with((*other)[0].points));  // the points stay shared

    InkStrokes alone(std::vector<InkStroke>{stroke({{1000}}, std::nullopt, 2000)});
    const InkStroke* before = alone->data();
    ASSERT_TRUE(InkStroke::prepare(alone, ms(20'000)));
    EXPECT_EQ(alone->data(), before);  // changed in place when nobody else holds it
}

TEST(InkStroke, CountLimits) {
    auto strokes = [](std::size_t count, std::size_t points_each) {
        std::vector<InkStroke> list(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<InkPoint> pts(points_each, InkPoint{ms(1000), 0.5f, 0.5f, false});
            list[i].points = std::move(pts);
            list[i].released_at = ms(2000);
            list[i].end = ms(2000);
        }
        return list;
    };
    const Tick d = ms(20'000);
    auto list = strokes(8192, 1);
    EXPECT_EQ(message_of(InkStroke::prepare(list, d)), "");
    list = strokes(8193, 1);
    EXPECT_EQ(message_of(InkStroke::prepare(list, d)), "invalid recording ink");
    list[0].points = std::vector<InkPoint>{};
    EXPECT_EQ(message_of(InkStroke::prepare(list, d)), "empty ink stroke");
    list = strokes(100, 1200);  // 120,000 points
    EXPECT_EQ(message_of(InkStroke::prepare(list, d)), "");
    list.push_back(strokes(1, 1)[0]);
    EXPECT_EQ(message_of(InkStroke::prepare(list, d)), "invalid recording ink");
}

TEST(InkStroke, OpacityAndSamples) {
    const InkStroke s = stroke({{1000}, {2000}, {2000}, {3000}}, 3500, 5000);
    struct OpacityCase {
        std::int64_t t_ms;
        float opacity;
    };
    const OpacityCase opacities[] = {
        {500, 0.0f}, {1000, 1.0f}, {3000, 1.0f}, {3500, 1.0f}, {4250, 0.5f}, {5000, 0.0f}, {9000, 0.0f},
    };
    for (const OpacityCase& c : opacities) EXPECT_FLOAT_EQ(s.opacity_at(ms(c.t_ms)), c.opacity) << c.t_ms;
    EXPECT_LT(s.opacity_at(ms(4900)), 0.02f);
    EXPECT_GT(s.opacity_at(ms(4900)), 0.0f);
    EXPECT_EQ(InkStroke{}.opacity_at(ms(1)), 0.0f);
    // Without a release the fade starts at the end, so the stroke is opaque until it.
    EXPECT_EQ(stroke({{1000}}, std::nullopt, 5000).opacity_at(ms(4999)), 1.0f);
    // The full fade: from the release to 1.5 s after it.
    const InkStroke full = stroke({{0}}, 1000, 2500);
    EXPECT_FLOAT_EQ(full.opacity_at(ms(1750)), 0.5f);
    EXPECT_LT(full.opacity_at(ms(2500) - Tick{1}), 1e-6f);

    struct SampleCase {
        Tick t;
        std::size_t count;
    };
    const SampleCase samples[] = {
        {ms(500), 0}, {ms(1000), 1}, {ms(2000) - Tick{1}, 1}, {ms(2000), 3}, {ms(4000), 4}, {ms(5000), 0},
    };
    for (const SampleCase& c : samples) {
        const auto view = s.samples_at(c.t);
        EXPECT_EQ(view.size(), c.count) << c.t.value;
        if (!view.empty()) {
            EXPECT_EQ(view.data(), s.points->data());  // a view of the shared points
        }
    }
}

TEST(InkStroke, FinishWithMode) {
    struct FinishCase {
        std::int64_t release, limit;
        InkDisappearance mode;
        std::int64_t end;
    };
    const FinishCase cases[] = {
        {10'000, 20'000, InkDisappearance::fade, 11'500},
        {10'000, 10'800, InkDisappearance::fade, 10'800},  // near the end of the take
        {10'000, 20'000, InkDisappearance::instant, 10'000},
        {10'000, 9'000, InkDisappearance::instant, 9'000},
    };
    for (const FinishCase& c : cases) {
        InkStroke s = stroke({{1000}}, std::nullopt, 50'000);
        s.finish_with_mode(ms(c.release), ms(c.limit), c.mode);
        EXPECT_EQ(s.released_at, ms(c.release));
        EXPECT_EQ(s.end, ms(c.end)) << c.release << " " << c.limit;
    }
    InkStroke s;
    s.finish_with_mode(Tick::max_value(), Tick::max_value(), InkDisappearance::fade);
    EXPECT_EQ(s.end, Tick::max_value());  // saturates
}

TEST(InkStroke, Clipped) {
    const InkStroke s = stroke({{1000, 0.1f, 0.2f}, {2000}, {3000}}, 3500, 5000);
    auto clip = [&](std::int64_t start, std::int64_t end, std::int64_t out) {
        return s.clipped(ms(start), ms(end), ms(out));
    };
    {
        auto c = clip(1500, 10'000, 100'000);  // early points move to the output start
        ASSERT_TRUE(c);
        ASSERT_EQ(c->points->size(), 3U);
        EXPECT_EQ((*c->points)[0].at, ms(100'000));
        EXPECT_EQ((*c->points)[0].x, 0.1f);
        EXPECT_EQ((*c->points)[0].y, 0.2f);
        EXPECT_EQ((*c->points)[1].at, ms(100'500));
        EXPECT_EQ((*c->points)[2].at, ms(101'500));
        EXPECT_EQ(c->released_at, ms(102'000));
        EXPECT_EQ(c->end, ms(103'500));
        EXPECT_EQ(c->tool, s.tool);
        EXPECT_EQ(c->color, s.color);
    }
    {
        auto c = clip(0, 2500, 0);  // points at or after the span end are dropped
        ASSERT_TRUE(c);
        ASSERT_EQ(c->points->size(), 2U);
        EXPECT_EQ(c->released_at, ms(2500));
        EXPECT_EQ(c->end, ms(2500));
    }
    EXPECT_FALSE(clip(0, 1000, 0));       // first point at the span end
    EXPECT_FALSE(clip(5000, 10'000, 0));  // stroke ends at the span start
    EXPECT_TRUE(clip(4999, 10'000, 0));
    EXPECT_FALSE(InkStroke{}.clipped(ms(0), ms(10), ms(0)));
    auto unreleased = stroke({{1000}}, std::nullopt, 5000).clipped(ms(0), ms(9000), ms(0));
    ASSERT_TRUE(unreleased);
    EXPECT_FALSE(unreleased->released_at.has_value());
    // The clipped stroke does not change the original.
    EXPECT_EQ(s, stroke({{1000, 0.1f, 0.2f}, {2000}, {3000}}, 3500, 5000));
}

TEST(InkStroke, Equality) {
    const InkStroke a = stroke({{1000}, {2000}}, 3000, 4000);
    InkStroke b = a;
    EXPECT_TRUE(b.points.shares_with(a.points));
    EXPECT_EQ(a, b);
    b.points = std::vector<InkPoint>(*a.points);  // equal points in another list
    EXPECT_EQ(a, b);
    b.released_at.reset();
    EXPECT_NE(a, b);
    InkStroke n = stroke({{1000, std::numeric_limits<float>::quiet_NaN(), 0.5f}}, 3000, 4000);
    const InkStroke copy = n;
    EXPECT_NE(n, copy);  // a NaN coordinate is never equal, not even in the same shared list
}

}  // namespace
}  // namespace orvo::core
