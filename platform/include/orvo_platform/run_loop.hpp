#pragma once
// A run loop of one thread: descriptors with the handler that reads each one,
// and hooks that run once every turn. Whoever owns the thread turns it in
// short slices; every handler and hook runs on that thread, inside `run_for`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace orvo::platform {

class RunLoop {
public:
    using Callback = std::function<void()>;

    // Removes its descriptor or hook from the loop when it is dropped.
    class Registration {
    public:
        Registration() = default;
        Registration(RunLoop* loop, std::uint64_t id) : loop_(loop), id_(id) {}
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        RunLoop* loop_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // The loop of the calling thread, made on first use.
    static RunLoop& current();

    RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // `readable` runs when the descriptor can be read, has hung up or failed.
    [[nodiscard]] Registration add_descriptor(int fd, Callback readable);
    // `hook` runs at the end of every turn.
    [[nodiscard]] Registration add_turn_hook(Callback hook);

    // One turn: waits up to `limit` for a descriptor, runs the handlers of the
    // ready ones, then every hook. Returns at once after the hooks; with
    // nothing registered it only waits.
    void run_for(std::chrono::nanoseconds limit);

private:
    struct Entry {
        int fd = -1;  // -1: a turn hook
        Callback callback;
    };
    void remove(std::uint64_t id) { entries_.erase(id); }

    std::map<std::uint64_t, Entry> entries_;  // in order of registration
    std::uint64_t next_id_ = 1;
};

}  // namespace orvo::platform
