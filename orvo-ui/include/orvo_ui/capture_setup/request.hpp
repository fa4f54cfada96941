#pragma once
// What a recording is started with: the source, the inputs and the timing
// chosen in the set-up sheet or taken from the saved choices.

#include "orvo_capture/devices.hpp"
#include "orvo_capture/target.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace orvo::ui::capture_setup {

struct RecordingRequest {
    std::string label;                   // names the source
    capture::Devices devices;            // the inputs and their options
    capture::CaptureTarget target;       // MainDisplay: the default display
    std::chrono::seconds start_delay{0};        // the countdown
    std::optional<std::chrono::seconds> limit;  // until it stops by itself; none: by hand
    bool append = false;                 // added at the end of the open project
    bool self_view = false;

    friend bool operator==(const RecordingRequest&, const RecordingRequest&) = default;
};

}  // namespace orvo::ui::capture_setup
