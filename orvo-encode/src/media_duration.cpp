#include "int_math.hpp"
#include "orvo_encode/video_reader.hpp"
#include "plenk_media/demux.hpp"

#include <algorithm>
#include <limits>

namespace orvo::encode::video {

namespace demux = plenk::media::isobmff::demux;

namespace {

std::unexpected<MovieError> fail(MovieErrc code) { return std::unexpected(MovieError::of(code)); }

}  // namespace

std::expected<Tick, MovieError> media_duration(plenk::media::source::FileReader file) {
    using plenk::media::source::FileReader;
    using plenk::media::source::ReadSeekSource;
    auto source = ReadSeekSource<FileReader>::make(std::move(file));
    if (!source) return std::unexpected(MovieError::passed(MovieErrc::container, source.error().to_string()));
    auto movie = demux::open(*source);
    if (!movie) return std::unexpected(MovieError::passed(MovieErrc::container, movie.error().to_string()));
    const auto index = movie->track_of_kind(demux::TrackKind::Video);
    if (!index) return fail(MovieErrc::recording_no_video_track);
    const demux::Track& track = movie->tracks[*index];

    if (track.edits.empty()) {
        if (track.samples.empty()) return fail(MovieErrc::recording_no_frames);
        std::int64_t first = std::numeric_limits<std::int64_t>::max();
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        for (const demux::Sample& s : track.samples) {
            first = std::min(first, s.pts());
            last = std::max(last, detail::saturating_add(s.pts(), s.duration()));
        }
        const std::int64_t length = detail::saturating_sub(last, first);
        if (length <= 0 || track.timescale == 0) return fail(MovieErrc::invalid_recorded_duration);
        return Tick::from_units(length, track.timescale);
    }
    if (track.edits.size() >= 2) return fail(MovieErrc::invalid_recorded_edit);
    const std::uint64_t segment = track.edits[0].segment_duration;
    if (segment == 0 || movie->timescale == 0 || track.samples.empty()) return fail(MovieErrc::invalid_recorded_edit);
    if (segment > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return fail(MovieErrc::integer_conversion);
    return Tick::from_units(static_cast<std::int64_t>(segment), movie->timescale);
}

}  // namespace orvo::encode::video
