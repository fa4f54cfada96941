#pragma once
// A bucket index over a strictly increasing list of times, for lists too long to search
// quickly at random times: the span from the first to the last time is cut into as many
// equal buckets as there are elements, and each bucket remembers how many elements lie
// before it. A lookup reads one bucket and searches only the elements inside it.

#include "orvo_time/tick.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace orvo::core::timeline {

class TimeIndex {
public:
    TimeIndex() = default;

    // The index of `list`, whose times (time_of(element)) strictly increase.
    template <class T, class TimeOf>
    static TimeIndex build(std::span<const T> list, TimeOf time_of) {
        TimeIndex index;
        if (list.empty() || list.size() >= std::numeric_limits<std::uint32_t>::max()) return index;
        index.origin_ = time_of(list.front()).value;
        const __int128 span = static_cast<__int128>(time_of(list.back()).value) - index.origin_ + 1;
        const auto buckets = static_cast<__int128>(list.size());
        index.width_ = static_cast<std::uint64_t>((span + buckets - 1) / buckets);
        index.before_.resize(list.size() + 1);
        std::size_t i = 0;
        for (std::size_t k = 0; k <= list.size(); ++k) {
            const __int128 start = index.origin_ + static_cast<__int128>(index.width_) * static_cast<__int128>(k);
            while (i < list.size() && time_of(list[i]).value < start) ++i;
            index.before_[k] = static_cast<std::uint32_t>(i);
        }
        return index;
    }

    // The number of elements of `list` (the list the index was built from) whose time is at
    // most t.
    template <class T, class TimeOf>
    std::size_t count_at_or_before(std::span<const T> list, Tick t, TimeOf time_of) const {
        std::size_t lo = 0, hi = list.size();
        if (!before_.empty() && before_.back() == list.size()) {
            if (t.value < origin_) return 0;
            const auto k = static_cast<std::size_t>(
                std::min<__int128>((static_cast<__int128>(t.value) - origin_) / static_cast<__int128>(width_),
                                   static_cast<__int128>(before_.size() - 1)));
            lo = before_[k];
            hi = k + 1 < before_.size() ? before_[k + 1] : list.size();
        }
        const auto first = list.begin() + static_cast<std::ptrdiff_t>(lo);
        const auto last = list.begin() + static_cast<std::ptrdiff_t>(hi);
        return lo + static_cast<std::size_t>(
                        std::upper_bound(first, last, t, [&](Tick v, const T& e) { return v < time_of(e); }) - first);
    }

    friend bool operator==(const TimeIndex&, const TimeIndex&) = default;

private:
    std::int64_t origin_ = 0;  // the first element's time
    std::uint64_t width_ = 1;  // of a bucket, in ticks (up to 2^63)
    // before_[k]: the elements whose time is below origin_ + k * width_; one more entry than
    // elements, the last counting them all.
    std::vector<std::uint32_t> before_;
};

}  // namespace orvo::core::timeline
