#pragma once
// Finished projects joined, in order, into one new project whose screen movie shows their
// rendered edits: every input is rendered with its own edits, style, zoom, camera and
// overlays, the renders are joined into one movie, every input's edited sound is mixed into
// one "mix.wav", and captions and guide steps carry over into the joined time line. All work
// happens in a hidden folder beside the destination, removed whatever the outcome; the result
// appears in one rename that never replaces anything.

#include "orvo_capture/error.hpp"

#include <expected>
#include <filesystem>
#include <span>

namespace orvo::capture::stitch {

inline constexpr std::size_t kMinProjects = 2;
inline constexpr std::size_t kMaxProjects = 64;

// Errors: fewer than 2 or more than 64 projects (Fault::StitchCount, before any file is
// touched); a destination without the exact ".orvoplenk" extension or one that exists
// (Fault::StitchDestination); one outside an existing folder (Fault::MissingDestinationFolder);
// an input whose edit keeps less than 1/60000 s (Fault::EmptyInputClip); a joined movie
// whose length disagrees with the inputs' by more than 1.03 frames at 30 fps
// (Fault::JoinedTiming); and the errors of loading, mixing, rendering, joining and saving.
// Blocks until every render and the join have finished.
std::expected<void, Error> stitch(std::span<const std::filesystem::path> projects,
                                  const std::filesystem::path& destination);

}  // namespace orvo::capture::stitch
