#include "orvo_platform/run_loop.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>

namespace orvo::platform {

RunLoop::Registration::Registration(Registration&& other) noexcept
    : loop_(std::exchange(other.loop_, nullptr)), id_(other.id_) {}

RunLoop::Registration& RunLoop::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        if (loop_ != nullptr) loop_->remove(id_);
        loop_ = std::exchange(other.loop_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

RunLoop::Registration::~Registration() {
    if (loop_ != nullptr) loop_->remove(id_);
}

RunLoop& RunLoop::current() {
    thread_local RunLoop loop;
    return loop;
}

RunLoop::Registration RunLoop::add_descriptor(int fd, Callback readable) {
    const std::uint64_t id = next_id_++;
    entries_.emplace(id, Entry{fd, std::move(readable)});
    return Registration(this, id);
}

RunLoop::Registration RunLoop::add_turn_hook(Callback hook) {
    const std::uint64_t id = next_id_++;
    entries_.emplace(id, Entry{-1, std::move(hook)});
    return Registration(this, id);
}

void RunLoop::run_for(std::chrono::nanoseconds limit) {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> fd_ids, hook_ids;
    for (const auto& [id, entry] : entries_) {
        if (entry.fd >= 0) {
            fds.push_back(pollfd{entry.fd, POLLIN, 0});
            fd_ids.push_back(id);
        } else {
            hook_ids.push_back(id);
        }
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
    const int timeout = ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60'000));
    if (fds.empty()) {
        if (timeout > 0) std::this_thread::sleep_for(limit);
    } else if (::poll(fds.data(), fds.size(), timeout) > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            // A handler may remove itself or another entry.
            auto it = entries_.find(fd_ids[i]);
            if (it == entries_.end()) continue;
            Callback callback = it->second.callback;
            callback();
        }
    }
    for (std::uint64_t id : hook_ids) {
        auto it = entries_.find(id);
        if (it == entries_.end()) continue;
        Callback hook = it->second.callback;
        hook();
    }
}

}  // namespace orvo::platform
