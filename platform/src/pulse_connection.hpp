#pragma once
// A PulseAudio threaded main loop with a connected context, shared by the
// sound input and output layers. The loop's lock is held only inside calls.

#include <pulse/pulseaudio.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace orvo::platform::pulse {

inline std::string server_error(pa_context* context, std::string_view what) {
    std::string text(what);
    text += ": ";
    text += pa_strerror(pa_context_errno(context));
    return text;
}

class Connection {
public:
    static std::expected<std::unique_ptr<Connection>, std::string> open(const char* client_name) {
        auto c = std::unique_ptr<Connection>(new Connection);
        c->loop_ = pa_threaded_mainloop_new();
        if (!c->loop_) return std::unexpected(std::string("sound server: cannot create its main loop"));
        c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), client_name);
        if (!c->context_) return std::unexpected(std::string("sound server: cannot create a context"));
        pa_context_set_state_callback(
            c->context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
            c->loop_);
        pa_threaded_mainloop_lock(c->loop_);
        if (pa_threaded_mainloop_start(c->loop_) < 0) {
            pa_threaded_mainloop_unlock(c->loop_);
            return std::unexpected(std::string("sound server: cannot start its main loop"));
        }
        c->started_ = true;
        if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            auto e = server_error(c->context_, "connecting to the sound server");
            pa_threaded_mainloop_unlock(c->loop_);
            return std::unexpected(e);
        }
        for (;;) {
            const auto state = pa_context_get_state(c->context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                auto e = server_error(c->context_, "connecting to the sound server");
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

private:
    Connection() = default;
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
