// The bucket index over increasing times gives the same counts as a plain binary search, for
// evenly spread, clustered, sparse and extreme times, at every element's time, next to it,
// and far outside the list.

#include "orvo_core/timeline/time_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orvo::core::timeline {
namespace {

std::size_t plain_count(const std::vector<Tick>& list, Tick t) {
    return static_cast<std::size_t>(std::upper_bound(list.begin(), list.end(), t) - list.begin());
}

Tick same(Tick t) { return t; }

struct Shape {
    const char* name;
    std::vector<Tick> times;
};

std::vector<Shape> shapes() {
    std::mt19937_64 rng(11);
    std::vector<Shape> out;
    out.push_back({"one element", {Tick{5}}});
    out.push_back({"two adjacent", {Tick{0}, Tick{1}}});
    {
        Shape s{"evenly spread", {}};
        for (std::int64_t i = 0; i < 5000; ++i) s.times.push_back(Tick{1000 + 37 * i});
        out.push_back(s);
    }
    {
        // Bursts of pointer samples with long idle gaps between them.
        Shape s{"clustered", {}};
        std::int64_t t = -50'000;
        for (int burst = 0; burst < 40; ++burst) {
            for (int k = 0; k < 200; ++k) s.times.push_back(Tick{t += 1 + static_cast<std::int64_t>(rng() % 3)});
            t += 10'000'000 + static_cast<std::int64_t>(rng() % 1'000'000'000);
        }
        out.push_back(s);
    }
    {
        Shape s{"random gaps", {}};
        std::int64_t t = 0;
        for (int k = 0; k < 3000; ++k) s.times.push_back(Tick{t += 1 + static_cast<std::int64_t>(rng() % 100'000)});
        out.push_back(s);
    }
    {
        constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
        out.push_back({"the whole tick range", {Tick{lo}, Tick{lo + 1}, Tick{-1}, Tick{0}, Tick{hi - 1}, Tick{hi}}});
        out.push_back({"both ends of the tick range", {Tick{lo}, Tick{hi}}});
    }
    return out;
}

TEST(TimeIndex, CountsEqualAPlainSearch) {
    std::mt19937_64 rng(5);
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        const std::span<const Tick> list(s.times);
        const TimeIndex index = TimeIndex::build(list, same);
        std::vector<Tick> queries = {Tick::min_value(), Tick::max_value()};
        for (const Tick t : s.times) {
            for (const std::int64_t d : {-1, 0, 1}) {
                const __int128 v = static_cast<__int128>(t.value) + d;
                if (v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max())
                    queries.push_back(Tick{static_cast<std::int64_t>(v)});
            }
        }
        const std::int64_t first = s.times.front().value, last = s.times.back().value;
        for (int k = 0; k < 2000; ++k) {
            const auto span = static_cast<std::uint64_t>(static_cast<__int128>(last) - first) + 1;  // 0: all 2^64
            const std::uint64_t offset = span == 0 ? rng() : rng() % span;
            queries.push_back(Tick{static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + offset)});
        }
        for (const Tick q : queries) {
            ASSERT_EQ(index.count_at_or_before(list, q, same), plain_count(s.times, q)) << "at " << q.value;
        }
    }
}

TEST(TimeIndex, AnIndexOfAnotherListIsNotUsed) {
    const std::vector<Tick> indexed = {Tick{0}, Tick{10}, Tick{20}};
    const std::vector<Tick> other = {Tick{1}, Tick{2}, Tick{3}, Tick{4}};
    const TimeIndex index = TimeIndex::build(std::span<const Tick>(indexed), same);
    const TimeIndex empty;
    for (const std::int64_t t : {-5, 0, 1, 2, 3, 4, 9, 30}) {
        EXPECT_EQ(index.count_at_or_before(std::span<const Tick>(other), Tick{t}, same), plain_count(other, Tick{t}));
        EXPECT_EQ(empty.count_at_or_before(std::span<const Tick>(indexed), Tick{t}, same), plain_count(indexed, Tick{t}));
    }
}

}  // namespace
}  // namespace orvo::core::timeline
