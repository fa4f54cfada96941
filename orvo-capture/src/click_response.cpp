#include "orvo_capture/click_response.hpp"

#include "orvo_capture/rendezvous.hpp"
#include "frame_pixels.hpp"
#include "orvo_platform/thread_name.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <exception>
#include <system_error>

namespace orvo::capture::click_response {

namespace {

constexpr Tick kSecond{Tick::TICKS_PER_SECOND};
constexpr Tick kBefore{190'512'000'000};  // 0.75 s
constexpr int kTiles = kTileColumns * kTileRows;

bool has(const ChangeMask& mask, int row, int column) {
    return row >= 0 && row < kTileRows && column >= 0 && column < kTileColumns && ((mask[row] >> column) & 1u) != 0;
}

// The region of one click, none when too little answered.
std::optional<core::ClickRegion> response_region(std::span<const Change> before, std::span<const Change> after) {
    // Tiles that changed twice or more in the time before the click are noise.
    ChangeMask allowed;
    for (int r = 0; r < kTileRows; ++r) {
        std::uint16_t once = 0, twice = 0;
        for (const Change& c : before) {
            twice |= once & c.tiles[r];
            once |= c.tiles[r];
        }
        allowed[r] = static_cast<std::uint16_t>(~twice);
    }
    ChangeMask response{};
    for (const Change& c : after) {
        for (int r = 0; r < kTileRows; ++r) response[r] |= c.tiles[r] & allowed[r];
    }
    int kept = 0, first_column = kTileColumns, last_column = -1, first_row = kTileRows, last_row = -1;
    for (int r = 0; r < kTileRows; ++r) {
        for (int col = 0; col < kTileColumns; ++col) {
            if (!has(response, r, col)) continue;
            if (!has(response, r, col - 1) && !has(response, r, col + 1) && !has(response, r - 1, col) &&
                !has(response, r + 1, col)) {
                continue;
            }
            ++kept;
            first_column = std::min(first_column, col);
            last_column = std::max(last_column, col);
            first_row = std::min(first_row, r);
            last_row = std::max(last_row, r);
        }
    }
    if (kept < 3) return std::nullopt;
    if (kept * 100 >= kTiles * 45) return core::ClickRegion{{0, 0}, {1, 1}};
    return core::ClickRegion{{first_column / 16.0, first_row / 12.0}, {(last_column + 1) / 16.0, (last_row + 1) / 12.0}};
}

}  // namespace

ChangeMask changed_tiles(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> next) {
    std::array<std::uint8_t, kTiles> counts{};
    const std::size_t pixels = std::min(previous.size(), next.size()) / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* a = previous.data() + 4 * i;
        const std::uint8_t* b = next.data() + 4 * i;
        const bool changed = std::abs(a[0] - b[0]) > 15 || std::abs(a[1] - b[1]) > 15 || std::abs(a[2] - b[2]) > 15;
        if (!changed) continue;
        const std::size_t row = i / 256, column = (i / 4) % kTileColumns;
        if (row < kTileRows) ++counts[row * kTileColumns + column];
    }
    ChangeMask mask{};
    for (int r = 0; r < kTileRows; ++r) {
        for (int c = 0; c < kTileColumns; ++c) {
            if (counts[r * kTileColumns + c] >= 2) mask[r] |= static_cast<std::uint16_t>(1u << c);
        }
    }
    return mask;
}

std::optional<std::vector<std::uint8_t>> thumbnail(const platform::ScreenFrame& frame) {
    if (!has_pixels(frame)) return std::nullopt;
    std::vector<std::uint8_t> out(std::size_t{kThumbWidth} * kThumbHeight * 4);
    platform::PixelScaler scaler(frame.width, frame.height, kThumbWidth, kThumbHeight);
    scaler.scale(frame.pixels.data(), frame.stride, out.data(), std::size_t{kThumbWidth} * 4);
    bgrx_to_rgba(out);
    return out;
}

void FrameChanges::sample(Tick at, const platform::ScreenFrame& frame) {
    if (stopped) return;
    sample_thumbnail(at, thumbnail(frame));
}

void FrameChanges::sample_thumbnail(Tick at, std::optional<std::vector<std::uint8_t>> next) {
    if (stopped) return;
    if (previous && next) {
        const ChangeMask tiles = changed_tiles(*previous, *next);
        if (std::any_of(tiles.begin(), tiles.end(), [](std::uint16_t row) { return row != 0; })) {
            if (changes.size() >= kMaxChanges) {
                stopped = true;
                stopped_at = at;
                return;
            }
            changes.push_back({at, tiles});
        }
    }
    previous = std::move(next);
}

void complete_clicks(const FrameChanges& changes, std::vector<core::Event>& events, Tick end) {
    const std::span<const Change> all(changes.changes);
    auto lower = [&](Tick t) {
        return std::lower_bound(all.begin(), all.end(), t, [](const Change& c, Tick v) { return c.at < v; });
    };
    Tick cut = end;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        core::Event& e = *it;
        const Tick t = e.at;
        if (e.kind == core::EventKind::click) {
            const Tick window_end = (t + kSecond).min(cut);
            if (!(changes.stopped && window_end > changes.stopped_at)) {
                const auto before_begin = lower(t - kBefore), at = lower(t);
                const auto after_end = window_end > t ? lower(window_end) : at;
                e.click_region = response_region(std::span<const Change>(before_begin, at),
                                                 std::span<const Change>(at, after_end));
            }
        }
        if (e.kind == core::EventKind::typing || e.kind == core::EventKind::scroll || e.kind == core::EventKind::click) {
            cut = t;
        }
    }
}

struct FrameSampler::Shared {
    using Item = std::pair<Tick, platform::ScreenFrame>;
    RendezvousSender<Item> sender;
    LatestInBucket<platform::ScreenFrame> pending;
    std::thread thread;
    FrameChanges changes;  // the thread's until it is joined
    bool failed = false;   // the thread ended by an exception

    explicit Shared(RendezvousSender<Item> s) : sender(std::move(s)) {}
};

std::optional<FrameSampler> FrameSampler::start() {
    auto [sender, receiver] = make_rendezvous<Shared::Item>();
    auto shared = std::make_unique<Shared>(std::move(sender));
    Shared* s = shared.get();
    try {
        shared->thread = std::thread([s, receiver = std::move(receiver)]() mutable {
            orvo::platform::set_current_thread_name("orvo-click-response");
            try {
                while (auto item = receiver.receive()) {
                    s->changes.sample(item->first, item->second);
                }
            } catch (...) {
                s->failed = true;
            }
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return FrameSampler(std::move(shared));
}

FrameSampler::FrameSampler(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}
FrameSampler::FrameSampler(FrameSampler&&) noexcept = default;

FrameSampler::~FrameSampler() {
    if (!shared_) return;
    shared_->sender.close();
    if (shared_->thread.joinable()) shared_->thread.join();
}

void FrameSampler::offer(Tick at, platform::ScreenFrame frame) {
    // A busy thread drops the frame: it never queues.
    if (auto handed = shared_->pending.offer(at, std::move(frame))) shared_->sender.try_send(std::move(*handed));
}

void FrameSampler::finish(FrameSampler sampler, std::vector<core::Event>& events, Tick end) {
    Shared& s = *sampler.shared_;
    if (auto kept = s.pending.take()) s.sender.send(std::move(*kept));
    s.sender.close();
    s.thread.join();
    if (s.failed) return;
    complete_clicks(s.changes, events, end);
}

}  // namespace orvo::capture::click_response
