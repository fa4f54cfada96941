// The range of the edit a re-recorded take replaces, and the take handle.

#include "orvo_ui/voiceover/voiceover.hpp"

#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

namespace orvo::ui::voiceover {
namespace {

using core::testing::sec;
using Range = std::optional<std::pair<Tick, Tick>>;

TEST(RerecordRangeTest, CoversTheKeptPartOfTheTrackInOutputTime) {
    struct Case {
        const char* name;
        double duration;
        std::optional<core::Trim> trim;
        std::vector<core::Trim> removed;
        bool on_sequence;
        double at, length;
        Range expected;
    };
    const auto r = [](double a, double b) { return Range{{sec(a), sec(b)}}; };
    const std::vector<Case> cases = {
        {"sequence track cut at the end of the edit", 15, {}, {}, true, 10, 10, r(10, 15)},
        {"sequence track inside the edit", 15, {}, {}, true, 2, 3, r(2, 5)},
        {"sequence track after the edit", 15, {}, {}, true, 16, 4, std::nullopt},
        {"sequence track in a cut edit ends at the edited end", 30, {}, {{sec(10), sec(20)}}, true, 15, 10, r(15, 20)},
        {"source track over a cut", 30, {}, {{sec(10), sec(15)}}, false, 5, 15, r(5, 15)},
        {"source track starting inside a cut", 30, {}, {{sec(10), sec(15)}}, false, 12, 8, r(10, 15)},
        {"source track inside a cut", 30, {}, {{sec(10), sec(15)}}, false, 11, 3, std::nullopt},
        {"source track over two cuts", 40, {}, {{sec(5), sec(10)}, {sec(20), sec(25)}}, false, 0, 30, r(0, 20)},
        {"source track under a trimmed start", 30, core::Trim{sec(2), sec(28)}, {}, false, 0, 10, r(0, 8)},
        {"source track past the trim", 30, core::Trim{sec(0), sec(10)}, {}, false, 12, 3, std::nullopt},
        {"source track reaching past the trim", 30, core::Trim{sec(4), sec(10)}, {}, false, 8, 10, r(4, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = core::testing::plain_manifest(c.duration);
        m.trim = c.trim;
        m.removed = c.removed;
        auto track = core::testing::audio_track("voiceover-abcdef.wav", c.length);
        track.at = sec(c.at);
        track.on_sequence = c.on_sequence;
        const auto got = rerecord_range(m, track);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->first.to_seconds(), c.expected->first.to_seconds());
            EXPECT_EQ(got->second.to_seconds(), c.expected->second.to_seconds());
        }
    }
}

}  // namespace
}  // namespace orvo::ui::voiceover
