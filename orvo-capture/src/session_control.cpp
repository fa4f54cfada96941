#include "orvo_capture/session_control.hpp"

namespace orvo::capture::session {

std::shared_ptr<Control> Control::create(std::chrono::nanoseconds countdown) {
    auto control = std::make_shared<Control>();
    if (countdown > std::chrono::nanoseconds::zero())
        control->clock.phase = Phase{Phase::Countdown, std::chrono::steady_clock::now() + countdown};
    else
        control->clock.phase = Phase{Phase::Starting, {}};
    return control;
}

void Control::take_event(bool ended) {
    bool recording = false;
    {
        std::lock_guard lock(mutex);
        if (!ended && clock.phase.kind == Phase::Starting) {
            clock.phase = Phase{Phase::Recording, {}};
            clock.take_start = std::chrono::steady_clock::now();
            recording = true;
        } else if (ended && clock.phase.kind == Phase::Recording) {
            clock.phase = Phase{Phase::Stopping, {}};
        }
    }
    if (recording && on_recording) on_recording();
}

}  // namespace orvo::capture::session
