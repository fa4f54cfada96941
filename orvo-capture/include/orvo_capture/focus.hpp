#pragma once
// The client of the typing-focus helper orvo-focus. During a take, `Focus` hands the
// helper a probe line whenever the input tap sees typing, and the helper answers with the
// text insertion point as a fraction of the capture rectangle; the answers become the
// take's typing events. `WindowFocus` asks the same helper to bring a chosen window to the
// front before it is recorded.

#include "orvo_capture/error.hpp"
#include "orvo_capture/geometry.hpp"
#include "orvo_capture/pointer_tap.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_time/tick.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvo::capture::focus {

// More answers than this fail the typing track.
inline constexpr std::size_t kMaxPositions = 256'000;
// How often finish() looks whether the helper has ended.
inline constexpr std::chrono::milliseconds kFinishPoll{10};

struct Probe {
    Tick at;                    // the take's tick of the key press
    std::int64_t host_ns = 0;   // host time of the key press
    std::int32_t process = 0;   // the process the key went to, 0 when unknown
    pointer::Rect capture;      // global display points
    friend bool operator==(const Probe&, const Probe&) = default;
};

// "tick host process x y width height\n": integers in decimal, the four floats as the
// shortest text that reads back the same, without exponent and without a fraction when whole.
std::string probe_line(const Probe& probe);

// One answer line "tick x y" (any white space between) as a typing event.
std::expected<core::Event, Error> position_event(std::string_view line);
// The tick of an answer line "tick pointer": typing whose place on the screen the desktop
// does not tell; none for any other line.
std::optional<Tick> pointer_answer(std::string_view line);
// The ticks of a journal of "tick pointer" answers, one a line, up to the first line that is
// not one (the last, when a kill cut it short).
std::vector<Tick> pointer_answers(std::string_view journal);
// Typing events at the pointer's place at each tick: the place of the last pointer event at
// or before it; a tick before the first has none.
std::vector<core::Event> typing_at_pointer(const std::vector<core::Event>& pointer, const std::vector<Tick>& ticks);

namespace detail {
struct ProbeSlot;
struct ReaderResult;
}  // namespace detail

class Focus final : public pointer::TypingProbes {
public:
    // Starts "orvo-focus {window or 0} {own process or 0}" with piped input and output,
    // its writer thread (probes to the helper's input) and its reader thread (answers to
    // typing events). With a journal path, every typing event is also appended to that file
    // as a telemetry line as it comes, and with a pointer journal every "tick pointer" answer
    // to that one (a take's record for its recovery).
    static std::expected<Focus, Error> start(std::optional<std::uint32_t> window, bool exclude_own_process,
                                             const std::filesystem::path& journal = {},
                                             const std::filesystem::path& pointer_journal = {});

    Focus(Focus&&) noexcept;
    Focus& operator=(Focus&&) noexcept;
    Focus(const Focus&) = delete;
    Focus& operator=(const Focus&) = delete;
    // Releasing: the probes end, the helper is killed and waited for; errors are ignored.
    ~Focus() override;

    // Never waits: while a probe still waits to be written, this one is dropped. Probes
    // after finish, or after the helper died, are lost.
    void probe(Tick at, std::int64_t host_time_ns, std::int32_t process, pointer::Rect capture) override;

    // Ends the probes and waits for the helper to drain its input and exit (failing after
    // 2 s); the typing events in the order they came. A helper that a signal ended gives the
    // events it answered until then (see `cut_short`).
    std::expected<std::vector<core::Event>, Error> finish();
    // The helper was ended by a signal before its input ended: its typing stops there.
    bool cut_short() const { return cut_short_; }
    // After finish: the ticks of the typing the helper could not place, for the pointer's place.
    const std::vector<Tick>& typed_at_pointer() const;

    // The helper's process id, while it has not been waited for.
    std::optional<pid_t> helper_pid() const;

private:
    Focus() = default;
    void close_probes();
    void release();

    std::shared_ptr<detail::ProbeSlot> probes_;  // none once closed
    std::optional<platform::Child> helper_;
    std::thread reader_;
    std::shared_ptr<detail::ReaderResult> result_;
    bool cut_short_ = false;
};

class WindowFocus {
public:
    // Starts "orvo-focus --prepare-window {window} {owner}" with empty input.
    static std::expected<WindowFocus, Error> prepare(std::uint32_t window, std::int32_t owner);

    WindowFocus(WindowFocus&&) noexcept = default;
    WindowFocus& operator=(WindowFocus&&) noexcept = default;
    WindowFocus(const WindowFocus&) = delete;
    WindowFocus& operator=(const WindowFocus&) = delete;
    // A helper that has not ended is killed and waited for.
    ~WindowFocus() = default;

    // Never waits. None while the helper runs (for less than 2 whole seconds since it
    // started); the owner's process id when it brought the window to the front.
    std::expected<std::optional<std::int32_t>, Error> poll();
    // The same as of `now` (the clock the start was taken on).
    std::expected<std::optional<std::int32_t>, Error> poll_at(std::chrono::steady_clock::time_point now);

    std::chrono::steady_clock::time_point started() const { return started_; }

private:
    WindowFocus(platform::Child helper, std::chrono::steady_clock::time_point started, std::int32_t owner)
        : helper_(std::move(helper)), started_(started), owner_(owner) {}

    platform::Child helper_;
    std::chrono::steady_clock::time_point started_;
    std::int32_t owner_ = 0;
};

}  // namespace orvo::capture::focus
