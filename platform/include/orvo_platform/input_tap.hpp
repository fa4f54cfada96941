#pragma once
// The input tap on X11: XInput 2.2 raw pointer and key events of the whole
// session, selected on the root window by a connection of the calling thread
// and read through that thread's run loop. Raw events carry no position, so
// each one is completed by a pointer query (position, modifier state and the
// top-level client under the pointer); motions read together share one query.
// Absolute motion injected through XTEST brings no raw motion, so every turn
// of the run loop also queries the pointer and reports a changed position as
// a move.
//
// Keys are reported by position in the desktop's own virtual key codes (A 0,
// S 1, ..., Return 36, Space 49, Delete 51, Tab 48, Escape 53, arrows 123 to
// 126, forward delete 117) and modifier flags; Command is Ctrl, Option is Alt
// and Control is Super.

#include "orvo_platform/run_loop.hpp"
#include "orvo_platform/x11.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvo::platform::input {

// Modifier flags, either side.
inline constexpr std::uint64_t kShiftFlag = 0x20000;
inline constexpr std::uint64_t kControlFlag = 0x40000;   // Super
inline constexpr std::uint64_t kOptionFlag = 0x80000;    // Alt
inline constexpr std::uint64_t kCommandFlag = 0x100000;  // Ctrl
// Set while the right-hand key is down.
inline constexpr std::uint64_t kRightShiftFlag = 0x04;
inline constexpr std::uint64_t kRightCommandFlag = 0x10;
inline constexpr std::uint64_t kRightOptionFlag = 0x40;
inline constexpr std::uint64_t kRightControlFlag = 0x2000;

enum class InputKind : std::uint8_t {
    move,           // the pointer moved (or dragged)
    left_down,      // button 1
    right_down,     // button 3
    other_down,     // buttons 2, 8 and up
    scroll,         // buttons 4 to 7
    key_down,       // a key that is not a modifier
    flags_changed,  // a modifier key went down or up
};

// Where the pointer is.
struct PointerState {
    double x = 0, y = 0;     // root coordinates
    std::uint64_t flags = 0;  // modifier flags
    std::uint32_t window = 0;  // the top-level client under the pointer (a frame's client); 0 for none
    bool off_screen = false;   // a Wayland stream's cursor is hidden: the pointer is over none of its screen
};

struct InputEvent {
    InputKind kind = InputKind::move;
    PointerState pointer;
    std::optional<std::uint16_t> key;  // key events: the virtual key code, none for keys without one
};

// The virtual key code of an X key code (evdev code + 8); none for keys without one.
std::optional<std::uint16_t> virtual_key(std::uint32_t x_key_code);

class InputTap {
public:
    using Handler = std::function<void(const InputEvent&)>;
    // The connection failed: no event follows.
    using Failure = std::function<void()>;

    struct Options {
        // Select key presses and releases too; the modifier flags then follow
        // the key events in order instead of the state at each query.
        bool keys = false;
    };

    // Fails when the display cannot be opened or raw events of XInput 2.2
    // cannot be selected (input monitoring is not granted).
    static std::expected<InputTap, x11::X11Error> create(RunLoop& loop, Options options, Handler handler,
                                                         Failure failure, const std::string* display = nullptr);
    InputTap(InputTap&&) noexcept;
    InputTap& operator=(InputTap&&) noexcept;
    ~InputTap();

    // The pointer now; none when the query fails.
    std::optional<PointerState> pointer();
    // The process owning the active window (_NET_ACTIVE_WINDOW); none when unknown.
    std::optional<std::int32_t> active_process();

    struct State;

private:
    explicit InputTap(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orvo::platform::input
