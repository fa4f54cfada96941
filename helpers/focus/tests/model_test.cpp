#include "arguments.hpp"
#include "placement.hpp"
#include "prepare_window.hpp"
#include "probe_request.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvo::focus_helper {
namespace {

std::optional<Mode> mode_of(std::vector<std::string_view> args) { return parse_mode(args); }

TEST(FocusArguments, ModesAndRefusals) {
    struct Case {
        std::vector<std::string_view> args;
        int kind;  // 0 prepare, 1 status, 2 probe, -1 refused (exit 2)
        std::uint32_t window = 0;
        std::int32_t pid = 0;
    };
    const std::vector<Case> cases = {
        {{"--prepare-window", "77", "1234"}, 0, 77, 1234},
        {{"--prepare-window", "+77", "+1234"}, 0, 77, 1234},
        {{"--prepare-window", "4294967295", "2147483647"}, 0, 4294967295u, 2147483647},
        {{"--prepare-window", "0", "1234"}, -1},
        {{"--prepare-window", "77", "0"}, -1},
        {{"--prepare-window", "77", "-5"}, -1},
        {{"--prepare-window", "4294967296", "5"}, -1},
        {{"--prepare-window", "77"}, -1},
        {{"--status"}, 1},
        {{"--status", "x"}, -1},
        {{"0", "0"}, 2, 0, 0},
        {{"+12", "-3"}, 2, 12, -3},
        {{"4294967295", "2147483647"}, 2, 4294967295u, 2147483647},
        {{"4294967296", "0"}, -1},
        {{"1", "2147483648"}, -1},
        {{"-1", "0"}, -1},
        {{"1.5", "0"}, -1},
        {{"0x10", "0"}, -1},
        {{"", "0"}, -1},
        {{"+", "0"}, -1},
        {{}, -1},
        {{"1", "2", "3"}, -1},
    };
    for (const Case& c : cases) {
        const auto m = mode_of(c.args);
        const std::string label = c.args.empty() ? "(none)" : std::string(c.args[0]);
        if (c.kind < 0) {
            EXPECT_FALSE(m.has_value()) << label;
            continue;
        }
        ASSERT_TRUE(m.has_value()) << label;
        ASSERT_EQ(static_cast<int>(m->index()), c.kind) << label;
        if (const auto* p = std::get_if<PrepareWindow>(&*m)) {
            EXPECT_EQ(p->window, c.window);
            EXPECT_EQ(p->owner, c.pid);
        }
        if (const auto* p = std::get_if<Probe>(&*m)) {
            EXPECT_EQ(p->window, c.window);
            EXPECT_EQ(p->excluded, c.pid);
        }
    }
}

constexpr std::int64_t kNow = 9'000'000'000;

TEST(FocusRequest, FormAndNumbers) {
    struct Case {
        std::string line;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"5 9000000000 0 0 0 1440 900", true},
        {"  5   9000000000  0 0   0 1440 900  ", true},
        {"+5 +9000000000 +7 +1.5 -2.5 1e3 0.25", true},
        {"5 9000000000 0 0 0 1440", false},            // six fields
        {"5 9000000000 0 0 0 1440 900 1", false},      // eight
        {"5.0 9000000000 0 0 0 1440 900", false},      // tick not an integer
        {"5 9000000000 x 0 0 1440 900", false},
        {"5 9000000000 0 0 0 1440 abc", false},
        {"5 9000000000 2147483648 0 0 1440 900", false},  // pid beyond 32 bits
        {"5 9000000000 0 0 0 0 900", false},           // width 0
        {"5 9000000000 0 0 0 1440 0", false},          // height 0
        {"5 9000000000 0 0 0 -1 900", false},
        {"5 9000000000 0 0 0 nan 900", false},
        {"5\t9000000000 0 0 0 1440 900", false},       // only spaces separate
        {"5 9000000000 0 +-3 0 1440 900", false},      // two signs
        {"5 9000000000 0 ++3 0 1440 900", false},
        {"5 9000000000 0 0x10 0 1440 900", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_request(c.line, kNow).has_value(), c.kept) << c.line;
    const auto r = parse_request("-42 9000000000 77 10.5 -20 1440 900", kNow);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tick, -42);
    EXPECT_EQ(r->pid, 77);
    EXPECT_EQ(r->frame, (Rect{10.5, -20, 1440, 900}));
}

TEST(FocusRequest, HalfASecondOldIsTheOldestAnswered) {
    const auto line = [](std::int64_t host) { return "1 " + std::to_string(host) + " 0 0 0 100 100"; };
    EXPECT_TRUE(parse_request(line(kNow), kNow));
    EXPECT_TRUE(parse_request(line(kNow - 500'000'000), kNow));
    EXPECT_FALSE(parse_request(line(kNow - 500'000'001), kNow));
    EXPECT_FALSE(parse_request(line(kNow + 1), kNow));
    // Extremes neither overflow nor pass.
    EXPECT_FALSE(parse_request(line(std::numeric_limits<std::int64_t>::min()), kNow));
    EXPECT_FALSE(parse_request(line(std::numeric_limits<std::int64_t>::max()), kNow));
    EXPECT_TRUE(parse_request(line(std::numeric_limits<std::int64_t>::min()), std::numeric_limits<std::int64_t>::min()));
}

TEST(FocusAnswer, ShortestTextThatReadsBack) {
    ProbeRequest r{42, kNow, 0, Rect{100, 50, 1440, 900}};
    EXPECT_EQ(answer_line(r, {820, 500}), "42 0.5 0.5\n");
    EXPECT_EQ(answer_line(r, {100, 50}), "42 0 0\n");
    ProbeRequest tiny{-7, kNow, 0, Rect{0, 0, 100000, 3}};
    EXPECT_EQ(answer_line(tiny, {1, 1}), "-7 1e-05 0.3333333333333333\n");
    EXPECT_EQ(pointer_answer_line(r), "42 pointer\n");
}

// A full-screen window lies at the origin whatever the desktop tells; any smaller one may lie
// anywhere the desktop put it.
TEST(FocusGeometry, OnlyAWindowFromTheOriginOverTheFrameGivesScreenPlaces) {
    const Rect screen{0, 0, 1920, 1080};
    EXPECT_TRUE(window_covers(Rect{0, 0, 1920, 1080}, screen));
    EXPECT_TRUE(window_covers(Rect{0, 0, 1918, 1078}, screen));
    EXPECT_TRUE(window_covers(Rect{0, 0, 1920, 1080}, Rect{100, 100, 800, 600}));
    EXPECT_FALSE(window_covers(Rect{0, 0, 480, 360}, screen));
    EXPECT_FALSE(window_covers(Rect{0, 0, 1920, 1040}, screen));
    EXPECT_FALSE(window_covers(Rect{720, 360, 480, 360}, Rect{720, 360, 480, 360}));
    EXPECT_FALSE(window_covers(std::nullopt, screen));
}

TEST(FocusGeometry, FramesMatchWithinTwoPoints) {
    const Rect a{100, 100, 400, 300};
    EXPECT_TRUE(frames_match(a, {102, 98, 402, 298}));
    EXPECT_FALSE(frames_match(a, {102.5, 100, 400, 300}));
    EXPECT_FALSE(frames_match(a, {100, 100, 400, 302.5}));
    EXPECT_FALSE(frames_match(a, {100, 97.5, 400, 300}));
}

TEST(FocusGeometry, InsertionPoint) {
    const Rect frame{100, 100, 400, 200};  // x 100..500, y 100..300
    ElementFacts entry;
    entry.has_role = entry.text_role = entry.has_range = true;
    entry.range_bounds = Rect{150, 140, 0, 20};
    entry.element_frame = Rect{120, 130, 300, 40};
    struct Case {
        std::string name;
        ElementFacts facts;
        std::optional<Point> point;
    };
    std::vector<Case> cases;
    cases.push_back({"caret", entry, Point{150, 150}});
    {
        ElementFacts f = entry;
        f.secure = true;
        cases.push_back({"password", f, std::nullopt});
    }
    {
        ElementFacts f = entry;
        f.range_bounds = Rect{90, 140, 0, 20};  // left of the frame, the element still overlaps it
        cases.push_back({"caret outside", f, std::nullopt});
        f.range_bounds = Rect{500, 140, 0, 20};  // on the right edge: outside
        cases.push_back({"caret on the right edge", f, std::nullopt});
        f.range_bounds = Rect{100, 90, 0, 20};  // centre on the top edge: inside
        cases.push_back({"caret on the top edge", f, Point{100, 100}});
    }
    {
        ElementFacts f = entry;
        f.range_bounds = Rect{150, 140, 10, 0};  // no height: the element's part in the frame
        cases.push_back({"flat bounds", f, Point{270, 150}});
        f.range_bounds.reset();
        cases.push_back({"bounds unreadable", f, Point{270, 150}});
        f.has_range = false;
        f.element_frame = Rect{0, 250, 200, 100};  // only x 100..200, y 250..300 inside
        cases.push_back({"text area without a range", f, Point{150, 275}});
        f.element_frame = Rect{600, 250, 200, 100};
        cases.push_back({"text area outside", f, std::nullopt});
        f.element_frame.reset();
        cases.push_back({"text area without a frame", f, std::nullopt});
    }
    {
        ElementFacts button;
        button.has_role = true;
        button.element_frame = Rect{120, 130, 80, 30};
        cases.push_back({"button", button, std::nullopt});
        button.has_range = true;
        button.range_bounds = Rect{150, 140, 0, 20};
        cases.push_back({"other role with a range", button, Point{150, 150}});
        ElementFacts roleless = entry;
        roleless.has_role = false;
        cases.push_back({"no role", roleless, std::nullopt});
    }
    for (const Case& c : cases) EXPECT_EQ(insertion_point(c.facts, frame), c.point) << c.name;
}

TEST(FocusGeometry, FallbackLiesStrictlyInsideTheFrame) {
    const Rect frame{0, 0, 100, 100};
    ElementFacts area;
    area.has_role = area.text_role = true;
    for (const Rect element : {Rect{-50, -50, 60, 60}, Rect{90, 90, 500, 500}, Rect{-10, 40, 300, 1}}) {
        area.element_frame = element;
        const auto q = insertion_point(area, frame);
        ASSERT_TRUE(q);
        EXPECT_GT(q->x, 0);
        EXPECT_LT(q->x, 100);
        EXPECT_GT(q->y, 0);
        EXPECT_LT(q->y, 100);
    }
}

TEST(FocusGeometry, WindowOfTheFocusedElement) {
    const std::vector<ListedWindow> windows = {
        {11, 500, 1, Rect{0, 0, 400, 300}, "menu"},       // another layer
        {12, 600, 0, Rect{0, 0, 400, 300}, "other"},      // another process
        {13, 500, 0, Rect{1, 1, 401, 299}, "front"},
        {14, 500, 0, Rect{0, 0, 400, 300}, "behind"},
        {std::nullopt, 500, 0, Rect{50, 50, 100, 100}, std::nullopt},
    };
    const Rect frame{0, 0, 400, 300};
    EXPECT_TRUE(matches_window(windows, 13, 500, frame));
    EXPECT_FALSE(matches_window(windows, 14, 500, frame));  // the first match decides
    EXPECT_FALSE(matches_window(windows, 12, 500, frame));
    EXPECT_FALSE(matches_window(windows, 13, 500, std::nullopt));
    EXPECT_FALSE(matches_window(windows, 0, 500, Rect{50, 50, 100, 100}));  // that entry has no number
    EXPECT_FALSE(matches_window(windows, 13, 500, Rect{700, 0, 400, 300}));
}

// The desk's answers, scripted per case, with a record of what was asked.
struct Script {
    std::optional<std::vector<ListedWindow>> list;
    bool trusted = true;
    std::optional<std::vector<AccessibleWindow>> accessible = std::vector<AccessibleWindow>{};
    std::optional<std::int32_t> frontmost = 1;
    bool raise_works = true;

    bool asked_trust = false;
    std::vector<std::uint32_t> raised;

    PrepareDesk desk() {
        PrepareDesk d;
        d.window_list = [this] { return list; };
        d.trusted = [this] {
            asked_trust = true;
            return trusted;
        };
        d.accessible_windows = [this](std::int32_t) { return accessible; };
        d.frontmost_pid = [this] { return frontmost; };
        d.parent_pid = 1;
        d.raise = [this](std::uint32_t w) {
            raised.push_back(w);
            return raise_works;
        };
        return d;
    }
};

constexpr std::int32_t kOwner = 500;
const Rect kBounds{100, 100, 640, 480};

TEST(PrepareWindowDecision, ListedChecksComeFirst) {
    Script s;
    EXPECT_EQ(prepare_window(21, kOwner, s.desk()), kExitNotListed);  // no list
    s.list = std::vector<ListedWindow>{{21, 600, 0, kBounds, "Other's"}};
    EXPECT_EQ(prepare_window(21, kOwner, s.desk()), kExitNotListed);  // another process's
    s.list = std::vector<ListedWindow>{{22, kOwner, 0, kBounds, "A"}, {21, kOwner, 1, kBounds, "Panel"}};
    EXPECT_EQ(prepare_window(21, kOwner, s.desk()), kExitNotListed);  // not a normal window
    s.list = std::vector<ListedWindow>{{22, kOwner, 0, kBounds, "A"}, {21, kOwner, 0, std::nullopt, "B"}};
    EXPECT_EQ(prepare_window(21, kOwner, s.desk()), kExitNotListed);  // no bounds
    EXPECT_FALSE(s.asked_trust);
    EXPECT_TRUE(s.raised.empty());
}

TEST(PrepareWindowDecision, FrontmostAlreadyNeedsNoTrust) {
    Script s;
    s.trusted = false;
    s.list = std::vector<ListedWindow>{{99, 600, 0, kBounds, "Other"}, {21, kOwner, 0, kBounds, "A"},
                                       {22, kOwner, 0, kBounds, "B"}};
    EXPECT_EQ(prepare_window(21, kOwner, s.desk()), kExitDone);
    EXPECT_FALSE(s.asked_trust);
    EXPECT_EQ(prepare_window(22, kOwner, s.desk()), kExitRaiseNotTrusted);
    EXPECT_TRUE(s.raised.empty());
}

TEST(PrepareWindowDecision, Identification) {
    const Rect elsewhere{900, 100, 300, 200};
    struct Case {
        std::string name;
        std::vector<ListedWindow> list;
        std::optional<std::vector<AccessibleWindow>> accessible;
        int status;
    };
    const Rect off2{102, 98, 642, 478}, off25{102.5, 100, 640, 480};
    const std::vector<Case> cases = {
        {"one window of its size",
         {{20, kOwner, 0, elsewhere, "Front"}, {21, kOwner, 0, kBounds, "Target"}},
         std::vector<AccessibleWindow>{{elsewhere, "Front"}, {kBounds, "Target"}},
         kExitDone},
        {"one window of its size, no accessible title",
         {{20, kOwner, 0, elsewhere, "Front"}, {21, kOwner, 0, kBounds, "Target"}},
         std::vector<AccessibleWindow>{{elsewhere, "Front"}, {kBounds, ""}},
         kExitDone},
        {"accessible bounds 2 points off",
         {{20, kOwner, 0, elsewhere, "Front"}, {21, kOwner, 0, kBounds, "Target"}},
         std::vector<AccessibleWindow>{{off2, "Target"}},
         kExitDone},
        {"accessible bounds 2.5 points off",
         {{20, kOwner, 0, elsewhere, "Front"}, {21, kOwner, 0, kBounds, "Target"}},
         std::vector<AccessibleWindow>{{off25, "Target"}},
         kExitAmbiguous},
        {"accessible title differs",
         {{20, kOwner, 0, elsewhere, "Front"}, {21, kOwner, 0, kBounds, "Target"}},
         std::vector<AccessibleWindow>{{kBounds, "Something else"}},
         kExitAmbiguous},
        {"accessible windows unreadable",
         {{20, kOwner, 0, elsewhere, "Front"}, {21, kOwner, 0, kBounds, "Target"}},
         std::nullopt,
         kExitAmbiguous},
        {"two of equal bounds and title",
         {{20, kOwner, 0, kBounds, "Twin"}, {21, kOwner, 0, kBounds, "Twin"}},
         std::vector<AccessibleWindow>{{kBounds, "Twin"}, {kBounds, "Twin"}},
         kExitAmbiguous},
        {"two of equal bounds, one untitled",
         {{20, kOwner, 0, kBounds, ""}, {21, kOwner, 0, kBounds, "Target"}},
         std::vector<AccessibleWindow>{{kBounds, ""}, {kBounds, "Target"}},
         kExitAmbiguous},
        {"two of equal bounds, titles differ",
         {{20, kOwner, 0, kBounds, "Left"}, {21, kOwner, 0, kBounds, "Right"}},
         std::vector<AccessibleWindow>{{kBounds, "Left"}, {kBounds, "Right"}},
         kExitDone},
        {"two of equal bounds, the accessible one untitled",
         {{20, kOwner, 0, kBounds, "Left"}, {21, kOwner, 0, kBounds, "Right"}},
         std::vector<AccessibleWindow>{{kBounds, ""}, {kBounds, ""}},
         kExitAmbiguous},
        {"accessible window without bounds",
         {{20, kOwner, 0, elsewhere, "Front"}, {21, kOwner, 0, kBounds, "Target"}},
         std::vector<AccessibleWindow>{{std::nullopt, "Target"}},
         kExitAmbiguous},
    };
    for (const Case& c : cases) {
        Script s;
        s.list = c.list;
        s.accessible = c.accessible;
        EXPECT_EQ(prepare_window(21, kOwner, s.desk()), c.status) << c.name;
        if (c.status == kExitDone) {
            EXPECT_EQ(s.raised, std::vector<std::uint32_t>{21}) << c.name;
        } else {
            EXPECT_TRUE(s.raised.empty()) << c.name;
        }
    }
}

TEST(PrepareWindowDecision, RaisesOnlyForItsParent) {
    Script s;
    s.list = std::vector<ListedWindow>{{20, kOwner, 0, Rect{0, 0, 10, 10}, "Front"}, {21, kOwner, 0, kBounds, "T"}};
    s.accessible = std::vector<AccessibleWindow>{{kBounds, "T"}};
    s.frontmost = 2;
    EXPECT_EQ(prepare_window(21, kOwner, s.desk()), kExitOtherFrontmost);
    s.frontmost.reset();
    EXPECT_EQ(prepare_window(21, kOwner, s.desk()), kExitOtherFrontmost);
    EXPECT_TRUE(s.raised.empty());
    s.frontmost = 1;
    s.raise_works = false;
    EXPECT_EQ(prepare_window(21, kOwner, s.desk()), kExitAmbiguous);
}

}  // namespace
}  // namespace orvo::focus_helper
