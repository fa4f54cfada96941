#pragma once
// Test fixtures for the Wayland capture backend: a headless desktop session of its own
// in a fresh folder, on a private D-Bus session bus. A desktop session is never root's
// (sway refuses to run as root, and the portal answers only peers of its own user): every
// daemon runs as the unprivileged uid `kSessionUid`, and so must every program that talks
// to the session (`as_session_user`). Each daemon is started through the platform's spawn
// and stopped by its process id, newest first. GNOME's session is here; wlroots' (sway) is
// in sway_session.hpp.

#include "orvo_platform/process.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::test_support {

// A program of the session's user started by the fixture, its standard output and error
// going to one file.
struct SessionProgram {
    platform::Child child;
    std::filesystem::path log;
    // What it printed so far.
    std::string text() const;
    // Waits until its output holds `what`; false after `limit`, or once it ended without it.
    bool wait_for(const std::string& what, std::chrono::milliseconds limit);
    // Waits for its end; none after `limit`.
    std::optional<platform::ExitStatus> wait_end(std::chrono::milliseconds limit);
};

// What the Wayland sessions share: a fresh folder with the session's runtime folder and
// home, a private D-Bus session bus, PipeWire with WirePlumber (and its PulseAudio server
// when asked), every process started as the session's user and stopped by its process id,
// newest first, when the session ends.
class WaylandSession {
public:
    static constexpr std::uint32_t kSessionUid = 65534;  // nobody
    static constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

    struct Options {
        // PipeWire's PulseAudio server on the session's runtime folder.
        bool pulse = false;
        // The compositor's Xwayland, for X11 programs of the session: its DISPLAY (and with
        // mutter its XAUTHORITY) join the session's environment.
        bool xwayland = false;
        // GNOME Shell in place of plain mutter (the GNOME session only): the desktop's
        // screen-share dialog then lists the session's windows as well as its monitor.
        bool gnome_shell = false;
        // The virtual monitor's size (the GNOME session only: the wlroots session's output
        // is always kWidth x kHeight, and it refuses to start with another).
        std::uint32_t width = kWidth, height = kHeight;
        // How many monitors of that size, side by side from the left; with GNOME the first
        // is the primary one, where the pointer moves.
        std::uint32_t monitors = 1;
        // The monitor the wlroots session's portal casts (it asks nothing), from 1 (the
        // wlroots session only).
        std::uint32_t cast_monitor = 1;
    };

    WaylandSession(WaylandSession&&) noexcept = default;
    WaylandSession& operator=(WaylandSession&&) noexcept = default;
    // Stops every process it started, newest first, and removes its folder.
    virtual ~WaylandSession();

    // The environment of a program of the session ("NAME=value").
    const std::vector<std::string>& environment() const { return environment_; }
    // The request run as the session's user, in the session's environment plus the
    // request's own entries (nothing else of this process's environment).
    platform::SpawnRequest as_session_user(platform::SpawnRequest request) const;
    // Runs a program as the session's user and collects what it printed.
    std::expected<platform::Finished, std::error_code> run(const std::filesystem::path& program,
                                                           std::vector<std::string> args,
                                                           std::vector<std::string> env = {}) const;

    // Starts a program as the session's user; its output goes to `name`.log in its own folder.
    std::expected<SessionProgram, std::string> launch(const std::filesystem::path& program, std::vector<std::string> args,
                                                      const std::string& name, std::vector<std::string> env = {}) const;

    // A folder the session's user may write, made fresh under the session's folder.
    std::filesystem::path user_folder(const std::string& name) const;
    // The session's home (settings and the portal's permission store live under it).
    std::filesystem::path home() const { return folder_ / "home"; }
    // The log of one daemon ("pipewire", "xdg-desktop-portal", ...), for failure messages.
    std::string log(const std::string& daemon) const;

    // A property of the portal's ScreenCast interface as the session's user reads it
    // (gdbus's text, "(<uint32 1>,)"); the error says what gdbus said.
    std::expected<std::string, std::string> screencast_property(const std::string& name) const;

    // The pointer, moved and clicked through the compositor, in monitor pixels.
    virtual std::expected<void, std::string> move_pointer(double x, double y) = 0;
    virtual std::expected<void, std::string> click(double x, double y) = 0;

    // The process ids of what it started and has not stopped, in start order.
    virtual std::vector<pid_t> pids() const;
    // The daemons' names ("sway", "xdg-desktop-portal-wlr", ...) with their process ids, in start order.
    std::vector<std::pair<std::string, pid_t>> named_pids() const;

    // A Wayland terminal window (foot) that shows `text` and stays open until the session ends.
    std::expected<void, std::string> open_text_window(const std::string& title, const std::string& text);

protected:
    WaylandSession() = default;
    // Checks the programs every session needs and `programs`, makes the folder
    // (`orvo-NAME-XXXXXX` in the temporary folder) and the environment (the common entries
    // and `desktop`'s), and starts the bus, PipeWire and WirePlumber.
    std::expected<void, std::string> start_bus_and_pipewire(const std::string& name, std::vector<std::string> programs,
                                                            std::vector<std::string> desktop, Options options);
    // Waits until the portal's ScreenCast interface answers with `source_types`; the error
    // holds the logs of the portal and of `backend`.
    std::expected<void, std::string> wait_for_portal(std::uint32_t source_types, const std::string& backend) const;
    std::expected<void, std::string> spawn_daemon(const std::string& name, const std::filesystem::path& program,
                                                  std::vector<std::string> args, std::vector<std::string> env = {});
    std::expected<void, std::string> wait_for_path(const std::string& daemon, const std::filesystem::path& path) const;
    // Waits until `name` has an owner on the session bus; the error holds `daemon`'s log.
    std::expected<void, std::string> wait_for_name(const std::string& daemon, const std::string& name) const;
    // Keeps a started program with the daemons, stopped with them.
    void adopt(const std::string& name, platform::Child child) { daemons_.push_back({name, std::move(child)}); }
    // Sets an entry of the session's environment.
    void set_environment(const std::string& name, const std::string& value);
    std::filesystem::path folder() const { return folder_; }
    std::filesystem::path runtime() const { return folder_ / "run"; }
    // Where a program is installed (PATH, then the system folders of daemons).
    static std::expected<std::filesystem::path, std::string> program(const std::string& name);
    // A file or folder made over to the session's user.
    static bool own(const std::filesystem::path& path, unsigned mode);

private:
    struct Daemon {
        std::string name;
        platform::Child child;
    };
    std::filesystem::path folder_;
    std::vector<std::string> environment_;
    std::vector<Daemon> daemons_;  // in start order
};

// A headless GNOME session of its own: mutter (or GNOME Shell, which is mutter with the
// desktop's shell on top) with one virtual monitor (or several) and the desktop portal with
// its GNOME backend. The pointer is mutter's own virtual pointer (its RemoteDesktop
// interface), which also clicks through the desktop's screen-share dialog.
class GnomeSession : public WaylandSession {
public:
    // Starts the session; an error names the daemon that did not come up and its log.
    static std::expected<GnomeSession, std::string> start(Options options);
    static std::expected<GnomeSession, std::string> start() { return start(Options{}); }

    GnomeSession(GnomeSession&&) noexcept = default;
    GnomeSession& operator=(GnomeSession&&) noexcept = default;
    ~GnomeSession() override;

    // The pointer through mutter's virtual pointer, in monitor pixels.
    std::expected<void, std::string> move_pointer(double x, double y) override;
    std::expected<void, std::string> click(double x, double y) override;
    // A key pressed and released through mutter's virtual keyboard (an evdev key code). The
    // headless seat has no keyboard until the first: only then do windows get the focus.
    std::expected<void, std::string> tap_key(std::uint32_t evdev_code);

    // The desktop's screen-share dialog: waits for it to open (at most `limit`), then picks
    // the first entry of its list (the monitor, or with GNOME Shell and a window asked for,
    // the first window) and presses Share, or presses Cancel.
    std::expected<void, std::string> share_in_dialog(std::chrono::milliseconds limit);
    std::expected<void, std::string> cancel_dialog(std::chrono::milliseconds limit);
    // How many screen-share dialogs the desktop has opened so far.
    std::size_t dialogs_opened() const;
    // The virtual monitor's size, in pixels.
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    std::vector<pid_t> pids() const override;

private:
    GnomeSession() = default;
    std::expected<void, std::string> join_xwayland(const std::string& compositor);
    std::expected<void, std::string> pointer_command(const std::string& line);
    std::expected<void, std::string> wait_for_dialog(std::size_t before, std::chrono::milliseconds limit) const;
    // A click at (dx, dy) from the middle of the desktop's work area.
    std::expected<void, std::string> click_in_dialog(double dx, double dy);

    // mutter's virtual pointer: a helper reading commands on a pipe, answering on another.
    std::optional<platform::Child> pointer_;
    int pointer_in_ = -1, pointer_out_ = -1;
    std::size_t dialogs_seen_ = 0;
    std::uint32_t width_ = kWidth, height_ = kHeight;
    // How far below its place on plain mutter the dialog opens (GNOME Shell's top bar).
    double dialog_shift_ = 0;
};

// The frame number that orvo-wayland-scene shows in each frame of a movie (rows of
// 16-pixel cells along the top from x = 0, bit 0 first, white for 1), read through
// ffmpeg; -1 for a frame whose cells are neither white nor black.
std::vector<long> scene_frame_numbers(const std::filesystem::path& movie, int width, int cells = 16);
// The same of a movie scaled from the scene's `source_width` pixels (a take's quality): each
// frame brought back to that width first.
std::vector<long> scaled_scene_frame_numbers(const std::filesystem::path& movie, int source_width, int cells = 16);

// The pictures orvo-wayland-scene committed, from its "draw FRAME NS" lines: each frame number
// with the host time (CLOCK_MONOTONIC nanoseconds) it logged just after the commit.
std::map<long, std::int64_t> scene_draws(const std::string& log);

}  // namespace orvo::test_support
