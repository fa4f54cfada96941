#include "orvo_capture/permissions.hpp"

#include "orvo_capture/capture_backend.hpp"

#include "helper_io.hpp"

#include "orvo_capture/authorize.hpp"
#include "orvo_capture/helper_command.hpp"

#include <atomic>
#include <utility>

namespace orvo::capture::permissions {

namespace json = core::json;

ORVO_JSON_DEFINE(Status, json::enumeration<Status>("Status", "granted", "not_requested", "denied", "restricted",
                                                   "not_granted", "unknown"))

ORVO_JSON_DEFINE(MediaStatus, json::record<MediaStatus>("MediaStatus",
    json::required("microphone", &MediaStatus::microphone),
    json::required("camera", &MediaStatus::camera)).skip_unknown_keys())

ORVO_JSON_DEFINE(Access, json::record<Access>("Access",
    json::required("screen", &Access::screen),
    json::required("input", &Access::input),
    json::required("accessibility", &Access::accessibility),
    json::required("microphone", &Access::microphone),
    json::required("camera", &Access::camera)))

std::string_view status_name(Status status) {
    return json_table_of(static_cast<const Status*>(nullptr)).name_of(status);
}

namespace {

Status granted_or_not(bool granted) { return granted ? Status::granted : Status::not_granted; }

// "orvo-camera --permission-status": both unknown unless it exits with 0 and prints a
// MediaStatus.
MediaStatus media_status() {
    const MediaStatus unknown;
    auto command = camera::helper_command("orvo-camera");
    if (!command) return unknown;
    command->args.push_back("--permission-status");
    auto finished = helper_io::run_collecting(std::move(*command));
    if (!finished || !finished->status.success()) return unknown;
    auto read = json::from_text<MediaStatus>(finished->out);
    return read ? *read : unknown;
}

// "orvo-focus --status" with the standard streams inherited: exit code 0 is granted,
// any other ending not granted; a helper that cannot be started leaves it unknown.
Status accessibility_status() {
    auto command = camera::helper_command("orvo-focus");
    if (!command) return Status::unknown;
    command->args.push_back("--status");
    command->in = platform::Stdio::inherit();
    command->out = platform::Stdio::inherit();
    command->err = platform::Stdio::inherit();
    auto status = platform::run(*command);
    if (!status) return Status::unknown;
    return granted_or_not(status->success());
}

}  // namespace

Access Access::check() {
    Access access;
    const MediaStatus media = media_status();
    access.microphone = media.microphone;
    access.camera = media.camera;
    // The display server tells only granted or not: neither "denied" nor "not_requested".
    const RecordingGrants grants = recording_grants();
    access.screen = granted_or_not(grants.screen_recording);
    // On Wayland the desktop's dialog decides at each start until it has given a restore token.
    if (auto b = backend::current(); b && *b == backend::Backend::portal)
        access.screen = backend::has_restore_token() ? Status::granted : Status::unknown;
    access.input = granted_or_not(grants.input_monitoring);
    access.accessibility = accessibility_status();
    return access;
}

std::expected<void, Error> request(Permission permission) {
    static const std::atomic<bool> never{false};
    switch (permission) {
        case Permission::microphone: return camera::authorize(true, false, never);
        case Permission::camera: return camera::authorize(false, true, never);
        case Permission::screen_recording:
        case Permission::input_monitoring:
        case Permission::accessibility: break;
    }
    return {};
}

}  // namespace orvo::capture::permissions
