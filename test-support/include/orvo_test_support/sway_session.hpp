#pragma once
// A headless wlroots session of its own for the Wayland capture tests: sway with one (or more)
// 1920x1080 output drawn in software (pixman), the desktop portal with its wlroots backend,
// PipeWire and WirePlumber, on a private session bus, as the unprivileged session user (sway
// refuses to run as root). It shares the shape of GnomeSession (wayland_fixture.hpp).
//
// The portal's wlroots backend is Debian's xdg-desktop-portal-wlr 0.7 built in the build
// folder with one change (test-support/wayland/xdpw/): unchanged it refuses every cast of a
// compositor without a GPU. It offers monitors only and the pointer in the picture (no
// pointer metadata), and asks nothing: there is no dialog. A virtual pointer of ours gives
// the seat a pointer device, so sway draws the cursor; `swaymsg seat seat0 cursor ...`
// moves and clicks it.

#include "orvo_test_support/wayland_fixture.hpp"

namespace orvo::test_support {

class SwaySession : public WaylandSession {
public:
    // Why the session cannot start on this machine or build (a missing program, the patched
    // portal backend not built), or nothing: a test skips with that text.
    static std::optional<std::string> unavailable();
    // Starts the session; an error names the daemon that did not come up and its log.
    static std::expected<SwaySession, std::string> start(Options options);
    static std::expected<SwaySession, std::string> start() { return start(Options{}); }

    SwaySession(SwaySession&&) noexcept = default;
    SwaySession& operator=(SwaySession&&) noexcept = default;
    ~SwaySession() override = default;

    // The pointer through sway's seat commands, in output pixels.
    std::expected<void, std::string> move_pointer(double x, double y) override;
    std::expected<void, std::string> click(double x, double y) override;

    // Runs `swaymsg` with `args` as the session's user; its error names the command and what it said.
    std::expected<std::string, std::string> swaymsg(std::vector<std::string> args) const;

private:
    SwaySession() = default;
    std::expected<void, std::string> join_xwayland();
};

}  // namespace orvo::test_support
