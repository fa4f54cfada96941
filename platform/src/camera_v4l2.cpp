// V4L2 capture devices through libv4l2, with its own format conversion switched off: the
// device's YUYV, NV12 or MJPEG frames are turned into 4:2:0 pictures here. 640 x 480 when
// the device offers it, else its current size.

#include "camera_sources.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace orvo::platform::camera_detail {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWantedWidth = 640, kWantedHeight = 480;
constexpr std::uint32_t kBuffers = 4;
constexpr std::uint32_t kFormats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_MJPEG};

int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = v4l2_ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

std::string system_text(int error) { return std::system_category().message(error); }

bool is_permission(int error) { return error == EACCES || error == EPERM; }

// A descriptor opened with libv4l2, closed with it.
struct Device {
    int fd = -1;
    explicit Device(int f) : fd(f) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device() {
        if (fd >= 0) v4l2_close(fd);
    }
};

int open_raw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const int wrapped = v4l2_fd_open(fd, V4L2_DISABLE_CONVERSION);
    if (wrapped < 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return wrapped;
}

// The capture capability of an open device, and its card name.
bool capture_card(int fd, std::string& card) {
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
    card.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    return true;
}

std::vector<std::string> video_paths() {
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("video") && name.size() > 5 &&
            std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return paths;
}

// The /dev/v4l/by-id name that leads to the device, else its path.
std::string stable_id(const std::string& path) {
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    if (!ec) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("/dev/v4l/by-id", ec)) {
            std::error_code ec2;
            if (fs::canonical(entry.path(), ec2) == target && !ec2) names.push_back(entry.path().filename().string());
        }
        if (!names.empty()) return *std::min_element(names.begin(), names.end());
    }
    return path;
}

struct Mapping {
    void* start = MAP_FAILED;
    std::size_t length = 0;
};

class V4l2Camera final : public CameraStream {
public:
    V4l2Camera(int fd, CameraHandler handler) : device_(fd), handler_(std::move(handler)) {}
    ~V4l2Camera() override {
        if (thread_.joinable()) {
            const char byte = 1;
            [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
            thread_.join();
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(device_.fd, VIDIOC_STREAMOFF, &type);
        for (auto& m : maps_) {
            if (m.start != MAP_FAILED) v4l2_munmap(m.start, m.length);
        }
        for (int fd : wake_) {
            if (fd >= 0) ::close(fd);
        }
    }
    bool host_clock() const override { return host_clock_.load(); }

    std::expected<void, CameraOpenError> start() {
        const int fd = device_.fd;
        if (auto ok = choose_format(); !ok) return ok;
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.denominator != 0) {
            const auto& tpf = parm.parm.capture.timeperframe;
            duration_ns_ = static_cast<std::int64_t>(tpf.numerator) * 1'000'000'000 / tpf.denominator;
        }
        v4l2_requestbuffers req{};
        req.count = kBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return failure(errno ? errno : ENOMEM);
        for (std::uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd, VIDIOC_QUERYBUF, &buf) != 0) return failure(errno);
            Mapping m;
            m.length = buf.length;
            m.start = v4l2_mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
            if (m.start == MAP_FAILED) return failure(errno);
            maps_.push_back(m);
            if (xioctl(fd, VIDIOC_QBUF, &buf) != 0) return failure(errno);
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_STREAMON, &type) != 0) return failure(errno);
        if (::pipe2(wake_, O_CLOEXEC) != 0) return failure(errno);
        thread_ = std::thread([this] { run(); });
        return {};
    }

private:
    static std::unexpected<CameraOpenError> failure(int error) {
        return std::unexpected(CameraOpenError{
            is_permission(error) ? CameraOpenError::Kind::permission : CameraOpenError::Kind::system,
            system_text(error)});
    }

    std::expected<void, CameraOpenError> choose_format() {
        const int fd = device_.fd;
        std::optional<std::uint32_t> chosen;
        for (std::uint32_t wanted : kFormats) {
            for (std::uint32_t i = 0;; ++i) {
                v4l2_fmtdesc desc{};
                desc.index = i;
                desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                if (xioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
                if (desc.pixelformat == wanted && !(desc.flags & V4L2_FMT_FLAG_EMULATED)) chosen = wanted;
            }
            if (chosen) break;
        }
        if (!chosen) return failure(EINVAL);
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_G_FMT, &fmt) != 0) return failure(errno);
        bool offers_wanted = false;
        for (std::uint32_t i = 0;; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = *chosen;
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                offers_wanted |= size.discrete.width == kWantedWidth && size.discrete.height == kWantedHeight;
            } else {
                const auto& s = size.stepwise;
                offers_wanted |= kWantedWidth >= s.min_width && kWantedWidth <= s.max_width &&
                                 kWantedHeight >= s.min_height && kWantedHeight <= s.max_height;
                break;
            }
        }
        fmt.fmt.pix.pixelformat = *chosen;
        if (offers_wanted) {
            fmt.fmt.pix.width = kWantedWidth;
            fmt.fmt.pix.height = kWantedHeight;
        }
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (xioctl(fd, VIDIOC_S_FMT, &fmt) != 0) return failure(errno);
        if (fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0) return failure(EINVAL);
        format_ = fmt.fmt.pix.pixelformat;
        width_ = fmt.fmt.pix.width;
        height_ = fmt.fmt.pix.height;
        stride_ = fmt.fmt.pix.bytesperline;
        return {};
    }

    void run() {
        const int fd = device_.fd;
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd, VIDIOC_DQBUF, &buf) != 0) {
                if (errno == EAGAIN) continue;
                return;
            }
            deliver(buf);
            if (xioctl(fd, VIDIOC_QBUF, &buf) != 0) return;
        }
    }

    void deliver(const v4l2_buffer& buf) {
        if (buf.flags & V4L2_BUF_FLAG_ERROR || buf.index >= maps_.size()) return;
        const bool monotonic = (buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        host_clock_.store(monotonic);
        auto picture = std::make_shared<CameraPicture>(CameraPicture::with_size(width_, height_));
        const std::span<const std::uint8_t> data(static_cast<const std::uint8_t*>(maps_[buf.index].start),
                                                 std::min<std::size_t>(buf.bytesused, maps_[buf.index].length));
        bool ok = false;
        if (format_ == V4L2_PIX_FMT_YUYV) ok = yuyv_to_picture(data, stride_, *picture);
        else if (format_ == V4L2_PIX_FMT_NV12) ok = nv12_to_picture(data, stride_, *picture);
        else ok = jpeg_to_picture(data, *picture);
        if (!ok) return;
        picture->host_time_ns = static_cast<std::int64_t>(buf.timestamp.tv_sec) * 1'000'000'000 +
                                static_cast<std::int64_t>(buf.timestamp.tv_usec) * 1000;
        picture->duration_ns = duration_ns_;
        handler_(std::move(picture));
    }

    Device device_;
    CameraHandler handler_;
    std::vector<Mapping> maps_;
    std::uint32_t format_ = 0, width_ = 0, height_ = 0;
    std::size_t stride_ = 0;
    std::int64_t duration_ns_ = 1'000'000'000 / 30;
    std::atomic<bool> host_clock_ = true;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

std::vector<V4l2Node> v4l2_nodes() {
    std::vector<V4l2Node> out;
    for (const auto& path : video_paths()) {
        const int fd = open_raw(path);
        if (fd < 0) continue;
        Device device(fd);
        std::string card;
        if (capture_card(fd, card)) out.push_back({{stable_id(path), card}, path});
    }
    return out;
}

Access v4l2_access() {
    bool denied = false;
    for (const auto& path : video_paths()) {
        const int fd = open_raw(path);
        if (fd < 0) {
            denied |= is_permission(errno);
            continue;
        }
        Device device(fd);
        std::string card;
        if (capture_card(fd, card)) return Access::granted;
    }
    return denied ? Access::denied : Access::unknown;
}

std::expected<std::unique_ptr<CameraStream>, CameraOpenError> open_v4l2(const V4l2Node& node, CameraHandler handler) {
    const int fd = open_raw(node.path);
    if (fd < 0) return std::unexpected(CameraOpenError{
        is_permission(errno) ? CameraOpenError::Kind::permission : CameraOpenError::Kind::system, system_text(errno)});
    auto camera = std::make_unique<V4l2Camera>(fd, std::move(handler));
    if (auto ok = camera->start(); !ok) return std::unexpected(ok.error());
    return camera;
}

}  // namespace orvo::platform::camera_detail
