#pragma once
// The recording options: every capture choice made before a recording, with
// the project settings a new recording starts with. Front ends keep the
// record's keys among the keys of their own settings object.

#include "orvo_capture/gesture_keys.hpp"
#include "orvo_core/auto_zoom.hpp"
#include "orvo_core/camera.hpp"
#include "orvo_core/ink.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/presenter.hpp"
#include "orvo_core/style.hpp"

#include <optional>
#include <string>

namespace orvo::capture {

struct Devices {
    core::AutoZoomSettings auto_zoom;
    core::CaptureQuality quality = core::CaptureQuality::standard;
    bool system_audio = false;
    bool microphone = false;
    bool camera = false;
    core::CameraBackground camera_background;
    bool hide_controls = false;  // leave every window of this program out of the capture
    bool live_ink = false;
    gesture_keys::GestureKeys gesture_keys;
    core::InkDisappearance ink_disappearance = core::InkDisappearance::fade;
    bool click_sounds = false;
    bool click_ripples = true;
    bool typing_zoom = true;
    core::PresenterMode presenter_mode = core::PresenterMode::off;
    std::optional<std::string> microphone_id;  // none: the stream's default microphone
    std::optional<std::string> camera_id;      // none: the camera helper chooses

    friend bool operator==(const Devices&, const Devices&) = default;
};

// Takes the record's keys out of an enclosing object's members (they are no
// longer there for the enclosing record), leaving every other key in place;
// missing keys take their defaults. A key given twice, or a value of the
// wrong kind, fails the read and leaves `out` unspecified.
core::json::Decoded take_devices(core::json::Value::Object& members, Devices& out);

// Writes the record's keys into the object the writer has open: every
// boolean, the identifiers as null when absent, the camera background only
// when it is not the original one.
void write_devices(core::json::Writer& w, const Devices& devices);

// The record as an object of its own; reading ignores keys that are not the record's.
ORVO_JSON_CODEC(Devices);

}  // namespace orvo::capture
