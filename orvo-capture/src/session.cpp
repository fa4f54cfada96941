#include "orvo_capture/session.hpp"

#include "orvo_capture/interrupted.hpp"
#include "orvo_capture/take.hpp"
#include "orvo_capture/takes.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_platform/thread_name.hpp"
#include "texts.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace orvo::capture::session {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

namespace {

constexpr std::string_view kThreadName = "orvo-capture";

std::optional<TimeLeft> time_left(std::optional<nanoseconds> limit, nanoseconds recorded) {
    if (!limit) return std::nullopt;
    const std::int64_t left = std::max<std::int64_t>((*limit - recorded).count(), 0);
    return TimeLeft{static_cast<std::uint64_t>(left / 1'000'000'000), static_cast<std::uint32_t>(left % 1'000'000'000)};
}

// Rounded to the nearest nanosecond: a take cut at its limit keeps the limit's length to within
// the tick rounding of its two ends, and a cut-off conversion would leave it a nanosecond short
// of the limit, so that a pause there paused instead of stopping.
nanoseconds ticks_as_duration(Tick t) {
    return std::chrono::round<nanoseconds>(std::chrono::duration<double>(t.to_seconds()));
}

// Everything the session thread keeps for its life.
struct Inputs {
    fs::path destination, parent;
    CaptureTarget target;
    Devices devices;
    std::optional<nanoseconds> limit;
    self_view::PreviewFeed* preview;
    std::optional<live_zoom::LiveZoom> live_zoom;
    SessionParts parts;
};

// The countdown; false when it was stopped.
bool wait_countdown(Control& control) {
    std::unique_lock lock(control.mutex);
    while (control.clock.phase.kind == Phase::Countdown) {
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = control.clock.phase.deadline;
        if (now >= deadline) {
            control.clock.phase = Phase{Phase::Starting, {}};
            break;
        }
        control.wake.wait_until(lock, deadline);
    }
    return control.clock.phase.kind == Phase::Starting;
}

SessionResult run_session(Inputs in, std::shared_ptr<Control> control) {
    if (!wait_countdown(*control)) return std::nullopt;

    // Held while the session lives: a takes folder whose lock is free belongs to a session that
    // ended without publishing, and is recovered. A recovery that finds the folder before its
    // lock is taken, still empty, removes it; then a new one is made.
    fs::path takes_folder;
    core::UniqueFd takes_lock;
    int why = 0;
    for (int attempt = 0; attempt < 4 && !takes_lock.valid(); ++attempt) {
        takes_folder.clear();
        std::string pattern = (in.parent / (std::string(kTakesPrefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            why = errno;
            break;
        }
        takes_folder = pattern;
        core::UniqueFd fd(::open(takes_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) {
            if (errno == ENOENT) continue;  // already removed as empty
            why = errno;
            break;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) continue;  // being removed as empty
            why = errno;
            break;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            why = errno;
            break;
        }
        if (st.st_nlink == 0) continue;  // removed before it was locked
        auto noted = interrupted::write_session_record(takes_folder, in.destination);
        if (!noted) {
            std::error_code ignored;
            fs::remove_all(takes_folder, ignored);
            return std::unexpected(std::move(noted.error()).with_context(
                fmt::format(fmt::runtime(texts::cannot_save_to.get()), in.parent.string())));
        }
        takes_lock = std::move(fd);
    }
    if (!takes_lock.valid()) {
        std::error_code ignored;
        if (!takes_folder.empty() && why != 0) fs::remove_all(takes_folder, ignored);
        return std::unexpected(io_error(why != 0 ? why : EAGAIN)
                                   .with_context(fmt::format(fmt::runtime(texts::cannot_save_to.get()), in.parent.string())));
    }

    std::vector<fs::path> takes;
    std::vector<std::size_t> live_zoom_takes;
    std::vector<std::string> notes;
    auto fail = [&](Error error) -> SessionResult {
        if (takes.empty()) {
            std::error_code ignored;
            fs::remove_all(takes_folder, ignored);
            return std::unexpected(std::move(error));
        }
        return std::unexpected(std::move(error).with_context(
            fmt::format(fmt::runtime(texts::takes_kept.get()), takes_folder.string())));
    };

    for (std::size_t number = 1;; ++number) {
        std::optional<TimeLeft> left;
        {
            std::lock_guard lock(control->mutex);
            left = time_left(in.limit, control->clock.recorded);
        }
        const fs::path folder = takes_folder / fmt::format("Take-{:04}.orvoplenk", number);
        auto take = in.parts.record(folder, left, in.target, in.devices, control->interrupt, control, in.preview,
                                    in.live_zoom);

        std::unique_lock lock(control->mutex);
        Clock& clock = control->clock;
        if (!take) {
            if (clock.phase.kind == Phase::Stopping && !clock.take_start && !takes.empty()) break;
            lock.unlock();
            return fail(std::move(take.error()));
        }
        if (take->live_zoom) live_zoom_takes.push_back(takes.size());
        takes.push_back(folder);
        notes.insert(notes.end(), take->notes.begin(), take->notes.end());
        clock.recorded += ticks_as_duration(take->duration);
        clock.take_start.reset();

        if (clock.phase.kind != Phase::PauseRequested) {
            clock.phase = Phase{Phase::Stopping, {}};
            break;
        }
        if (in.limit && clock.recorded >= *in.limit) {
            clock.phase = Phase{Phase::Stopping, {}};
            break;
        }
        clock.phase = Phase{Phase::Paused, {}};
        control->wake.wait(lock, [&] { return clock.phase.kind != Phase::Paused; });
        if (clock.phase.kind == Phase::Stopping) break;
    }

    if (auto ok = takes::publish(takes, live_zoom_takes, takes_folder, in.destination, in.parts.join_limits); !ok)
        return fail(std::move(ok.error()));
    std::error_code ignored;
    fs::remove_all(takes_folder, ignored);
    return Published{in.destination, std::move(notes)};
}

}  // namespace

struct Session::Outcome {
    std::mutex mutex;
    std::optional<SessionResult> result;  // set once, when the thread ends
    bool taken = false;
};

std::int64_t countdown_seconds_left(Instant deadline, Instant now) {
    const std::int64_t left = deadline > now ? std::chrono::duration_cast<nanoseconds>(deadline - now).count() : 0;
    return std::max<std::int64_t>(1, (left + 999'999'999) / 1'000'000'000);
}

std::string elapsed_text(nanoseconds elapsed) {
    const std::int64_t seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

std::expected<Session, Error> Session::start_interactive(const fs::path& destination, CaptureTarget target,
                                                         Devices devices, std::optional<nanoseconds> limit,
                                                         nanoseconds countdown, self_view::PreviewFeed* preview,
                                                         std::optional<live_zoom::LiveZoom> live_zoom,
                                                         SessionParts parts) {
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(destination, ec));
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(io_error(ec));
    if (exists) return std::unexpected(Error(Fault::DestinationExists));
    const fs::path parent = destination.parent_path();
    if (parent.empty() || parent == destination) return std::unexpected(Error(Fault::MissingRecordingFolder));
    if (!parts.record) parts.record = record_with_preview;

    auto control = Control::create(countdown);
    auto outcome = std::make_shared<Outcome>();
    Inputs inputs{destination, parent, std::move(target), std::move(devices), limit, preview, std::move(live_zoom),
                  std::move(parts)};
    std::thread thread;
    try {
        thread = std::thread([inputs = std::move(inputs), control, outcome]() mutable {
            orvo::platform::set_current_thread_name(kThreadName);
            std::optional<SessionResult> result;
            try {
                result = run_session(std::move(inputs), control);
            } catch (...) {
                // Whatever escaped is dropped; try_finish reports the abnormal end.
            }
            std::lock_guard lock(outcome->mutex);
            outcome->result = result ? std::move(*result)
                                     : SessionResult(std::unexpected(Error(texts::recording_stopped_unexpectedly)));
        });
    } catch (const std::system_error& e) {
        return std::unexpected(io_error(e.code()));
    }
    return Session(std::move(control), std::move(outcome), std::move(thread));
}

std::expected<Session, Error> Session::start(const fs::path& destination, CaptureTarget target, Devices devices,
                                             std::optional<nanoseconds> limit, nanoseconds countdown,
                                             SessionParts parts) {
    return start_interactive(destination, std::move(target), std::move(devices), limit, countdown, nullptr,
                             std::nullopt, std::move(parts));
}

SessionResult Session::finish(Session session) {
    if (!session.thread_) return std::unexpected(Error(Fault::ResultCollected));
    std::thread thread = std::move(*session.thread_);
    session.thread_.reset();
    thread.join();
    std::lock_guard lock(session.outcome_->mutex);
    return std::move(*session.outcome_->result);
}

Session::Session(std::shared_ptr<Control> control, std::shared_ptr<Outcome> outcome, std::thread thread)
    : control_(std::move(control)), outcome_(std::move(outcome)), thread_(std::move(thread)) {}

Session::Session(Session&& other) noexcept
    : control_(std::move(other.control_)), outcome_(std::move(other.outcome_)), thread_(std::move(other.thread_)) {
    other.thread_.reset();
}

Session::~Session() {
    if (!thread_) return;
    stop();
    if (thread_->joinable()) thread_->join();
}

Phase Session::phase() const {
    std::lock_guard lock(control_->mutex);
    return control_->clock.phase;
}

std::optional<std::int64_t> Session::countdown_seconds_at(Instant now) const {
    std::lock_guard lock(control_->mutex);
    const Phase& p = control_->clock.phase;
    if (p.kind != Phase::Countdown) return std::nullopt;
    return countdown_seconds_left(p.deadline, now);
}

std::string Session::elapsed_at(Instant now) const {
    std::lock_guard lock(control_->mutex);
    nanoseconds total = control_->clock.recorded;
    if (control_->clock.take_start) total += std::chrono::duration_cast<nanoseconds>(now - *control_->clock.take_start);
    return elapsed_text(total);
}

bool Session::pause_available(bool resume) const {
    const Phase::Kind kind = phase().kind;
    return resume ? kind == Phase::Paused : kind == Phase::Recording;
}

bool Session::stopping() const { return phase().kind == Phase::Stopping; }

void Session::pause_resume() {
    std::lock_guard lock(control_->mutex);
    Phase& p = control_->clock.phase;
    if (p.kind == Phase::Recording) {
        p = Phase{Phase::PauseRequested, {}};
        control_->interrupt.store(true);
    } else if (p.kind == Phase::Paused) {
        p = Phase{Phase::Starting, {}};
        control_->interrupt.store(false);
        control_->wake.notify_all();
    }
}

void Session::stop() {
    std::lock_guard lock(control_->mutex);
    control_->clock.phase = Phase{Phase::Stopping, {}};
    control_->interrupt.store(true);
    control_->wake.notify_all();
}

bool Session::is_finished() const {
    if (!thread_) return true;
    std::lock_guard lock(outcome_->mutex);
    return outcome_->result.has_value();
}

std::optional<SessionResult> Session::try_finish() {
    if (!thread_) return std::nullopt;
    {
        std::lock_guard lock(outcome_->mutex);
        if (!outcome_->result) return std::nullopt;
    }
    thread_->join();
    thread_.reset();
    std::lock_guard lock(outcome_->mutex);
    return std::move(*outcome_->result);
}

}  // namespace orvo::capture::session
