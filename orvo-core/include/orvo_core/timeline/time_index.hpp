#pragma once
// Searches over lists sorted by time: the number of elements at or before a
// time, found by a binary search without data-dependent branches, and a bucket
// index for lists too long to search quickly at random times.

#include "orvo_time/tick.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace orvo::core::timeline {

// The number of elements of `list`, sorted by time_of(element), whose time is
// at most t (among equal times the last one counts as at or before).
template <class T, class TimeOf>
std::size_t count_at_or_before(std::span<const T> list, Tick t, TimeOf time_of) {
    if (list.empty()) return 0;
    // Everything before `first` is at or before t; everything from first + len on is after it.
    const T* first = list.data();
    std::size_t len = list.size();
    while (len > 1) {
        const std::size_t half = len / 2;
        first = time_of(first[half]) <= t ? first + half : first;
        len -= half;
    }
    return static_cast<std::size_t>(first - list.data()) + (time_of(*first) <= t ? 1 : 0);
}

// The span from the first to the last time of a list is cut into buckets of
// 2^shift ticks, about one per element, and each bucket remembers how many
// elements lie before it. A lookup reads one bucket and searches only the
// elements inside it.
class TimeIndex {
public:
    TimeIndex() = default;

    // The index of `list`, whose times (time_of(element)) increase.
    template <class T, class TimeOf>
    static TimeIndex build(std::span<const T> list, TimeOf time_of) {
        TimeIndex index;
        if (list.empty() || list.size() >= std::numeric_limits<std::uint32_t>::max()) return index;
        index.origin_ = time_of(list.front()).value;
        // The last time less the first, below 2^64.
        const std::uint64_t reach =
            static_cast<std::uint64_t>(time_of(list.back()).value) - static_cast<std::uint64_t>(index.origin_);
        // The narrowest buckets that are no more than the elements (the widest, 2^63 ticks, make two).
        while (index.shift_ < 63 && (reach >> index.shift_) >= list.size()) ++index.shift_;
        const std::size_t buckets = static_cast<std::size_t>(reach >> index.shift_) + 1;
        index.before_.resize(buckets + 1);
        std::size_t i = 0;
        for (std::size_t k = 0; k < buckets; ++k) {
            // Elements below the start of bucket k: their offset from the origin, shifted, is below k.
            while (i < list.size() && offset(index, time_of(list[i])) >> index.shift_ < k) ++i;
            index.before_[k] = static_cast<std::uint32_t>(i);
        }
        index.before_[buckets] = static_cast<std::uint32_t>(list.size());
        return index;
    }

    // The number of elements of `list` (the list the index was built from) whose time is at
    // most t.
    template <class T, class TimeOf>
    std::size_t count_at_or_before(std::span<const T> list, Tick t, TimeOf time_of) const {
        if (before_.empty() || before_.back() != list.size()) return timeline::count_at_or_before(list, t, time_of);
        if (t.value < origin_) return 0;
        const std::size_t last = before_.size() - 1;
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(offset(*this, t) >> shift_, last));
        const std::size_t lo = before_[k];
        const std::size_t hi = k < last ? before_[k + 1] : list.size();
        return lo + timeline::count_at_or_before(list.subspan(lo, hi - lo), t, time_of);
    }

    friend bool operator==(const TimeIndex&, const TimeIndex&) = default;

private:
    // Ticks from the origin to t, for t at or after it.
    static std::uint64_t offset(const TimeIndex& index, Tick t) {
        return static_cast<std::uint64_t>(t.value) - static_cast<std::uint64_t>(index.origin_);
    }

    std::int64_t origin_ = 0;  // the first element's time
    unsigned shift_ = 0;       // a bucket is 2^shift_ ticks wide
    // before_[k]: the elements whose time is below origin_ + k * 2^shift_; one entry more than
    // buckets, the last counting them all.
    std::vector<std::uint32_t> before_;
};

}  // namespace orvo::core::timeline
