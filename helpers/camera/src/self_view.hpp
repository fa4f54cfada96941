#pragma once
// The self view: a reduced copy of the camera picture sent to the engine over the socket
// that is standard input. Longer edge at most 720 pixels, 8-bit RGBA behind a header of
// width and height (unsigned 16-bit little-endian), at most one frame every 0.09 s and one
// frame in flight; what comes too early or while a frame is on its way is dropped.

#include "orvo_platform/camera.hpp"
#include "orvo_platform/image_scale.hpp"
#include "serial_queue.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <vector>

namespace orvo::camera_helper {

inline constexpr std::uint32_t kSelfViewMaxEdge = 720;
inline constexpr double kSelfViewPeriod = 0.09;  // seconds between accepted frames

struct FrameSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const FrameSize&) const = default;
};

// The sent size of a w x h picture: scaled by min(720 / longer edge, 1), each side rounded
// half away from zero and at least 1.
FrameSize self_view_size(std::uint32_t width, std::uint32_t height);

// Converts pictures into wire frames; keeps its scaler between frames of one size.
class FrameMaker {
public:
    std::vector<std::uint8_t> frame(const platform::CameraPicture& picture);

private:
    std::vector<std::uint8_t> rgba_;
    std::optional<platform::PixelScaler> scaler_;
    FrameSize from_, to_;
};

class SelfView {
public:
    explicit SelfView(int socket_fd);
    // On the camera queue, with every picture; returns at once.
    void offer(std::shared_ptr<const platform::CameraPicture> picture);

private:
    void send(const platform::CameraPicture& picture);

    int fd_;
    std::binary_semaphore slot_{1};
    double next_frame_ = 0;  // seconds of the monotonic clock; camera queue only
    FrameMaker maker_;       // self-view thread only
    SerialQueue queue_{"orvo-self-view"};
};

}  // namespace orvo::camera_helper
