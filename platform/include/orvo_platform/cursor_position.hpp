#pragma once
// The pointer's latest position as the screen stream last reported it. On a
// Wayland desktop no program may ask where the pointer is: the screen stream's
// cursor metadata is the one source, so the stream sets it with each cursor it
// receives and the input tap reads it for its events. Safe across threads.

#include <cstdint>
#include <mutex>
#include <optional>

namespace orvo::platform::input {

struct CursorPoint {
    double x = 0, y = 0;  // desktop coordinates, as the X11 root's
    bool shown = true;    // false: off the streamed screen (the stream's cursor is hidden), at its last place
    friend bool operator==(const CursorPoint&, const CursorPoint&) = default;
};

class CursorPosition {
public:
    void set(CursorPoint at) {
        std::lock_guard lock(mutex_);
        latest_ = at;
        ++changes_;
    }
    // The stream's cursor went away (off its screen, or hidden): a change too.
    void hide() {
        std::lock_guard lock(mutex_);
        if (!latest_) latest_.emplace();
        if (!latest_->shown) return;
        latest_->shown = false;
        ++changes_;
    }
    // Nothing known any more (a new stream starts).
    void clear() {
        std::lock_guard lock(mutex_);
        latest_.reset();
    }
    std::optional<CursorPoint> get() const {
        std::lock_guard lock(mutex_);
        return latest_;
    }
    // Counts every set, so that a reader sees a move back to where it was.
    std::uint64_t changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<CursorPoint> latest_;
    std::uint64_t changes_ = 0;
};

// The process's one: the screen stream feeds it, the evdev input tap reads it.
CursorPosition& session_cursor();

}  // namespace orvo::platform::input
