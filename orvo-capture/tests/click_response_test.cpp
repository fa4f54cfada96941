// Click response on hand-made change lists and thumbnails: the regions of
// clicks, the change list's cap, which frames are handed to the sampling
// thread, and the tile comparison.

#include "orvo_capture/click_response.hpp"
#include "orvo_capture/rendezvous.hpp"

#include "screen_frames.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace {

using namespace orvo;
using namespace orvo::capture::click_response;
using orvo::core::ClickRegion;
using orvo::core::Event;
using orvo::core::EventKind;

Tick sec(double s) { return Tick::from_seconds(s); }

ChangeMask tiles(std::initializer_list<std::pair<int, int>> row_column) {
    ChangeMask m{};
    for (auto [r, c] : row_column) m[r] |= static_cast<std::uint16_t>(1u << c);
    return m;
}

Event event(EventKind kind, double seconds) {
    Event e;
    e.kind = kind;
    e.at = sec(seconds);
    if (kind == EventKind::click) e.button = core::MouseButton::left;
    return e;
}

std::optional<ClickRegion> box(int first_column, int first_row, int last_column, int last_row) {
    return ClickRegion{{first_column / 16.0, first_row / 12.0}, {(last_column + 1) / 16.0, (last_row + 1) / 12.0}};
}

const ChangeMask kL = tiles({{2, 3}, {2, 4}, {3, 3}});  // an L of three tiles

TEST(ClickResponse, RegionsOfClicks) {
    ChangeMask most{}, all_but_most{};
    for (int i = 0; i < 86; ++i) most[i / 16] |= static_cast<std::uint16_t>(1u << (i % 16));
    all_but_most = most;
    all_but_most[5] |= 1u << 6;  // 87 tiles
    struct Case {
        const char* name;
        std::vector<Change> changes;
        std::vector<Event> events;  // the click is events[0]
        std::optional<ClickRegion> region;
    } cases[] = {
        {"nothing changes", {}, {event(EventKind::click, 2)}, std::nullopt},
        {"two adjacent tiles", {{sec(2.2), tiles({{2, 3}, {2, 4}})}}, {event(EventKind::click, 2)}, std::nullopt},
        {"an L of three", {{sec(2.2), kL}}, {event(EventKind::click, 2)}, box(3, 2, 4, 3)},
        {"a lone tile is dropped", {{sec(2.2), kL}, {sec(2.4), tiles({{10, 14}})}}, {event(EventKind::click, 2)},
         box(3, 2, 4, 3)},
        {"changes over frames add up", {{sec(2.1), tiles({{2, 3}})}, {sec(2.5), tiles({{2, 4}, {3, 3}})}},
         {event(EventKind::click, 2)}, box(3, 2, 4, 3)},
        {"a blinking cursor is noise",
         {{sec(1.5), tiles({{2, 3}})}, {sec(1.8), tiles({{2, 3}})}, {sec(2.2), kL}},
         {event(EventKind::click, 2)}, std::nullopt},
        {"one change before is not noise", {{sec(1.5), tiles({{2, 3}})}, {sec(2.2), kL}},
         {event(EventKind::click, 2)}, box(3, 2, 4, 3)},
        {"noise older than 0.75 s is forgotten",
         {{sec(1.2), tiles({{2, 3}})}, {sec(1.249), tiles({{2, 3}})}, {sec(2.2), kL}},
         {event(EventKind::click, 2)}, box(3, 2, 4, 3)},
        {"noise from exactly 0.75 s before counts",
         {{sec(1.25), tiles({{2, 3}})}, {sec(1.9), tiles({{2, 3}})}, {sec(2.2), kL}},
         {event(EventKind::click, 2)}, std::nullopt},
        {"86 tiles give their box", {{sec(2.2), most}}, {event(EventKind::click, 2)}, box(0, 0, 15, 5)},
        {"87 tiles give the whole frame", {{sec(2.2), all_but_most}}, {event(EventKind::click, 2)},
         ClickRegion{{0, 0}, {1, 1}}},
        {"a change at the click counts", {{sec(2), kL}}, {event(EventKind::click, 2)}, box(3, 2, 4, 3)},
        {"a second later is too late", {{sec(3), kL}}, {event(EventKind::click, 2)}, std::nullopt},
        {"a scroll 0.3 s later ends the window", {{sec(2.5), kL}},
         {event(EventKind::click, 2), event(EventKind::scroll, 2.3)}, std::nullopt},
        {"before the scroll still counts", {{sec(2.2), kL}},
         {event(EventKind::click, 2), event(EventKind::scroll, 2.3)}, box(3, 2, 4, 3)},
        {"moves do not end the window", {{sec(2.5), kL}},
         {event(EventKind::click, 2), event(EventKind::move, 2.3), event(EventKind::leave, 2.4)},
         box(3, 2, 4, 3)},
        {"the take's end ends the window", {{sec(2.6), kL}}, {event(EventKind::click, 2)}, std::nullopt},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameChanges changes;
        changes.changes = c.changes;
        std::vector<Event> events = c.events;
        const Tick end = std::string_view(c.name) == "the take's end ends the window" ? sec(2.5) : sec(60);
        complete_clicks(changes, events, end);
        EXPECT_EQ(events[0].click_region, c.region);
        for (std::size_t i = 1; i < events.size(); ++i) EXPECT_FALSE(events[i].click_region.has_value());
    }
}

TEST(ClickResponse, EachClickLooksOnlyUntilTheNextClick) {
    FrameChanges changes;
    changes.changes = {{sec(1.2), kL}, {sec(1.6), tiles({{8, 8}, {8, 9}, {9, 8}})}};
    std::vector<Event> events{event(EventKind::click, 1), event(EventKind::click, 1.5)};
    complete_clicks(changes, events, sec(10));
    EXPECT_EQ(events[0].click_region, box(3, 2, 4, 3));
    EXPECT_EQ(events[1].click_region, box(8, 8, 9, 9));
}

TEST(ClickResponse, AFullListStopsAndLeavesLaterClicksAlone) {
    FrameChanges changes;
    changes.changes.resize(kMaxChanges - 2, Change{sec(0.5), tiles({{0, 0}})});
    std::vector<std::uint8_t> black(kThumbWidth * kThumbHeight * 4, 0), white(black.size(), 255);
    changes.sample_thumbnail(sec(1.0), black);
    changes.sample_thumbnail(sec(1.1), white);  // fills the list
    changes.sample_thumbnail(sec(1.2), black);
    EXPECT_FALSE(changes.stopped);
    EXPECT_EQ(changes.changes.size(), kMaxChanges);
    changes.sample_thumbnail(sec(1.3), white);  // finds it full
    EXPECT_TRUE(changes.stopped);
    EXPECT_EQ(changes.stopped_at, sec(1.3));
    EXPECT_EQ(changes.changes.size(), kMaxChanges);
    changes.sample_thumbnail(sec(1.4), black);
    EXPECT_EQ(changes.changes.size(), kMaxChanges);

    const ClickRegion earlier{{0.1, 0.1}, {0.2, 0.2}};
    std::vector<Event> events{event(EventKind::click, 0.2), event(EventKind::click, 1.0)};
    events[1].click_region = earlier;
    complete_clicks(changes, events, sec(10));
    EXPECT_EQ(events[0].click_region, std::nullopt);  // its window ended at the next click, before the stop
    EXPECT_EQ(events[1].click_region, earlier);       // its window reaches past the stop
}

TEST(ClickResponse, FramesWithoutAThumbnailBreakTheChain) {
    FrameChanges changes;
    std::vector<std::uint8_t> black(kThumbWidth * kThumbHeight * 4, 0), white(black.size(), 255);
    changes.sample_thumbnail(sec(1.0), black);
    changes.sample_thumbnail(sec(1.1), std::nullopt);
    changes.sample_thumbnail(sec(1.2), white);  // nothing to compare with
    EXPECT_TRUE(changes.changes.empty());
    changes.sample(sec(1.3), capture::test::solid_frame(320, 240, 0, 0x000000));
    ASSERT_EQ(changes.changes.size(), 1u);
    EXPECT_EQ(changes.changes[0].at, sec(1.3));
    for (std::uint16_t row : changes.changes[0].tiles) EXPECT_EQ(row, 0xFFFF);
    platform::ScreenFrame idle;  // no pixels
    changes.sample(sec(1.4), idle);
    EXPECT_FALSE(changes.previous.has_value());
}

TEST(ClickResponse, TheLastFrameOfEachBucketIsHandedOver) {
    LatestInBucket<int> kept;
    EXPECT_FALSE(kept.offer(sec(0.10), 10).has_value());
    EXPECT_FALSE(kept.offer(sec(0.12), 12).has_value());
    auto handed = kept.offer(sec(0.13), 13);
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->first, sec(0.12));
    EXPECT_EQ(handed->second, 12);
    auto last = kept.take();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->second, 13);
    EXPECT_FALSE(kept.take().has_value());

    // 60 frames a second for 2 s: one per 0.125 s bucket, its last.
    LatestInBucket<int> sixty;
    std::vector<int> out;
    for (int i = 0; i < 120; ++i) {
        if (auto h = sixty.offer(Tick::from_units(i, 60), i)) out.push_back(h->second);
    }
    ASSERT_EQ(out.size(), 15u);  // buckets 0..14 handed over, bucket 15 still kept
    for (std::size_t b = 0; b < out.size(); ++b) {
        const int frame = out[b];
        EXPECT_EQ(Tick::from_units(frame, 60) / kBucket.value, Tick{static_cast<std::int64_t>(b)});
        EXPECT_NE(Tick::from_units(frame + 1, 60) / kBucket.value, Tick{static_cast<std::int64_t>(b)});
    }
}

TEST(ClickResponse, FramesOfOneEighthWaitForALaterEighth) {
    // 0, 0.05 and 0.1 s share the first eighth; the frame at 0.1 s goes on only when 0.13 s arrives.
    LatestInBucket<int> kept;
    EXPECT_FALSE(kept.offer(sec(0), 0).has_value());  // the first frame is never handed over on arrival
    EXPECT_FALSE(kept.offer(sec(0.05), 5).has_value());
    EXPECT_FALSE(kept.offer(sec(0.1), 10).has_value());
    const auto handed = kept.offer(sec(0.13), 13);
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->first, sec(0.1));
    EXPECT_EQ(handed->second, 10);
    // The last eighth's frame stays.
    const auto left = kept.take();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->second, 13);
}

TEST(ClickResponse, AHandOverWithoutAWaitingThreadIsDropped) {
    auto [sender, receiver] = capture::make_rendezvous<int>();
    EXPECT_FALSE(sender.try_send(1));  // nobody waits
    std::vector<int> got;
    std::thread reader([&, r = std::move(receiver)]() mutable {
        while (auto v = r.receive()) got.push_back(*v);
    });
    EXPECT_TRUE(sender.send(2));  // waits until taken
    EXPECT_TRUE(sender.send(3));
    sender.close();
    reader.join();
    EXPECT_EQ(got, (std::vector<int>{2, 3}));
}

TEST(ClickResponse, ChangedTiles) {
    const std::size_t bytes = kThumbWidth * kThumbHeight * 4;
    std::vector<std::uint8_t> base(bytes, 100);
    auto set = [](std::vector<std::uint8_t>& img, int x, int y, int channel, int value) {
        img[(std::size_t(y) * kThumbWidth + x) * 4 + channel] = static_cast<std::uint8_t>(value);
    };
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int, int>> pixels;  // x, y, channel, value
        ChangeMask want;
    } cases[] = {
        {"a difference of 15 is none", {{0, 0, 0, 115}, {1, 0, 0, 115}}, {}},
        {"16 is a change", {{0, 0, 0, 116}, {1, 0, 0, 84}}, tiles({{0, 0}})},
        {"green and blue count", {{4, 4, 1, 200}, {7, 7, 2, 0}}, tiles({{1, 1}})},
        {"alpha does not", {{8, 0, 3, 0}, {9, 0, 3, 255}}, {}},
        {"one pixel is not enough", {{63, 47, 0, 0}}, {}},
        {"two pixels of one tile", {{60, 44, 0, 0}, {63, 47, 0, 0}}, tiles({{11, 15}})},
        {"two pixels of two tiles", {{3, 0, 0, 0}, {4, 0, 0, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> next = base;
        for (auto [x, y, ch, v] : c.pixels) set(next, x, y, ch, v);
        EXPECT_EQ(changed_tiles(base, next), c.want);
    }
    // Only the pixels both thumbnails have are compared.
    std::vector<std::uint8_t> shorter(base.begin(), base.begin() + 4 * 64 * 4);
    std::vector<std::uint8_t> changed(bytes, 0);
    EXPECT_EQ(changed_tiles(shorter, changed), tiles({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7},
                                                      {0, 8}, {0, 9}, {0, 10}, {0, 11}, {0, 12}, {0, 13}, {0, 14},
                                                      {0, 15}}));
}

TEST(ClickResponse, ThumbnailsAreRgbaOfTheWholeFrame) {
    // The right half red, the left blue: B, G, R, X in the frame.
    auto frame = capture::test::make_frame(256, 192, 0, [](std::uint32_t x, std::uint32_t) {
        return x < 128 ? 0x0000FFu : 0xFF0000u;
    });
    auto thumb = thumbnail(frame);
    ASSERT_TRUE(thumb.has_value());
    ASSERT_EQ(thumb->size(), std::size_t{kThumbWidth} * kThumbHeight * 4);
    auto px = [&](int x, int y) {
        const std::uint8_t* p = thumb->data() + (std::size_t(y) * kThumbWidth + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(px(63, 47), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_FALSE(thumbnail(platform::ScreenFrame{}).has_value());
}

}  // namespace
