#include "self_view.hpp"

#include "orvo_encode/yuv_to_rgba.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include <sys/socket.h>

namespace orvo::camera_helper {

namespace yuv = encode::yuv;

FrameSize self_view_size(std::uint32_t width, std::uint32_t height) {
    const double scale = std::min(static_cast<double>(kSelfViewMaxEdge) / std::max(width, height), 1.0);
    auto side = [&](std::uint32_t v) {
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(v * scale)), 1);
    };
    return {side(width), side(height)};
}

std::vector<std::uint8_t> FrameMaker::frame(const platform::CameraPicture& picture) {
    const FrameSize from{picture.width, picture.height};
    const FrameSize to = self_view_size(from.width, from.height);
    std::vector<std::uint8_t> out(4 + std::size_t{to.width} * to.height * 4);
    out[0] = static_cast<std::uint8_t>(to.width);
    out[1] = static_cast<std::uint8_t>(to.width >> 8);
    out[2] = static_cast<std::uint8_t>(to.height);
    out[3] = static_cast<std::uint8_t>(to.height >> 8);
    const bool same = from == to;
    std::span<std::uint8_t> target(out.data() + 4, out.size() - 4);
    if (!same) {
        rgba_.resize(std::size_t{from.width} * from.height * 4);
        target = rgba_;
    }
    const yuv::Planes planes{picture.y, picture.u, picture.v, picture.width, picture.chroma_width(), picture.width,
                             picture.height};
    if (!yuv::to_rgba(planes, yuv::coefficients(yuv::Matrix::bt601, false), target)) return {};
    if (!same) {
        if (!scaler_ || from_ != from || to_ != to) {
            scaler_.emplace(from.width, from.height, to.width, to.height);
            from_ = from;
            to_ = to;
        }
        scaler_->scale(rgba_.data(), std::size_t{from.width} * 4, out.data() + 4, std::size_t{to.width} * 4);
    }
    return out;
}

namespace {
double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
}  // namespace

SelfView::SelfView(int socket_fd) : fd_(socket_fd) {}

void SelfView::offer(std::shared_ptr<const platform::CameraPicture> picture) {
    const double now = monotonic_seconds();
    if (now < next_frame_) return;
    if (!slot_.try_acquire()) return;
    next_frame_ = now + kSelfViewPeriod;
    queue_.post([this, picture = std::move(picture)] {
        send(*picture);
        slot_.release();
    });
}

void SelfView::send(const platform::CameraPicture& picture) {
    const std::vector<std::uint8_t> bytes = maker_.frame(picture);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A reader that has gone makes the send fail instead of raising SIGPIPE; the frame is lost.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace orvo::camera_helper
