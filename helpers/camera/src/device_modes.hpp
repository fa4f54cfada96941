#pragma once
// The short modes of orvo-camera: the camera list, the access states and the access check.

#include <span>
#include <string>

namespace orvo::camera_helper {

[[noreturn]] void list_mode();
[[noreturn]] void permission_status_mode();
// The media words after "--authorize": "audio" the microphone, any other word the camera.
[[noreturn]] void authorize_mode(std::span<const std::string> media);

}  // namespace orvo::camera_helper
