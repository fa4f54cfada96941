#pragma once
// The capture object of the record and self-view modes: opens one camera, offers every
// picture to the self view, and in the record modes writes the pictures between a start
// and an end host time into an H.264 MP4 movie whose media time 0 is the first written
// picture's host time. It prints "ready" on the first picture before recording and, once
// the movie is complete, the first written picture's host time, then ends the process.
// Everything but start() runs on the camera thread.

#include "orvo_capture/notice.hpp"
#include "orvo_capture/recording_output.hpp"
#include "orvo_platform/camera.hpp"
#include "self_view.hpp"
#include "serial_queue.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvo::camera_helper {

inline constexpr std::uint32_t kCameraBitrateKbps = 2000;
inline constexpr std::int64_t kWarmFrameAgeNs = 500'000'000;  // a warm frame older than the start by more is dropped
inline constexpr double kFinishDelaySeconds = 0.7;

class CameraRecorder {
public:
    // destination: none in self-view mode; self_view_fd: the socket, when frames are sent.
    CameraRecorder(std::optional<std::filesystem::path> destination, std::optional<std::string> camera_id,
                   std::optional<int> self_view_fd);
    CameraRecorder(const CameraRecorder&) = delete;
    CameraRecorder& operator=(const CameraRecorder&) = delete;

    // Opens the camera; a device that cannot be opened is an error description (no device
    // at all ends the process with the no-webcam message).
    std::expected<void, std::string> start();
    // Queue their step on the camera thread and return at once.
    void begin(std::int64_t start_ns, std::optional<std::int64_t> end_ns);
    void stop(std::int64_t at_ns);

private:
    void deliver(std::shared_ptr<const platform::CameraPicture> picture);
    void begin_step(std::int64_t start_ns, std::optional<std::int64_t> end_ns);
    void stop_step(std::int64_t at_ns);
    void append(std::shared_ptr<const platform::CameraPicture> picture);
    void schedule_finish(std::int64_t at_ns);
    void finish();

    std::optional<std::filesystem::path> url_;
    std::optional<std::string> device_id_;
    std::unique_ptr<SelfView> preview_;

    // Camera thread only.
    std::unique_ptr<capture::RecordingOutput> writer_;
    std::shared_ptr<const platform::CameraPicture> warm_frame_;
    bool ready_ = false, armed_ = false, finishing_ = false;
    std::optional<std::int64_t> first_host_, end_host_, last_host_;

    SerialQueue queue_{"orvo-camera"};
    // Last: stopped first, so no picture arrives at a half-destroyed recorder.
    std::unique_ptr<platform::CameraStream> stream_;
};

}  // namespace orvo::camera_helper
