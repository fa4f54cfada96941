#include "orvo_encode/schedule.hpp"

#include "int_math.hpp"
#include "plenk_media/movie.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace orvo::encode::schedule {

namespace {

using plenk::media::isobmff::demux::Track;
using detail::checked_add;
using detail::checked_sub;
using detail::saturating_mul;
using detail::saturating_sub;

constexpr std::uint32_t kUnitRate = 0x00010000;

std::unexpected<MovieError> fail(MovieErrc code) { return std::unexpected(MovieError::of(code)); }

struct Timed {
    std::int64_t pts;
    std::uint32_t duration;
    std::size_t sample;
};

// The first output frame index at fps whose start is not before t.
std::int64_t first_frame_from(Tick t, std::int64_t fps) {
    std::int64_t k = t.to_units_floor(fps);
    if (Tick::from_units(k, fps) < t && k < std::numeric_limits<std::int64_t>::max()) ++k;
    return k;
}

}  // namespace

std::expected<std::vector<Frame>, MovieError> plan(const Track& track, Tick duration, std::uint32_t movie_timescale) {
    const std::int64_t timescale = track.timescale;
    if (timescale == 0) return fail(MovieErrc::zero_video_timescale);
    if (track.edits.size() >= 2 ||
        (track.edits.size() == 1 && (track.edits[0].media_rate != kUnitRate || track.edits[0].media_time < 0)))
        return fail(MovieErrc::unsupported_video_edits);
    if (track.samples.empty()) return fail(MovieErrc::empty_video_track);

    std::vector<Timed> sorted;
    sorted.reserve(track.samples.size());
    for (std::size_t i = 0; i < track.samples.size(); ++i)
        sorted.push_back({track.samples[i].pts(), track.samples[i].duration(), i});
    std::sort(sorted.begin(), sorted.end(), [](const Timed& a, const Timed& b) { return a.pts < b.pts; });

    const bool edited = track.edits.size() == 1;
    const std::int64_t start = edited ? track.edits[0].media_time : sorted.front().pts;
    const std::int64_t length = duration.to_rational_round(1, timescale);
    const auto end = checked_add(start, length);
    if (!end) return fail(MovieErrc::duration_overflow);

    auto source_end = checked_add(sorted.back().pts, sorted.back().duration);
    if (!source_end) return fail(MovieErrc::video_duration_overflow);
    if (edited) {
        if (movie_timescale == 0) return fail(MovieErrc::invalid_movie_timescale);
        const std::uint64_t segment = track.edits[0].segment_duration;
        if (segment > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(MovieErrc::integer_conversion);
        const std::int64_t media = Tick::from_units(static_cast<std::int64_t>(segment), movie_timescale)
                                       .to_rational_round(1, timescale);
        const auto edit_end = checked_add(track.edits[0].media_time, media);
        if (!edit_end) return fail(MovieErrc::edit_duration_overflow);
        source_end = std::max(*source_end, *edit_end);
    }
    if (start >= *end || *source_end < *end) return fail(MovieErrc::duration_exceeds_source);

    std::vector<Frame> frames;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Timed& s = sorted[i];
        if (s.pts >= *end) break;
        const std::int64_t frame_end = i + 1 < sorted.size() ? std::min(sorted[i + 1].pts, *end) : *end;
        if (frame_end <= start) continue;
        const std::int64_t shown_from = std::max(start, s.pts);
        if (s.pts >= frame_end) return fail(MovieErrc::non_increasing_timestamps);
        const auto offset = checked_sub(shown_from, start);
        if (!offset) return fail(MovieErrc::timestamp_overflow);
        const auto shown = checked_sub(frame_end, shown_from);
        if (!shown) return fail(MovieErrc::sample_duration_overflow);
        if (*shown < 0 || *shown > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
            return fail(MovieErrc::integer_conversion);
        frames.push_back(Frame{s.sample, s.pts, Tick::from_units(*offset, timescale),
                               static_cast<std::uint32_t>(*shown)});
    }
    if (frames.empty() || frames.front().time != Tick::zero()) return fail(MovieErrc::no_video_at_start);
    return frames;
}

std::expected<void, MovieError> Frame::present(Tick next, Tick span_start, Tick span_end, Tick output_start, Tick total,
                                          std::uint32_t timescale, std::uint8_t fps, FrameSink sink) const {
    const Tick lo = time.max(span_start);
    const Tick hi = next.min(span_end);
    if (lo >= hi) return {};
    const Tick out_lo = lo - span_start + output_start;
    const Tick out_hi = hi - span_start + output_start;

    if (fps > 0) {
        const std::int64_t rate = fps;
        const std::int64_t budget = total.to_rational_round(1, rate * 1000);
        const std::int64_t first = first_frame_from(out_lo, rate);
        const std::int64_t last = first_frame_from(out_hi, rate);
        std::int64_t remaining = saturating_sub(budget, saturating_mul(first, 1000));
        // The remainder only shrinks: once it is used up, no later output frame is produced.
        for (std::int64_t k = first; k < last && remaining > 0; ++k) {
            const Tick at = Tick::from_units(k, rate) - output_start + span_start;
            auto r = sink(at, static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, 1000)));
            if (!r) return r;
            remaining = saturating_sub(remaining, 1000);
        }
        return {};
    }

    const std::int64_t a = out_hi.to_rational_round(1, timescale);
    const std::int64_t b = out_lo.to_rational_round(1, timescale);
    const auto amount = checked_sub(a, b);
    if (!amount || *amount < 0 || *amount > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
        return fail(MovieErrc::integer_conversion);
    if (*amount == 0) return {};
    return sink(lo, static_cast<std::uint32_t>(*amount));
}

std::size_t frame_at(const std::vector<Frame>& frames, Tick t) {
    const auto after = std::upper_bound(frames.begin(), frames.end(), t,
                                        [](Tick value, const Frame& f) { return value < f.time; });
    if (after == frames.begin()) return 0;
    return static_cast<std::size_t>(after - frames.begin()) - 1;
}

}  // namespace orvo::encode::schedule

