#pragma once
// One interactive recording: a thread named "orvo-capture" waits out the countdown, records a
// take per start and resume (every pause ends one), and at the end publishes all takes as the
// destination project. The front ends poll the handle for the phase, the countdown and the
// elapsed time, ask for pause, resume and stop, and collect the result once the thread ends.

#include "orvo_capture/devices.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_capture/join.hpp"
#include "orvo_capture/live_zoom.hpp"
#include "orvo_capture/self_view.hpp"
#include "orvo_capture/session_control.hpp"
#include "orvo_capture/take.hpp"
#include "orvo_capture/target.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvo::capture::session {

// A finished recording: the destination and the warnings of all takes, in take order.
struct Published {
    std::filesystem::path destination;
    std::vector<std::string> notes;
};

// None: stopped during the countdown, nothing was recorded.
using SessionResult = std::expected<std::optional<Published>, Error>;

// How one take is recorded (record_with_preview unless a test says otherwise).
using TakeRecorder = std::function<std::expected<Recording, Error>(
    const std::filesystem::path& take_folder, std::optional<TimeLeft> time_left, const CaptureTarget& target,
    const Devices& options, const std::atomic<bool>& cancel, std::shared_ptr<Control> control,
    self_view::PreviewFeed* self_view, std::optional<live_zoom::LiveZoom> live_zoom)>;

// What tests change: the take recorder and the join helper's limits.
struct SessionParts {
    TakeRecorder record;
    camera::JoinLimits join_limits;
};

// The whole seconds left in a countdown, rounded up and at least 1.
std::int64_t countdown_seconds_left(Instant deadline, Instant now);
// "mm:ss" of whole seconds, minutes not wrapped at 60.
std::string elapsed_text(std::chrono::nanoseconds elapsed);

class Session {
public:
    // Refuses an existing destination and one without a parent folder, then starts the
    // thread. The self-view feed, when given, must outlive the session.
    static std::expected<Session, Error> start_interactive(const std::filesystem::path& destination,
                                                           CaptureTarget target, Devices devices,
                                                           std::optional<std::chrono::nanoseconds> limit,
                                                           std::chrono::nanoseconds countdown,
                                                           self_view::PreviewFeed* preview,
                                                           std::optional<live_zoom::LiveZoom> live_zoom,
                                                           SessionParts parts = {});

    // start_interactive without a self-view feed and without live zoom: the start of a
    // front end that drives the session from requests rather than frames.
    static std::expected<Session, Error> start(const std::filesystem::path& destination, CaptureTarget target,
                                               Devices devices, std::optional<std::chrono::nanoseconds> limit,
                                               std::chrono::nanoseconds countdown, SessionParts parts = {});
    // Waits for the thread to end and gives its result, consuming the session; a session whose
    // result was already taken gives "recording result already collected".
    static SessionResult finish(Session session);

    Session(Session&&) noexcept;
    Session& operator=(Session&&) = delete;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // A running session is stopped and waited for; its result is dropped.
    ~Session();

    Phase phase() const;
    std::optional<std::int64_t> countdown_seconds() const { return countdown_seconds_at(std::chrono::steady_clock::now()); }
    std::optional<std::int64_t> countdown_seconds_at(Instant now) const;
    std::string elapsed() const { return elapsed_at(std::chrono::steady_clock::now()); }
    std::string elapsed_at(Instant now) const;
    bool pause_available(bool resume) const;
    bool stopping() const;
    // Recording asks for a pause; Paused resumes; nothing otherwise.
    void pause_resume();
    void stop();
    bool is_finished() const;
    // The result once the thread has ended; none while it runs or once taken.
    std::optional<SessionResult> try_finish();

    const std::shared_ptr<Control>& control() const { return control_; }

private:
    struct Outcome;
    Session(std::shared_ptr<Control> control, std::shared_ptr<Outcome> outcome, std::thread thread);

    std::shared_ptr<Control> control_;
    std::shared_ptr<Outcome> outcome_;
    std::optional<std::thread> thread_;
};

}  // namespace orvo::capture::session
