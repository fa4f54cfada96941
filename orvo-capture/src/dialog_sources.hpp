#pragma once
// The sources on a Wayland desktop, where displays and windows cannot be listed: the screen
// and a window, each chosen in the desktop's screen-share dialog the first time (and
// restored from the kept token after), with the cast's first frame as their still.

#include "orvo_capture/catalog.hpp"

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

namespace orvo::capture::dialog_sources {

// The two sources: the screen (its size that of the compositor's only output, or the one the
// kept token restores) and a window (its size known once one was chosen).
std::vector<Source> sources();

// The size of the target in points: the listed source's, a region's own.
std::expected<std::pair<std::uint32_t, std::uint32_t>, Error> size_of(const std::vector<Source>& sources,
                                                                      const CaptureTarget& target);

// The first frame of a cast of the target (the dialog, or the kept token), reduced (never
// enlarged) so that its longer edge is at most `longer_edge` pixels.
std::expected<StillImage, Error> still(const CaptureTarget& target, std::uint32_t longer_edge);

}  // namespace orvo::capture::dialog_sources
