#pragma once
// A PulseAudio threaded main loop with a connected context, shared by the
// sound input and output layers. The loop's lock is held only inside calls.

#include "orvo_platform/sound_server.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace orvo::platform::pulse {

// The cause of the context's last error; a missing entity is the device being opened (`missing`).
inline SoundServerFault fault_of(int code, SoundServerFault missing) {
    switch (code) {
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_INVALIDSERVER: return SoundServerFault::not_running;
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY: return SoundServerFault::access_denied;
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_KILLED: return SoundServerFault::stopped;
        case PA_ERR_TIMEOUT: return SoundServerFault::timed_out;
        case PA_ERR_NOENTITY: return missing;
        default: return SoundServerFault::other;
    }
}

inline SoundServerError server_failure(pa_context* context, std::string_view what,
                                       SoundServerFault missing = SoundServerFault::other) {
    const int code = pa_context_errno(context);
    std::string text(what);
    text += ": ";
    text += pa_strerror(code);
    return SoundServerError{fault_of(code, missing), std::move(text)};
}

inline std::string server_error(pa_context* context, std::string_view what) { return server_failure(context, what).detail; }

class Connection {
public:
    static std::expected<std::unique_ptr<Connection>, SoundServerError> open(const char* client_name) {
        const auto failed = [](const char* what) { return std::unexpected(SoundServerError{SoundServerFault::other, what}); };
        auto c = std::unique_ptr<Connection>(new Connection);
        c->loop_ = pa_threaded_mainloop_new();
        if (!c->loop_) return failed("sound server: cannot create its main loop");
        c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), client_name);
        if (!c->context_) return failed("sound server: cannot create a context");
        pa_context_set_state_callback(c->context_, on_state, c.get());
        pa_threaded_mainloop_lock(c->loop_);
        if (pa_threaded_mainloop_start(c->loop_) < 0) {
            pa_threaded_mainloop_unlock(c->loop_);
            return failed("sound server: cannot start its main loop");
        }
        c->started_ = true;
        if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            auto e = server_failure(c->context_, "connecting to the sound server");
            pa_threaded_mainloop_unlock(c->loop_);
            return std::unexpected(e);
        }
        for (;;) {
            const auto state = pa_context_get_state(c->context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                auto e = server_failure(c->context_, "connecting to the sound server");
                pa_threaded_mainloop_unlock(c->loop_);
                return std::unexpected(e);
            }
            pa_threaded_mainloop_wait(c->loop_);
        }
        pa_threaded_mainloop_unlock(c->loop_);
        return c;
    }

    ~Connection() {
        if (context_) {
            pa_threaded_mainloop_lock(loop_);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            pa_threaded_mainloop_unlock(loop_);
        }
        if (loop_) {
            if (started_) pa_threaded_mainloop_stop(loop_);
            pa_threaded_mainloop_free(loop_);
        }
    }

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    // The connection, once made, has ended: the server quit or was killed (read without the lock).
    bool lost() const { return lost_.load(); }

private:
    Connection() = default;
    static void on_state(pa_context* context, void* user) {
        auto* c = static_cast<Connection*>(user);
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) c->ready_ = true;
        if (c->ready_ && !PA_CONTEXT_IS_GOOD(state)) c->lost_.store(true);
        pa_threaded_mainloop_signal(c->loop_, 0);
    }
    bool ready_ = false;
    std::atomic<bool> lost_{false};
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
};

struct Lock {
    explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    pa_threaded_mainloop* loop;
};

// Waits (with the loop locked) until the operation has run its callback.
inline void finish(pa_threaded_mainloop* loop, pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
}

}  // namespace orvo::platform::pulse
