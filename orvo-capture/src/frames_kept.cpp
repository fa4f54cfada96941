#include "orvo_capture/take.hpp"

#include "texts.hpp"

#include <fmt/format.h>

namespace orvo::capture {

FramesKept frames_kept(const platform::ScreenStreamCounters& stream, const RecordingCounts& movie) {
    FramesKept frames;
    frames.expected = stream.ticks + stream.missed;
    const std::uint64_t without_frame = stream.overtaken + stream.dropped + movie.dropped;
    frames.kept = stream.ticks > without_frame ? stream.ticks - without_frame : 0;
    return frames;
}

std::optional<std::string> frames_kept_note(const FramesKept& frames) {
    // Frames lost to a busy moment now and then are not worth a word; a tenth of them is.
    if (frames.kept >= frames.expected || (frames.expected - frames.kept) * 10 <= frames.expected) return std::nullopt;
    return fmt::format(fmt::runtime(texts::frames_not_kept.get()), frames.kept, frames.expected);
}

}  // namespace orvo::capture
