#include "orvo_capture/take.hpp"

#include "texts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace orvo::capture {

FramesKept frames_kept(const platform::ScreenStreamCounters& stream, const RecordingCounts& movie) {
    FramesKept frames;
    frames.expected = stream.ticks + stream.missed;
    const std::uint64_t without_frame = stream.overtaken + stream.dropped + movie.dropped;
    frames.kept = stream.ticks > without_frame ? stream.ticks - without_frame : 0;
    return frames;
}

FramesKept frames_kept_since(const FramesKept& at_start, const FramesKept& at_end) {
    FramesKept frames;
    frames.expected = at_end.expected > at_start.expected ? at_end.expected - at_start.expected : 0;
    frames.kept = at_end.kept > at_start.kept ? std::min(at_end.kept - at_start.kept, frames.expected) : 0;
    return frames;
}

std::optional<std::string> frames_kept_note(const FramesKept& frames) {
    // Frames lost to a busy moment now and then are not worth a word; a tenth of them is.
    if (frames.kept >= frames.expected || (frames.expected - frames.kept) * 10 <= frames.expected) return std::nullopt;
    return fmt::format(fmt::runtime(texts::frames_not_kept.get()), frames.kept, frames.expected);
}

}  // namespace orvo::capture
