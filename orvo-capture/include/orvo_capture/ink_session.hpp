#pragma once
// Live ink of one take: the drawing overlay orvo-ink over the captured area.
// Opening starts the helper and waits for its overlay's window id; the take
// starts its stroke log with "start" and closes the helper's input when it
// stops; finishing waits for the helper, reads the log back and turns its
// strokes (in host-clock nanoseconds) into the take's ink strokes. The log
// file is gone once the session is.

#include "orvo_capture/error.hpp"
#include "orvo_capture/gesture_keys.hpp"
#include "orvo_capture/pump.hpp"
#include "orvo_capture/snapshot.hpp"
#include "orvo_capture/target.hpp"
#include "orvo_core/ink.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_time/tick.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::capture::ink {

inline constexpr std::string_view kLogName = "ink-capture.jsonl";
inline constexpr std::uint64_t kLogLimit = 16 * 1024 * 1024;

// How long the helper may take; tests shorten them.
struct InkLimits {
    std::chrono::milliseconds panel{6000};   // from the start to the overlay's window id
    std::chrono::seconds finish_seconds{3};  // whole seconds after the closed input, past which it has not finished
};

// The decimal text of a frame coordinate: the shortest that reads back as the
// same value, without exponent, without a fraction when whole ("1440", "875.5").
std::string frame_argument(double value);

// The first line of the helper: the window id, surrounding white space
// allowed, an optional "+"; the number parser's words when it is not one.
std::expected<std::uint32_t, std::string> parse_window_line(std::string_view line);

struct Finished {
    std::vector<core::InkStroke> strokes;  // in take time, in the log's order
    std::optional<Text> notice;            // the drawing limit was reached, or the panel was killed
};

class InkSession {
public:
    // Starts the overlay over `frame` (global points), following `window` when given.
    static std::expected<InkSession, Error> open(const std::filesystem::path& take_folder, const Rect& frame,
                                                 std::optional<std::uint32_t> window,
                                                 core::InkDisappearance disappearance,
                                                 const gesture_keys::GestureKeys& keys, InkLimits limits = {});

    InkSession(InkSession&& other) noexcept;
    InkSession& operator=(InkSession&& other) noexcept;
    InkSession(const InkSession&) = delete;
    InkSession& operator=(const InkSession&) = delete;
    // Kills and reaps the helper and deletes the log, ignoring their errors.
    ~InkSession();

    // The overlay window, never 0, and the helper's process, for the capture's exclusions.
    std::uint32_t window() const { return window_; }
    DrawingOverlay overlay() const { return {child_ ? child_->pid() : 0, window_}; }
    const std::filesystem::path& log_path() const { return log_; }

    // "start": strokes from now on are logged; "closed drawing panel" once the input is closed.
    std::expected<void, Error> start_logging();
    // Ends the helper's logging; nothing when the input is closed already.
    void close_input();
    bool input_open() const { return input_.valid(); }

    // Closes the input, waits for the helper and reads its log back; `start_ns`
    // is the host time of the take's first screen sample. The session is gone
    // afterwards, whatever the outcome.
    static std::expected<Finished, Error> finish(InkSession session, std::int64_t start_ns, Tick duration);

private:
    InkSession() = default;
    void drop();
    std::expected<Finished, Error> read_back(std::int64_t start_ns, Tick duration);

    std::filesystem::path log_;
    std::optional<platform::Child> child_;
    core::UniqueFd input_;
    core::UniqueFd errors_;
    std::uint32_t window_ = 0;
    core::InkDisappearance disappearance_ = core::InkDisappearance::fade;
    InkLimits limits_;
};

// The session as a companion of the take pump: "start" when the take starts,
// the closed input when it ends.
class InkCompanion final : public TakeCompanion {
public:
    explicit InkCompanion(InkSession& session) : session_(session) {}
    std::expected<void, Error> begin(std::int64_t, std::optional<std::int64_t>) override { return session_.start_logging(); }
    std::expected<void, Error> end(std::int64_t) override {
        session_.close_input();
        return {};
    }

private:
    InkSession& session_;
};

// A log of host-clock strokes as the take's strokes: times from `start_ns` on,
// clamped to the take; points at or after their stroke's end left out,
// strokes left empty dropped; then released at their end.
std::expected<std::vector<core::InkStroke>, Error> strokes_from_log(std::string_view text, std::int64_t start_ns,
                                                                   Tick duration, core::InkDisappearance disappearance);

// On a Wayland desktop the drawing overlay needs the compositor's layer shell and,
// for the draw key, the right to read the input devices: the take's note where one
// is missing (GNOME has no layer shell), none where drawing can run.
std::optional<Text> live_ink_unavailable();

}  // namespace orvo::capture::ink
