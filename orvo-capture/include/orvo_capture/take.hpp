#pragma once
// One take of a recording: the checks, a hidden staging folder beside the
// take folder, the screen stream with its movie and sound, the pointer
// telemetry and click response, the run until stop, time limit or failure,
// then the kept interval all media cover, the take's project files, a check
// by loading, and the publication under the take folder's name.

#include "orvo_capture/devices.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_capture/live_zoom.hpp"
#include "orvo_capture/pump.hpp"
#include "orvo_capture/self_view.hpp"
#include "orvo_capture/session_control.hpp"
#include "orvo_capture/target.hpp"
#include "orvo_time/tick.hpp"

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::capture {

inline constexpr std::string_view kStagingPrefix = ".orvoplenk-";

struct Recording {
    std::vector<std::string> notes;  // warnings, in the language current at the take's end
    Tick duration;                   // the kept length
    std::size_t events = 0;          // telemetry events written
    std::size_t clicks = 0;          // of them, clicks
    bool live_zoom = false;          // live zoom shots were picked
};

// Records one take into `take_folder` (ending in .orvoplenk, not existing).
// `cancel` ends the take (before its start: "Recording setup canceled");
// `time_left`, when given, ends it by itself. Any failure removes the
// staging folder with everything in it.
std::expected<Recording, Error> record_with_preview(const std::filesystem::path& take_folder,
                                                    std::optional<TimeLeft> time_left, const CaptureTarget& target,
                                                    const Devices& options, const std::atomic<bool>& cancel,
                                                    std::shared_ptr<session::Control> control,
                                                    self_view::PreviewFeed* self_view,
                                                    std::optional<live_zoom::LiveZoom> live_zoom);

}  // namespace orvo::capture
