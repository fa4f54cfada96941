#pragma once
// The block a recording session's handle, its thread and the running take
// share: the phase and recorded time behind a mutex, the wake-up for the
// session thread's waits, and the cancel flag the running take polls.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvo::capture::session {

using Instant = std::chrono::steady_clock::time_point;

struct Phase {
    enum Kind : std::uint8_t { Countdown, Starting, Recording, PauseRequested, Paused, Stopping };
    Kind kind = Starting;
    Instant deadline{};  // with Countdown: when the countdown ends

    friend bool operator==(const Phase&, const Phase&) = default;
};

// A monitor's place on the desktop, in the compositor's logical pixels from its top left.
struct MonitorPlace {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const MonitorPlace&, const MonitorPlace&) = default;
};

struct Clock {
    Phase phase;
    std::optional<Instant> take_start;   // the running take's first frame; none before it and between takes
    std::chrono::nanoseconds recorded{};  // kept length of all finished takes
    // The monitor the last take records (a region is cut from), where the desktop's
    // screen-sharing dialog chose it and the desktop says where it is; none for a window,
    // an X11 take, or a desktop that does not say.
    std::optional<MonitorPlace> monitor;
};

class Control {
public:
    // Countdown until now + countdown, or Starting when the countdown is zero.
    static std::shared_ptr<Control> create(std::chrono::nanoseconds countdown);

    std::mutex mutex;
    Clock clock;                 // guarded by mutex
    std::condition_variable wake;  // notified (all) by resume and stop
    std::atomic<bool> interrupt{false};  // written under mutex, read without it
    // Called by take_event, after the mutex is released, each time Starting
    // becomes Recording. Set before the session starts; empty: nobody is told.
    std::function<void()> on_recording;

    // Called by the take: with ended false (its first frame arrived) Starting
    // becomes Recording and the take start is now; with ended true (it ended
    // by itself) Recording becomes Stopping. Other phases stay.
    void take_event(bool ended);
};

}  // namespace orvo::capture::session
