// The graphic lane without a display: blocks per scene with edges only where
// the element starts and ends, and the range after a drag of each zone.

#include "orvo_ui/sequence/graphic_lane.hpp"

#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

namespace orvo::ui {
namespace {

using core::testing::sec;
using sequence::Placed;
using sequence::graphic_lane::Zone;

const Tick kMs = Tick::from_units(1, 1000);

TEST(GraphicLaneGeometry, OneBlockPerSceneTouchedWithEdgesOnlyAtTheEnds) {
    // Kept 0..10, 12..20 and 20..30 placed one after the other: 28 s on 840 points.
    const std::vector<Placed> placed = {{sec(0), sec(10), 0, sec(0)}, {sec(12), sec(20), 1, sec(10)}, {sec(20), sec(30), 2, sec(18)}};
    const timeline::TimeAxis axis{100, 840, sec(28)};
    struct Case {
        const char* name;
        core::Trim range;
        std::vector<std::size_t> scenes;
        std::vector<std::pair<float, float>> xs;
        std::vector<std::pair<bool, bool>> edges;  // starts, ends
        std::vector<float> edge;
    };
    const Case cases[] = {
        {"over both cuts", {sec(5), sec(25)}, {0, 1, 2}, {{250, 400}, {400, 640}, {640, 790}},
         {{true, false}, {false, false}, {false, true}}, {7, 7, 7}},
        {"inside one scene", {sec(1), sec(2)}, {0}, {{130, 160}}, {{true, true}}, {7}},
        // 0.5 s is 15 points: the edge zones are a quarter of it.
        {"narrow", {sec(3), sec(3.5)}, {0}, {{190, 205}}, {{true, true}}, {3.75f}},
        {"starting in the removed part", {sec(11), sec(13)}, {1}, {{400, 430}}, {{false, true}}, {7}},
        {"wholly removed", {sec(10.5), sec(11.5)}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const auto blocks = sequence::graphic_lane::blocks(placed, axis, c.range);
        ASSERT_EQ(blocks.size(), c.scenes.size()) << c.name;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].scene->scene_index, c.scenes[i]) << c.name;
            EXPECT_NEAR(blocks[i].x0, c.xs[i].first, 1e-3) << c.name;
            EXPECT_NEAR(blocks[i].x1, c.xs[i].second, 1e-3) << c.name;
            EXPECT_EQ(std::make_pair(blocks[i].starts, blocks[i].ends), c.edges[i]) << c.name << " " << i;
            EXPECT_NEAR(blocks[i].edge, c.edge[i], 1e-4) << c.name;
        }
    }
}

TEST(GraphicLaneGeometry, DragsStopAtTheRecordingAndKeepAMillisecond) {
    const Tick d = sec(30);
    struct Case {
        const char* name;
        core::Trim range;
        Zone zone;
        Tick delta;
        core::Trim expected;
    };
    const Case cases[] = {
        {"move left past 0 keeps the length", {sec(5), sec(15)}, Zone::Body, sec(-20), {sec(0), sec(10)}},
        {"move right past the end keeps the length", {sec(5), sec(15)}, Zone::Body, sec(20), {sec(20), sec(30)}},
        {"move within", {sec(5), sec(15)}, Zone::Body, sec(2), {sec(7), sec(17)}},
        {"start past the end stops 1 ms before it", {sec(5), sec(15)}, Zone::Start, sec(20), {sec(15) - kMs, sec(15)}},
        {"start before 0 stops at 0", {sec(5), sec(15)}, Zone::Start, sec(-20), {sec(0), sec(15)}},
        {"end before the start stops 1 ms after it", {sec(5), sec(15)}, Zone::End, sec(-20), {sec(5), sec(5) + kMs}},
        {"end past the recording stops at its end", {sec(5), sec(15)}, Zone::End, sec(20), {sec(5), sec(30)}},
        // Already shorter than 1 ms: it keeps that length, no shorter.
        {"a short element's start cannot pass its end", {sec(5), sec(5) + Tick{7}}, Zone::Start, sec(1), {sec(5), sec(5) + Tick{7}}},
        {"a short element's end cannot come closer", {sec(5), sec(5) + Tick{7}}, Zone::End, sec(-1), {sec(5), sec(5) + Tick{7}}},
        {"a short element's end may grow", {sec(5), sec(5) + Tick{7}}, Zone::End, sec(1), {sec(5), sec(6) + Tick{7}}},
    };
    for (const Case& c : cases) EXPECT_EQ(sequence::graphic_lane::dragged(c.range, c.zone, c.delta, d), c.expected) << c.name;
}

TEST(GraphicLaneGeometry, TheHeaderIconFollowsTheKind) {
    core::GraphicKind text, gif, blur;
    text.value = core::TextBlock{"Hi", core::TextFont::inter, 48};
    gif.value = core::GraphicKind::Gif{};
    blur.value = core::GraphicKind::Blur{40};
    EXPECT_EQ(sequence::graphic_lane::icon_of(text), 0xE198);
    EXPECT_EQ(sequence::graphic_lane::icon_of(gif), 0xE5DF);
    EXPECT_EQ(sequence::graphic_lane::icon_of(blur), 0xE4B3);
}

}  // namespace
}  // namespace orvo::ui
