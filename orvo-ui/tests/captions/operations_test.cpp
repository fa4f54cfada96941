// Caption arithmetic: joins, cuts, even onsets, moves and the pieces of a cut edit.

#include "orvo_ui/captions/operations.hpp"

#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvo::ui::captions::operations {
namespace {

using core::Caption;
using core::Trim;
using core::testing::sec;

Caption cap(double from, double to, std::string text, std::vector<Tick> starts = {}) {
    return Caption{std::move(starts), Trim{sec(from), sec(to)}, std::move(text)};
}

TEST(CaptionMerge, JoinsWithOneSpaceAndShiftsTheSecondOnsets) {
    const auto m = merged(cap(0, 1, "hello there ", {sec(0), sec(0.5)}), cap(1, 2, "  big world", {sec(0), sec(0.25)}));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "hello there big world");
    EXPECT_EQ(m->range, (Trim{sec(0), sec(2)}));
    EXPECT_EQ(m->word_starts, (std::vector<Tick>{sec(0), sec(0.5), sec(1), sec(1.25)}));
}

TEST(CaptionMerge, GapBecomesPartOfTheJoinAndMissingOnsetsSpreadOverEachInput) {
    const auto m = merged(cap(0, 2, "a b"), cap(3, 4, "c d"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->range, (Trim{sec(0), sec(4)}));
    // Spread over 0..2 and 3..4 separately, not over the merged 0..4.
    EXPECT_EQ(m->word_starts, (std::vector<Tick>{sec(0), sec(1), sec(3), sec(3.5)}));
}

TEST(CaptionMerge, RefusesOverlapAndOverlongText) {
    Caption first = cap(0, 1, "a");
    first.range.end = sec(1) + Tick{1};
    EXPECT_FALSE(merged(first, cap(1, 2, "b"))) << "one tick of overlap";
    // 250 + 1 + 249 = 500 characters fit; one more does not. Cyrillic letters count once each.
    std::string two_fifty;
    for (int i = 0; i < 250; ++i) two_fifty += "ж";
    EXPECT_TRUE(merged(cap(0, 1, two_fifty), cap(1, 2, std::string(249, 'x'))));
    EXPECT_FALSE(merged(cap(0, 1, two_fifty), cap(1, 2, std::string(250, 'x'))));
}

TEST(CaptionSplit, RefusesCutsThatLeaveASideWithoutWords) {
    const Caption c = cap(0, 2, "  one two  ");
    // 0: start; 1: inside the leading blanks; 2: before "one" (left blank);
    // 9: after "two" (right blank); 10: inside the trailing blanks; 11: the end; 20: beyond.
    for (std::size_t cursor : {0u, 1u, 2u, 9u, 10u, 11u, 20u}) EXPECT_FALSE(split(c, cursor)) << cursor;
    EXPECT_TRUE(split(c, 5));
    Caption tick = cap(0, 0, "one two");
    tick.range.end = Tick{1};
    EXPECT_FALSE(split(tick, 4)) << "a caption of one tick";
}

TEST(CaptionSplit, BetweenWordsCutsAtTheRightPartsFirstOnset) {
    const auto parts = split(cap(10, 13, "one two three", {sec(0), sec(1), sec(2)}), 8);
    ASSERT_TRUE(parts);
    const auto& [a, b] = *parts;
    EXPECT_EQ(a.text, "one two");
    EXPECT_EQ(b.text, "three");
    EXPECT_EQ(a.range, (Trim{sec(10), sec(12)}));
    EXPECT_EQ(b.range, (Trim{sec(12), sec(13)}));
    EXPECT_EQ(a.word_starts, (std::vector<Tick>{sec(0), sec(1)}));
    EXPECT_EQ(b.word_starts, (std::vector<Tick>{sec(0)}));
}

TEST(CaptionSplit, InsideAWordCutsInProportionToItsCharacters) {
    // "abcdef" starts at 1.0 s, the next word at 1.6 s; the cursor after "ab".
    const auto parts = split(cap(0, 3, "go abcdef next", {sec(0), sec(1), sec(1.6)}), 5);
    ASSERT_TRUE(parts);
    const auto& [a, b] = *parts;
    EXPECT_EQ(a.text, "go ab");
    EXPECT_EQ(b.text, "cdef next");
    EXPECT_EQ(a.range.end, sec(1.2));
    EXPECT_EQ(a.word_starts, (std::vector<Tick>{sec(0), sec(1)}));
    EXPECT_EQ(b.word_starts, (std::vector<Tick>{sec(0), sec(0.4)}));
}

TEST(CaptionSplit, InsideTheFirstWordUsesTheNextOnset) {
    const auto parts = split(cap(0, 2, "ab cd", {sec(0), sec(1.5)}), 1);
    ASSERT_TRUE(parts);
    const Tick cut = parts->first.range.end;
    EXPECT_EQ(cut, sec(0.75));
    EXPECT_EQ(parts->first.word_starts, (std::vector<Tick>{sec(0)}));
    EXPECT_EQ(parts->second.word_starts, (std::vector<Tick>{sec(0), sec(0.75)}));
}

TEST(CaptionWordTimes, SpreadEvenlyWithTruncation) {
    struct Case {
        Caption caption;
        std::vector<Tick> expected;
    };
    Caption ten_ticks = cap(0, 0, "a b c");
    ten_ticks.range.end = Tick{10};
    const Case cases[] = {
        {cap(5, 8, "one two three"), {sec(0), sec(1), sec(2)}},
        {ten_ticks, {Tick{0}, Tick{3}, Tick{6}}},
        {cap(0, 1, " \n "), {}},
        {cap(0, 2, "слово\u00A0друге"), {sec(0), sec(1)}},  // no-break space separates words
    };
    for (const auto& c : cases) EXPECT_EQ(word_times(c.caption), c.expected) << c.caption.text;
    Caption huge = cap(0, 0, "a b");
    huge.range = Trim{Tick::zero(), Tick::max_value()};
    EXPECT_EQ(word_times(huge)[1], Tick{Tick::max_value().value / 2}) << "the product does not wrap";
}

TEST(CaptionRetime, OnsetsKeepTheirSourceTimeInsideTheNewRange) {
    const Caption c = cap(10, 13, "one two three", {sec(0), sec(1), sec(2)});
    const Caption r = retime(c, sec(10.5), sec(12));
    EXPECT_EQ(r.range, (Trim{sec(10.5), sec(12)}));
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.word_starts, (std::vector<Tick>{sec(0), sec(0.5), sec(1.5) - Tick{1}}));
    const Caption later = retime(c, sec(11.5), sec(20));
    EXPECT_EQ(later.word_starts, (std::vector<Tick>{sec(0), sec(0), sec(0.5)})) << "earlier words pin to the start";
    EXPECT_TRUE(retime(cap(0, 1, "a b"), sec(2), sec(3)).word_starts.empty());
}

TEST(CaptionEntries, ACaptionCutByARemovedRangeGivesTwoPiecesWithOneIndex) {
    core::Manifest m = core::testing::plain_manifest(10);
    m.captions = {cap(1, 2, "first"), cap(3, 7, "crossing the cut"), cap(8, 9, "last")};
    m.removed = {Trim{sec(4), sec(5)}};
    const auto list = entries(m);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].index, 1u);
    EXPECT_EQ(list[2].index, 1u);
    EXPECT_NE(list[1].offset, list[2].offset);
    EXPECT_EQ(list[1].edited, (Trim{sec(3), sec(4)}));
    EXPECT_EQ(list[2].edited, (Trim{sec(4), sec(6)}));
    EXPECT_EQ(list[2].span, (Trim{sec(5), sec(10)}));
    EXPECT_EQ(list[3].edited, (Trim{sec(7), sec(8)}));
}

TEST(CaptionEntries, TrimLeavesOutsideCaptionsOut) {
    core::Manifest m = core::testing::plain_manifest(10);
    m.captions = {cap(0, 1, "before"), cap(2, 4, "inside")};
    m.trim = Trim{sec(3), sec(10)};
    const auto list = entries(m);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].index, 1u);
    EXPECT_EQ(list[0].edited, (Trim{sec(0), sec(1)}));
    EXPECT_EQ(list[0].offset, sec(0));
}

}  // namespace
}  // namespace orvo::ui::captions::operations
