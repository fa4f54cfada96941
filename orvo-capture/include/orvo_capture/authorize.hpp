#pragma once
// The microphone and camera permission request, asked through the camera
// helper ("orvo-camera --authorize [audio] [video]").

#include "orvo_capture/error.hpp"

#include <atomic>
#include <chrono>
#include <expected>

namespace orvo::capture::camera {

inline constexpr std::chrono::milliseconds kAuthorizeLimit{180'000};
inline constexpr std::chrono::milliseconds kAuthorizePoll{80};

// Nothing is started when neither is asked. The helper is ended and reaped
// ("Device permission request ended") when `cancel` is set or `limit`
// passes; a helper that fails gives its error output, as it wrote it, as
// the message.
std::expected<void, Error> authorize(bool microphone, bool camera, const std::atomic<bool>& cancel,
                                     std::chrono::milliseconds limit = kAuthorizeLimit);

}  // namespace orvo::capture::camera
