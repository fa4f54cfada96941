// The session history as sequences of records and steps, each case giving the
// snapshots, the position and the answer of the last step.

#include "orvo_mcp/server/history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <optional>
#include <vector>

namespace orvo::mcp::history {
namespace {

// A record of before and after, or a step from the current saved state (the
// snapshot at the position unless `current` is given, as after an outside save).
struct Op {
    std::string before, after;
    std::optional<Direction> step;
    std::string current;
};
Op Record(std::string before, std::string after) { return Op{std::move(before), std::move(after), {}, {}}; }
Op Step(Direction d, std::string current = {}) { return Op{{}, {}, d, std::move(current)}; }

std::string big(char c, std::size_t mib) { return std::string(mib * 1'048'576, c); }

std::vector<Op> edits(int count) {
    std::vector<Op> ops;
    for (int i = 0; i < count; ++i) ops.push_back(Record(std::to_string(i), std::to_string(i + 1)));
    return ops;
}
std::vector<Op> then(std::vector<Op> ops, Direction d, int count) {
    for (int i = 0; i < count; ++i) ops.push_back(Step(d));
    return ops;
}
std::vector<std::string> numbers(int from, int to) {
    std::vector<std::string> s;
    for (int i = from; i <= to; ++i) s.push_back(std::to_string(i));
    return s;
}

struct Case {
    std::string name;
    std::vector<Op> ops;
    std::vector<std::string> snapshots;
    std::size_t position;
    std::string last_error;  // of the last step; empty: it worked or there was none
};

TEST(SessionHistory, RecordsAndStepsGiveTheSnapshotsPositionAndAnswer) {
    const std::string b30 = big('b', 30), c30 = big('c', 30), d30 = big('d', 30), huge = big('h', 65);
    const Direction back = Direction::backward, fwd = Direction::forward;
    const std::vector<Case> cases = {
        {"equal snapshots record nothing", {Record("a", "a")}, {}, 0, ""},
        {"a step on an empty history", {Step(back, "a")}, {}, 0, std::string(kNoMatch)},
        {"one edit", {Record("a", "b")}, {"a", "b"}, 1, ""},
        {"an equal edit keeps the list", {Record("a", "b"), Record("b", "b")}, {"a", "b"}, 1, ""},
        {"a chain", {Record("a", "b"), Record("b", "c")}, {"a", "b", "c"}, 2, ""},
        {"a foreign before starts a new list", {Record("a", "b"), Record("x", "y")}, {"x", "y"}, 1, ""},
        {"undo after an outside change", {Record("a", "b"), Step(back, "x")}, {"a", "b"}, 1, std::string(kNoMatch)},
        {"undo then redo", {Record("a", "b"), Step(back), Step(fwd)}, {"a", "b"}, 1, ""},
        {"a second undo", {Record("a", "b"), Step(back), Step(back)}, {"a", "b"}, 0, std::string(kNoFurther)},
        {"redo at the newest", {Record("a", "b"), Step(fwd)}, {"a", "b"}, 1, std::string(kNoFurther)},
        {"the redo tail is dropped",
         {Record("a", "b"), Record("b", "c"), Step(back), Record("b", "d"), Step(fwd)},
         {"a", "b", "d"},
         2,
         std::string(kNoFurther)},
        {"at most 33 snapshots", edits(40), numbers(8, 40), 32, ""},
        {"32 undos after 40 edits", then(edits(40), back, 32), numbers(8, 40), 0, ""},
        {"the 33rd undo", then(edits(40), back, 33), numbers(8, 40), 0, std::string(kNoFurther)},
        {"64 MiB in total", {Record(b30, c30), Record(c30, d30)}, {c30, d30}, 1, ""},
        {"one larger snapshot is kept", {Record("a", huge)}, {huge}, 0, ""},
    };
    for (const Case& c : cases) {
        History h;
        std::string last_error;
        for (const Op& op : c.ops) {
            if (!op.step) {
                h.record(op.before, op.after);
                last_error.clear();
                continue;
            }
            const std::string current = !op.current.empty() ? op.current : h.snapshots.at(h.position);
            auto to = h.target(current, *op.step);
            last_error = to ? "" : to.error().text();
            if (to) h.position = *to;
        }
        EXPECT_EQ(std::vector<std::string>(h.snapshots.begin(), h.snapshots.end()), c.snapshots) << c.name;
        if (!c.snapshots.empty()) {
            EXPECT_EQ(h.position, c.position) << c.name;
        }
        EXPECT_EQ(last_error, c.last_error) << c.name;
    }
}

TEST(SessionHistory, MovementNamesBothDirectionsInByteOrder) {
    History h;
    h.record("a", "b");
    h.record("b", "c");
    h.position = 1;
    auto text = json::write(h.movement());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"can_redo":true,"can_undo":true})");
}

}  // namespace
}  // namespace orvo::mcp::history
