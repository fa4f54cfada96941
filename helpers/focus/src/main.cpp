// orvo-focus: the typing-focus probe, window preparation and the trust status.
//
//   orvo-focus WINDOW EXCLUDED_PID        probe: request lines in, answer lines out
//   orvo-focus --prepare-window WINDOW OWNER_PID
//   orvo-focus --status
//
// Trust is an answering accessibility bus. The probe exits 0 at the end of its
// input, 1 without the bus (before reading) and 2 for a malformed command line;
// window preparation and the status answer by exit status alone. Nothing is
// ever written to standard error.

#include "accessibility.hpp"
#include "arguments.hpp"
#include "desktop.hpp"
#include "probe_loop.hpp"
#include "prepare_window.hpp"

#include "orvo_helper_common/session_stop.hpp"
#include "orvo_platform/evdev_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace {

using namespace orvo::focus_helper;
namespace capture = orvo::capture;

// The accessibility library and the bus library may warn on standard error;
// the helper's only answers are its output and its exit status.
void silence_standard_error() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

int status() { return Accessibility::connect_or_exit(200, kExitNotTrusted) ? kExitDone : kExitNotTrusted; }

int prepare(const PrepareWindow& mode) {
    // A Wayland desktop lets no program raise another's window: the services cannot do it.
    if (orvo::platform::input::evdev_session()) return kExitAmbiguous;
    const auto desktop = Desktop::open();
    std::optional<capture::RootOrigin> origin;
    std::unique_ptr<Accessibility> accessibility;
    PrepareDesk desk;
    desk.window_list = [&]() -> std::optional<std::vector<ListedWindow>> {
        if (!desktop) return std::nullopt;
        auto listed = desktop->windows();
        if (!listed) return std::nullopt;
        origin = listed->origin;
        return std::move(listed->windows);
    };
    desk.trusted = [&] {
        accessibility = Accessibility::connect(200);
        return accessibility != nullptr;
    };
    desk.accessible_windows = [&](std::int32_t owner) -> std::optional<std::vector<AccessibleWindow>> {
        auto windows = accessibility->windows(owner);
        if (!windows) return std::nullopt;
        for (AccessibleWindow& w : *windows) {
            if (w.bounds) w.bounds = to_global(*w.bounds, origin.value_or(capture::RootOrigin{}));
        }
        return windows;
    };
    desk.frontmost_pid = [&] { return desktop ? desktop->frontmost_pid() : std::nullopt; };
    desk.parent_pid = static_cast<std::int32_t>(::getppid());
    desk.raise = [&](std::uint32_t window) { return desktop && desktop->raise(window); };
    return prepare_window(mode.window, mode.owner, desk);
}

}  // namespace

int main(int argc, char** argv) {
    orvo::helper_common::outlive_session_stop_while_owned();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto mode = parse_mode(args);
    if (!mode) return kExitBadArguments;
    silence_standard_error();
    if (const auto* p = std::get_if<PrepareWindow>(&*mode)) return prepare(*p);
    if (std::holds_alternative<Status>(*mode)) return status();
    return run_probe(std::get<Probe>(*mode));
}
