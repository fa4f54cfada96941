#include "orvo_capture/pump.hpp"

#include "texts.hpp"

#include "orvo_capture/sound_server.hpp"
#include "orvo_platform/audio_input.hpp"

#include <algorithm>
#include <limits>
#include <variant>

namespace orvo::capture {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::optional<std::int64_t> to_nanoseconds(const TimeLeft& left) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (left.seconds > kMax / kNanosPerSecond) return std::nullopt;
    const std::uint64_t ns = left.seconds * kNanosPerSecond;
    if (ns > kMax - left.nanoseconds) return std::nullopt;
    return static_cast<std::int64_t>(ns + left.nanoseconds);
}

std::unexpected<Error> failure_of(const Notice& notice) {
    if (const auto* failed = std::get_if<Notice::Failed>(&notice.value)) {
        Error error(Error::System{failed->message});
        if (failed->writer) error.context.emplace_back(kWritingMedia);
        return std::unexpected(std::move(error));
    }
    return std::unexpected(Error(Fault::EndedUnexpectedly));
}

}  // namespace

std::expected<TakeInterval, Error> pump(const PumpInputs& in) {
    std::optional<std::int64_t> left;
    if (in.time_left) {
        left = to_nanoseconds(*in.time_left);
        if (!left) return std::unexpected(Error(Fault::DurationTooLong));
    }
    const auto began = std::chrono::steady_clock::now();
    std::optional<std::int64_t> start, deadline;
    for (;;) {
        in.turn(kPumpSlice);
        if (auto notice = in.notices->try_receive()) return failure_of(*notice);

        if (const auto first = in.geometry->first_screen_time.get()) {
            in.geometry->first_screen_host_time.set(in.clock.is_host ? *first
                                                                      : *first - in.clock.now() + platform::host_time_ns());
            const bool system_sound_in = !in.system_sound || in.system_sound->has_writer() ||
                                         std::chrono::steady_clock::now() - began >= in.system_sound_wait;
            if (!start && (!in.microphone || in.microphone->has_writer()) && system_sound_in) {
                const std::int64_t s = platform::host_time_ns();
                if (left) {
                    std::int64_t d = 0;
                    if (__builtin_add_overflow(s, *left, &d)) return std::unexpected(Error(Fault::DeadlineOverflow));
                    deadline = d;
                }
                for (TakeCompanion* companion : in.companions)
                    if (auto begun = companion->begin(s, deadline); !begun) return std::unexpected(std::move(begun.error()));
                start = s;
                if (in.control) in.control->take_event(false);
            }
        }

        const std::int64_t now = platform::host_time_ns();
        const bool ended = in.source_ended != nullptr && in.source_ended->load();
        if (!start) {
            if (in.cancel->load()) return std::unexpected(Error(texts::setup_canceled));
            if (ended) return std::unexpected(Error(Fault::WindowNotVisible));
            if (std::chrono::steady_clock::now() - began >= in.first_sample_wait)
                return std::unexpected(Error(texts::no_first_samples));
            continue;
        }
        if (in.cancel->load() || ended || (deadline && now >= *deadline))
            return TakeInterval{*start, deadline ? std::min(now, *deadline) : now};
    }
}

Tick frame_length(core::CaptureQuality quality) { return Tick::from_units(1, core::frames_per_second(quality)); }

bool is_activity(const platform::ScreenFrame& frame, std::uint32_t width, std::uint32_t height) {
    if (frame.dirty.empty()) return true;
    unsigned __int128 area = 0;
    for (const platform::PixelRect& r : frame.dirty) area += static_cast<std::uint64_t>(r.width) * r.height;
    return area * 100 >= static_cast<unsigned __int128>(static_cast<std::uint64_t>(width) * height);
}

void add_activity(std::vector<pointer::ActivitySpan>& spans, Tick start, Tick end) {
    if (!spans.empty() && spans.back().end + kActivityMergeGap >= start) {
        spans.back().end = std::max(spans.back().end, end);
        return;
    }
    spans.push_back({start, end});
}

void ScreenHandler::operator()(const platform::ScreenFrame& frame) const {
    if (frame.status != platform::FrameStatus::complete && frame.status != platform::FrameStatus::started) return;
    if (setup_.live_zoom) setup_.live_zoom(frame);

    pointer::Geometry& g = *setup_.geometry;
    // The stream's times are host nanoseconds, so every frame has a valid one.
    const std::int64_t t = frame.host_time_ns;
    g.first_screen_time.set(t);
    const std::int64_t first = g.first_screen_time.get().value_or(t);
    const std::int64_t rel_ns = t - first;
    if (rel_ns >= 0) {
        const Tick rel = Tick::from_units(rel_ns, kNanosPerSecond);
        if (!setup_.shows_pointer && setup_.click_response) setup_.click_response(rel, frame);
        if (setup_.camera && is_activity(frame, setup_.width, setup_.height)) {
            const Tick length = frame_length(setup_.quality);
            std::lock_guard lock(g.motion.mutex);
            add_activity(g.motion.value, rel, rel + length);
        }
    }
    if (setup_.window && frame.screen_rect && frame.screen_rect->width > 0 && frame.screen_rect->height > 0) {
        const platform::ScreenRect& r = *frame.screen_rect;
        const Rect global = setup_.origin.to_global(r.x, r.y, r.width, r.height);
        std::lock_guard lock(g.capture_rect.mutex);
        g.capture_rect.value = pointer::Rect{global.x, global.y, global.width, global.height};
    }
}

std::expected<void, Error> run_take_body(bool inside_tap, TakeBodyParts& parts) {
    if (!inside_tap && parts.stream_hides_pointer) parts.stream->set_shows_cursor(true);
    if (auto started = parts.stream->start(); !started) {
        if (const auto& sound = parts.stream->sound_failure()) return std::unexpected(sound_server_error(*sound));
        return std::unexpected(Error(Error::System{started.error()}));
    }
    if (parts.pump.clock.now == nullptr) {
        parts.stream->stop();
        return std::unexpected(Error(Fault::NoSyncClock));
    }

    std::expected<void, Error> outcome;
    auto interval = pump(parts.pump);
    if (!interval) {
        outcome = std::unexpected(std::move(interval.error()));
    } else {
        if (parts.pump.control) parts.pump.control->take_event(true);
        for (auto c = parts.pump.companions.rbegin(); c != parts.pump.companions.rend() && outcome; ++c)
            if (auto ended = (*c)->end(interval->end_ns); !ended) outcome = std::unexpected(std::move(ended.error()));
        if (outcome) parts.interval = *interval;
        // The sound taken up to the end, which the sound server may still hold, is kept.
        if (outcome) parts.stream->drain_sound(interval->end_ns);
    }

    parts.stream->stop();
    // Taken after the stream's last frame, so no sample reaches past it.
    parts.output->stop(platform::host_time_ns());
    if (!outcome) return outcome;

    auto notice = parts.pump.notices->receive_for(parts.finalization_wait);
    if (!notice) return std::unexpected(Error(Fault::NoFinalization));
    if (std::holds_alternative<Notice::Failed>(notice->value)) return failure_of(*notice);
    return {};
}

}  // namespace orvo::capture
