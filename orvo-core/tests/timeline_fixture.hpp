#pragma once
// Manifests and telemetry lines for timeline tests.

#include "orvo_core/manifest.hpp"
#include "orvo_core/telemetry.hpp"

#include <fmt/format.h>

#include <string>

namespace orvo::core::testing {

inline Tick sec(double s) { return Tick::from_seconds(s); }

// A valid manifest of `seconds` seconds without any edit.
inline Manifest plain_manifest(double seconds = 60) {
    Manifest m;
    m.duration = sec(seconds);
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    return m;
}

inline CameraTrack camera_track(std::string asset, double seconds) {
    CameraTrack c;
    c.asset = std::move(asset);
    c.duration = sec(seconds);
    return c;
}

inline AudioTrack audio_track(std::string asset, double seconds) {
    AudioTrack a;
    a.asset = std::move(asset);
    a.name = "audio";
    a.length = sec(seconds);
    a.source_length = sec(seconds);
    return a;
}

// One telemetry line.
inline std::string event_line(std::string_view kind, double at, double x, double y, std::string_view extra = "") {
    return fmt::format(R"({{"kind":"{}","at":{},"position":{{"x":{},"y":{}}}{}{}}})", kind, sec(at).value, x, y,
                       extra.empty() ? "" : ",", extra);
}

}  // namespace orvo::core::testing
