#pragma once
// The pointer telemetry of a take: the take's capture runs inside an input
// tap on the session thread's run loop, and every pointer move, click,
// scroll, leave and ink-cursor change over the captured area becomes a
// telemetry event. The same tap sends typing probes to the typing-focus
// client and turns double taps of the presenter key into presenter marks.

#include "orvo_capture/devices.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_capture/geometry.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/input_tap.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <expected>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace orvo::capture::pointer {

// Where typing probes go (the typing-focus client). `probe` must not block.
class TypingProbes {
public:
    virtual ~TypingProbes() = default;
    // `process`: the process owning the active window, 0 when unknown.
    virtual void probe(Tick at, std::int64_t host_time_ns, std::int32_t process, Rect capture) = 0;
};

// Presses of one key, two of which within 0.07 to 0.4 s make a double tap.
struct DoubleTap {
    std::optional<Tick> last_press;
    bool down = false;  // the key was down at the previous update

    // True when this press completes a double tap; releases and held keys never do.
    bool update(bool pressed, Tick at);
};

inline constexpr std::size_t kMaxEvents = 699'050;

// What the tap looks at, fixed for a take.
struct TapSetup {
    std::optional<std::uint32_t> target_window;  // a window capture: the recorded window
    bool ink_active = false;                     // a live-ink session runs
    std::uint32_t ink_window = 0;                // its drawing panel
    TypingProbes* focus = nullptr;               // none: no typing probes
    std::FILE* journal = nullptr;                // none: each event is also appended and flushed here
};

struct PointerOutcome {
    std::vector<core::Event> events;
    std::optional<Text> notice;  // why the events are missing or incomplete
};

// The state of one take's tap, owned by the session thread.
class PointerTelemetry {
public:
    PointerTelemetry(Geometry& geometry, TapSetup setup, const Devices& options);

    // The pointer where the tap starts: a move (or ink cursor) at tick 0 when
    // inside, whether or not the first screen frame has arrived.
    void initial_sample(const platform::input::PointerState& pointer);
    // One event of the tap at host time `host_ns`; `active_process` is asked
    // only when a typing probe is sent.
    void handle(const platform::input::InputEvent& event, std::int64_t host_ns,
                const std::function<std::optional<std::int32_t>()>& active_process);
    // The tap failed: nothing more is recorded.
    void disable() { stopped = true; }

    // The events and, when recording stopped early, the notice saying so.
    PointerOutcome finish() &&;

    std::vector<core::Event> events;
    bool stopped = false;

private:
    struct Last {
        double x = 0, y = 0;
        bool drawing = false;
    };
    void record(const platform::input::PointerState& pointer, core::EventKind kind,
                std::optional<core::MouseButton> button, std::optional<Tick> at);
    void probe(const platform::input::InputEvent& event, std::int64_t host_ns,
               const std::function<std::optional<std::int32_t>()>& active_process);
    void modifiers(const platform::input::InputEvent& event, std::int64_t host_ns);
    void before_start(const platform::input::PointerState& pointer);
    std::optional<Tick> now(std::int64_t host_ns) const;

    Geometry& geometry_;
    TapSetup setup_;
    gesture_keys::GestureKey draw_key_;
    std::optional<gesture_keys::GestureKey> presenter_key_;
    std::optional<Last> last_;
    DoubleTap presenter_tap_;
    std::optional<Tick> last_probe_;
    bool sampled_at_start_ = false;
};

// The presenter key of the options: their presenter gesture key while the
// camera is recorded and presenter mode is on; none otherwise.
std::optional<gesture_keys::GestureKey> presenter_key(const Devices& options);

// The take's body; `inside_tap` is false when it runs without an input tap.
using TakeBody = std::function<std::expected<void, Error>(bool inside_tap)>;

// The take without an input tap where the pointer is still known apart (a
// screen stream's cursor): runs the body and gives what it recorded.
using Untapped = std::function<std::expected<PointerOutcome, Error>()>;

// Runs the take's body inside an input tap on the calling thread's run loop
// (the body turns it) and gives the events it recorded, or the body's error.
// With the system cursor requested the body runs without one: no events and
// the system-pointer notice. So it does when the tap cannot be made (input
// monitoring not granted), unless `untapped` is given, which then runs instead.
// A tap that has no pointer when it starts takes the latest move before the
// first screen frame as the sample at tick 0.
std::expected<PointerOutcome, Error> with_pointer(bool system_cursor, Geometry& geometry, const TapSetup& setup,
                                                  const Devices& options, const TakeBody& body,
                                                  const std::string* display = nullptr, const Untapped& untapped = {});

}  // namespace orvo::capture::pointer
