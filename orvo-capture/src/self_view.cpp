#include "orvo_capture/self_view.hpp"

#include "helper_io.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_platform/thread_name.hpp"

#include <cerrno>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

namespace orvo::capture::self_view {

struct PreviewFeed::Owner {
    std::mutex mutex;
    OwnerState state = OwnerState::idle;
    std::optional<platform::Child> helper;  // the preview helper while running

    // Under the mutex: kills and reaps a running preview helper.
    void drop_helper() { helper.reset(); }
};

namespace {

// Reads exactly size bytes; false at the end of the stream or on an error.
bool read_exactly(int fd, std::uint8_t* into, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, into, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void read_frames(core::UniqueFd stream, std::shared_ptr<FrameSlot> frames) {
    for (;;) {
        std::uint8_t header[4];
        if (!read_exactly(stream.get(), header, sizeof header)) return;
        const std::uint32_t width = header[0] | header[1] << 8;
        const std::uint32_t height = header[2] | header[3] << 8;
        if (width == 0 || height == 0 || width > kMaxEdge || height > kMaxEdge) return;
        PreviewFrame frame;
        frame.width = width;
        frame.height = height;
        frame.pixels.resize(std::size_t{width} * height * 4);
        if (!read_exactly(stream.get(), frame.pixels.data(), frame.pixels.size())) return;
        std::lock_guard lock(frames->mutex);
        frames->frame = std::move(frame);
    }
}

PreviewFeed::PreviewFeed() : frames_(std::make_shared<FrameSlot>()), owner_(std::make_shared<Owner>()) {}

bool PreviewFeed::poll(const std::optional<std::string>& camera) {
    std::lock_guard lock(owner_->mutex);
    switch (owner_->state) {
        case OwnerState::running: {
            auto status = owner_->helper->try_wait();
            if (status && !*status) return true;
            owner_->drop_helper();
            owner_->state = OwnerState::failed;
            return false;
        }
        case OwnerState::idle: {
            auto command = camera::helper_command("orvo-camera");
            if (command) {
                command->args.push_back("--self-view");
                if (camera) command->args.push_back(*camera);
                auto connection = connect(*command);
                if (connection) {
                    auto child = platform::spawn(*command);
                    // The reader's duplicate keeps the connection open; the child's end is its own now.
                    if (child) {
                        owner_->helper.emplace(std::move(*child));
                        owner_->state = OwnerState::running;
                        return true;
                    }
                }
            }
            owner_->state = OwnerState::failed;
            return false;
        }
        case OwnerState::leased: return true;
        case OwnerState::failed: return false;
    }
    return false;
}

std::optional<PreviewFrame> PreviewFeed::take() {
    std::lock_guard lock(frames_->mutex);
    return std::exchange(frames_->frame, std::nullopt);
}

void PreviewFeed::retry() {
    std::lock_guard lock(owner_->mutex);
    if (owner_->state == OwnerState::failed) owner_->state = OwnerState::idle;
}

OwnerState PreviewFeed::state() const {
    std::lock_guard lock(owner_->mutex);
    return owner_->state;
}

RecorderLease PreviewFeed::recording() {
    {
        std::lock_guard lock(owner_->mutex);
        owner_->drop_helper();
        owner_->state = OwnerState::leased;
    }
    return RecorderLease(frames_, owner_);
}

std::expected<Connection, std::error_code> PreviewFeed::connect(platform::SpawnRequest& command) {
    auto pair = helper_io::make_socket_pair();
    if (!pair) return std::unexpected(pair.error());
    Connection connection{std::move(pair->first), std::move(pair->second)};
    command.in = platform::Stdio::descriptor(connection.child.get());
    const int copy = ::fcntl(connection.engine.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::unexpected(helper_io::last_error());
    core::UniqueFd reader_end(copy);
    try {
        std::thread([stream = std::move(reader_end), frames = frames_]() mutable {
            orvo::platform::set_current_thread_name("orvo-self-view");
            read_frames(std::move(stream), std::move(frames));
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
    return connection;
}

RecorderLease::RecorderLease(std::shared_ptr<FrameSlot> frames, std::shared_ptr<PreviewFeed::Owner> owner)
    : frames_(std::move(frames)), owner_(std::move(owner)) {}

RecorderLease& RecorderLease::operator=(RecorderLease&& other) noexcept {
    if (this != &other) {
        release();
        frames_ = std::move(other.frames_);
        owner_ = std::move(other.owner_);
    }
    return *this;
}

RecorderLease::~RecorderLease() { release(); }

void RecorderLease::release() {
    if (!owner_) return;
    std::lock_guard lock(owner_->mutex);
    owner_->drop_helper();
    owner_->state = OwnerState::idle;
    owner_.reset();
    frames_.reset();
}

}  // namespace orvo::capture::self_view
