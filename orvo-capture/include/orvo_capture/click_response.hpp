#pragma once
// Where the screen answered each click of a take. Eight times a second a
// thread of its own shrinks the newest screen frame to a 64 x 48 thumbnail
// and notes which of its 16 x 12 tiles of 4 x 4 pixels changed; when the take
// ends, the tiles that changed in the second after each click (without those
// that kept changing before it) become the click's region.

#include "orvo_core/telemetry.hpp"
#include "orvo_platform/image_scale.hpp"
#include "orvo_platform/screen_frame.hpp"
#include "orvo_time/tick.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace orvo::capture::click_response {

inline constexpr std::uint32_t kThumbWidth = 64, kThumbHeight = 48;
inline constexpr int kTileColumns = 16, kTileRows = 12;
inline constexpr std::size_t kMaxChanges = 262'144;
inline constexpr Tick kBucket{31'752'000'000};  // 0.125 s

// One bit per tile column (bit 0 the left one), one value per tile row from the top.
using ChangeMask = std::array<std::uint16_t, kTileRows>;

struct Change {
    Tick at;
    ChangeMask tiles;
    friend bool operator==(const Change&, const Change&) = default;
};

// The tiles that changed between two RGBA thumbnails: a pixel changed when its
// red, green or blue differs by more than 15, a tile when two of its pixels did.
ChangeMask changed_tiles(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> next);

// The frame as a 64 x 48 RGBA thumbnail; none for a frame without pixels.
std::optional<std::vector<std::uint8_t>> thumbnail(const platform::ScreenFrame& frame);

// The changes of a take, owned by the sampling thread.
struct FrameChanges {
    bool stopped = false;  // the list was full
    Tick stopped_at;       // the frame that found it full
    std::vector<Change> changes;  // frames with a changed tile, in sampling order
    std::optional<std::vector<std::uint8_t>> previous;  // the last sampled thumbnail

    void sample(Tick at, const platform::ScreenFrame& frame);
    // The comparison step with a thumbnail made already (none: it could not be made).
    void sample_thumbnail(Tick at, std::optional<std::vector<std::uint8_t>> next);
};

// Gives each click of `events` its region from the changes: walked from the
// last event, a click's window ends a second after it, at `end` (the take's
// duration), or at the next typing, scroll or click event.
void complete_clicks(const FrameChanges& changes, std::vector<core::Event>& events, Tick end);

// The newest item of each 0.125 s bucket of take time: offering an item of a
// new bucket gives back (with its time) the one kept from the previous bucket.
template <class T>
class LatestInBucket {
public:
    std::optional<std::pair<Tick, T>> offer(Tick at, T item) {
        std::optional<std::pair<Tick, T>> out;
        if (kept_ && kept_->first / kBucket.value != at / kBucket.value) out = std::move(kept_);
        kept_.emplace(at, std::move(item));
        return out;
    }
    // The item kept, if any, for the end.
    std::optional<std::pair<Tick, T>> take() { return std::exchange(kept_, std::nullopt); }

private:
    std::optional<std::pair<Tick, T>> kept_;
};

class FrameSampler {
public:
    // Starts the sampling thread "orvo-click-response"; none when it cannot start.
    static std::optional<FrameSampler> start();
    FrameSampler(FrameSampler&&) noexcept;
    FrameSampler& operator=(FrameSampler&&) = delete;
    ~FrameSampler();

    // A frame of the take; never waits. The last frame of each 0.125 s bucket
    // is handed to the thread when it is free, the others are dropped.
    void offer(Tick at, platform::ScreenFrame frame);

    // Ends the thread (handing it the kept frame first) and completes the
    // clicks of `events`; a thread that failed leaves them as they are.
    static void finish(FrameSampler sampler, std::vector<core::Event>& events, Tick end);

    struct Shared;

private:
    explicit FrameSampler(std::unique_ptr<Shared> shared);
    std::unique_ptr<Shared> shared_;
};

}  // namespace orvo::capture::click_response
