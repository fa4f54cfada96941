#pragma once
// The accessibility bus through AT-SPI 2: whether it answers, the focused
// element of an application (followed from focus events, else looked up in
// its active window) and what the insertion point needs of it, and an
// application's windows. Positions are the toolkit's screen coordinates
// (root pixels).

#include "placement.hpp"
#include "prepare_window.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;

namespace orvo::focus_helper {

// A counted reference to an accessible object.
struct AccessibleRelease {
    void operator()(AtspiAccessible* a) const;
};
using AccessibleRef = std::unique_ptr<AtspiAccessible, AccessibleRelease>;

// The focused element of an application: its facts and the frame of the
// window that holds it.
struct FocusedElement {
    ElementFacts facts;
    std::optional<Rect> window_frame;
};

// How long the accessibility bus may take to be found (see `Accessibility::connect_or_exit`).
inline constexpr std::chrono::milliseconds kBusLookupLimit{1500};

class Accessibility {
public:
    // Connects to the accessibility bus with every call limited to `timeout_ms`;
    // none when the bus does not answer (the program is not trusted).
    static std::unique_ptr<Accessibility> connect(int timeout_ms);
    // The same, for a program whose answer is its exit status: the library's first look for its
    // bus (asking the session bus for it) waits as long as the session bus lets it, 25 s where
    // that bus never answers, so no answer within `kBusLookupLimit` is no accessibility bus and
    // the program ends there with `silent_exit`.
    static std::unique_ptr<Accessibility> connect_or_exit(int timeout_ms, int silent_exit);
    ~Accessibility();

    // Follows the focus events of every application from now on; they are
    // taken in by `take_events`.
    void follow_focus();
    // Handles the events that have arrived.
    void take_events();

    // The focused element of the application of process `pid`.
    std::optional<FocusedElement> focused_element(std::int32_t pid);
    // The process of the application whose window the bus reports active (a
    // Wayland desktop names no active window to other programs); none when no
    // window is active.
    std::optional<std::int32_t> active_application();
    // The windows of the application of process `pid`; none when it cannot be read.
    std::optional<std::vector<AccessibleWindow>> windows(std::int32_t pid);

private:
    Accessibility() = default;
    AccessibleRef application(std::int32_t pid);
    AccessibleRef last_focused(std::int32_t pid);
    static void on_focus(AtspiEvent* event, void* self);

    AtspiEventListener* listener_ = nullptr;
    std::map<std::int32_t, AccessibleRef> focused_;  // the last element of each process that took the focus
};

}  // namespace orvo::focus_helper
