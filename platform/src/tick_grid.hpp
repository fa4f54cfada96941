#pragma once
// The times of a stream's frames on its tick grid. Ticks are due every 1/rate s from the
// first; a frame bears the grid point nearest the moment its picture was taken, as a
// display's refresh time is, so every frame of a stream lies on the one grid and no two
// lie closer than a frame, whatever a player's rounding to the frame rate.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace orvo::platform {

struct TickGrid {
    std::int64_t begin_ns = 0;    // host time of grid point 0
    std::uint32_t frame_rate = 30;

    // Host time of grid point `index`.
    std::int64_t at(std::int64_t index) const {
        return begin_ns + static_cast<std::int64_t>(static_cast<__int128>(index) * 1'000'000'000 / rate());
    }
    // The grid point nearest `ns`; of two equally near, the earlier. None before grid point 0.
    std::int64_t nearest(std::int64_t ns) const {
        if (ns <= begin_ns) return 0;
        const auto below = static_cast<std::int64_t>(static_cast<__int128>(ns - begin_ns) * rate() / 1'000'000'000);
        return at(below + 1) - ns < ns - at(below) ? below + 1 : below;
    }

    // The tick after the one at `index` once it ended at `now_ns`: the next grid point still
    // ahead; those passed meanwhile are skipped.
    std::int64_t next_tick(std::int64_t index, std::int64_t now_ns) const {
        const std::int64_t passed =
            now_ns < begin_ns ? -1
                              : static_cast<std::int64_t>(static_cast<__int128>(now_ns - begin_ns) * rate() / 1'000'000'000);
        return std::max(index + 1, passed + 1);
    }

private:
    std::int64_t rate() const { return std::max<std::uint32_t>(frame_rate, 1); }
};

// The grid point of a frame taken at `taken_ns` by the tick due at grid point `tick`: the
// nearest to the moment taken, so a tick that ran more than half a frame late gives the next
// point, never one before the tick's own. None when the stream's frame before (at grid point
// `last`) already bears it: a late tick took this tick's time, and this tick gives no frame.
inline std::optional<std::int64_t> frame_point(const TickGrid& grid, std::int64_t tick, std::int64_t taken_ns,
                                               std::optional<std::int64_t> last) {
    const std::int64_t point = std::max(tick, grid.nearest(taken_ns));
    if (last && point <= *last) return std::nullopt;
    return point;
}

}  // namespace orvo::platform
