#pragma once
// The five permissions a recording may need, their states as the front ends
// read them, and the requests for them. Microphone and camera states come
// from the camera helper (orvo-camera --permission-status), the accessibility
// state from the typing-focus helper (orvo-focus --status), screen recording
// and input monitoring from the display server (recording_grants).

#include "orvo_capture/error.hpp"
#include "orvo_capture/recording_grants.hpp"
#include "orvo_core/json_record.hpp"

#include <cstdint>
#include <expected>
#include <string_view>

namespace orvo::capture::permissions {

enum class Permission : std::uint8_t { screen_recording, input_monitoring, accessibility, microphone, camera };

// Written by their names: "granted", "not_requested", "denied", "restricted",
// "not_granted", "unknown".
enum class Status : std::uint8_t { granted, not_requested, denied, restricted, not_granted, unknown };
ORVO_JSON_CODEC(Status);

std::string_view status_name(Status status);

// The camera helper's answer: {"microphone": ..., "camera": ...}, both
// required, other keys skipped; also [microphone, camera].
struct MediaStatus {
    Status microphone = Status::unknown;
    Status camera = Status::unknown;
    bool operator==(const MediaStatus&) const = default;
};
ORVO_JSON_CODEC(MediaStatus);

// The permission report, written as an object of the five keys.
struct Access {
    Status screen = Status::unknown;
    Status input = Status::unknown;
    Status accessibility = Status::unknown;
    Status microphone = Status::unknown;
    Status camera = Status::unknown;
    bool operator==(const Access&) const = default;

    // Reads every state anew without asking the user. Never fails: a state
    // that cannot be read is "unknown". Runs the two helpers one after the
    // other and waits for each, so it blocks while they run.
    static Access check();
};
ORVO_JSON_CODEC(Access);

// Asks for one permission. The display server has nothing to ask for screen
// recording, input monitoring or accessibility: those succeed and the state
// is read afterwards with Access::check. Microphone and camera go through
// the camera helper's authorization request, whose failure is returned.
std::expected<void, Error> request(Permission permission);

}  // namespace orvo::capture::permissions
