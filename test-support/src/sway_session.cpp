#include "orvo_test_support/sway_session.hpp"

#include <algorithm>
#include <fstream>
#include <thread>

namespace orvo::test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One output of the fixture's size, no bar, the cursor always drawn.
constexpr std::string_view kSwayConfig = R"(output HEADLESS-1 mode 1920x1080@60Hz position 0 0 bg #204060 solid_color
default_border normal
font pango:DejaVu Sans Mono 14
seat seat0 hide_cursor 0
focus_follows_mouse no
)";

// The portal's wlroots backend casts one output (`output_name=HEADLESS-N`), at most 30
// pictures a second, without asking which.
constexpr std::string_view kXdpwConfig = R"(max_fps=30
chooser_type=none
)";

// The name of the nth output sway's headless backend makes, from 1.
std::string output_name(std::uint32_t n) { return "HEADLESS-" + std::to_string(n); }

// The portal looks for its backends in a folder of its own, so that another desktop's
// backend installed on the machine cannot serve an interface in the wlroots session.
constexpr std::string_view kWlrPortal = R"([portal]
DBusName=org.freedesktop.impl.portal.desktop.wlr
Interfaces=org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.ScreenCast;
UseIn=sway;wlroots
)";

std::optional<fs::path> first_socket(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(suffix) && !name.ends_with(".lock") && e.is_socket(ec)) return e.path();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SwaySession::unavailable() {
    if (std::string_view(ORVO_XDPW_MISSING).size() != 0) return std::string(ORVO_XDPW_MISSING);
    std::error_code ec;
    if (!fs::exists(ORVO_XDPW_SHM, ec)) return std::string("the patched xdg-desktop-portal-wlr is not built (") + ORVO_XDPW_SHM + ")";
    if (std::string_view(ORVO_WLR_POINTER).empty())
        return std::string("the Wayland client library or protocols are missing, so the virtual pointer is not built");
    for (const char* name : {"sway", "swaymsg", "setpriv", "dbus-daemon", "pipewire", "wireplumber", "xdg-desktop-portal", "foot"})
        if (auto found = program(name); !found) return found.error();
    return std::nullopt;
}

std::expected<SwaySession, std::string> SwaySession::start(Options options) {
    if (auto missing = unavailable()) return std::unexpected(*missing);
    if (options.width != kWidth || options.height != kHeight)
        return std::unexpected("the wlroots session's output is always " + std::to_string(kWidth) + "x" + std::to_string(kHeight));
    SwaySession s;
    if (auto r = s.start_bus_and_pipewire("sway", {"sway", "swaymsg"},
                                          {"XDG_CURRENT_DESKTOP=sway", "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                           "WLR_LIBINPUT_NO_DEVICES=1"},
                                          options);
        !r)
        return std::unexpected(r.error());
    const fs::path run = s.runtime();
    const fs::path config = s.folder() / "config";
    fs::create_directories(config / "portals");
    {
        std::ofstream out(config / "sway.config");
        out << kSwayConfig;
        // The outputs after the first, made once sway runs, to its right.
        for (std::uint32_t i = 2; i <= options.monitors; ++i)
            out << "output " << output_name(i) << " mode 1920x1080@60Hz position " << (i - 1) * kWidth << " 0 bg #204060 solid_color\n";
        out << (options.xwayland ? "xwayland enable\n" : "xwayland disable\n");
    }
    if (options.cast_monitor < 1 || options.cast_monitor > std::max(options.monitors, 1u))
        return std::unexpected("the wlroots session has no output " + std::to_string(options.cast_monitor) + " to cast");
    std::ofstream(config / "xdpw.config") << "[screencast]\noutput_name=" << output_name(options.cast_monitor) << "\n"
                                          << kXdpwConfig;
    std::ofstream(config / "portals" / "wlr.portal") << kWlrPortal;
    s.set_environment("XDG_DESKTOP_PORTAL_DIR", (config / "portals").string());

    // sway names its Wayland socket and its command socket itself.
    if (auto r = s.spawn_daemon("sway", *program("sway"), {"-c", (config / "sway.config").string()},
                                {"WAYLAND_DISPLAY=", "SWAYSOCK=", "DISPLAY="});
        !r)
        return std::unexpected(r.error());
    std::optional<fs::path> wayland, ipc;
    for (int i = 0; i < 150 && !(wayland && ipc); ++i) {
        wayland = first_socket(run, "wayland-", "");
        ipc = first_socket(run, "sway-ipc.", ".sock");
        if (!(wayland && ipc)) std::this_thread::sleep_for(50ms);
    }
    if (!wayland || !ipc) return std::unexpected("sway made no Wayland or command socket in " + run.string() + "; its log:\n" + s.log("sway"));
    s.set_environment("WAYLAND_DISPLAY", wayland->filename().string());
    s.set_environment("SWAYSOCK", ipc->string());
    for (std::uint32_t i = 2; i <= options.monitors; ++i)
        if (auto r = s.swaymsg({"create_output"}); !r) return std::unexpected("making output " + output_name(i) + ": " + r.error());
    if (options.xwayland)
        if (auto r = s.join_xwayland(); !r) return std::unexpected(r.error());

    // The seat's pointer device, so the cursor is drawn.
    auto pointer = s.launch(ORVO_WLR_POINTER, {}, "pointer");
    if (!pointer) return std::unexpected(pointer.error());
    if (!pointer->wait_for("ready", 10s)) return std::unexpected("the virtual pointer did not start:\n" + pointer->text());
    // Kept with the daemons, so it stops before sway.
    s.adopt("orvo-wlr-pointer", std::move(pointer->child));

    // The backend is started here rather than activated by the bus, so it has the session's
    // environment; it keeps restore tokens, as a desktop's portal does.
    if (auto r = s.spawn_daemon("xdg-desktop-portal-wlr", ORVO_XDPW_SHM, {"-l", "INFO", "-c", (config / "xdpw.config").string()},
                                {"XDPW_PERSIST_MODE=permanent"});
        !r)
        return std::unexpected(r.error());
    if (auto r = s.spawn_daemon("xdg-desktop-portal", *program("xdg-desktop-portal"), {"--verbose"}); !r)
        return std::unexpected(r.error());
    // Monitors only.
    if (auto r = s.wait_for_portal(1, "xdg-desktop-portal-wlr"); !r) return std::unexpected(r.error());
    return s;
}

// sway gives its Xwayland's display only to the programs it starts: one of them writes it down.
std::expected<void, std::string> SwaySession::join_xwayland() {
    const fs::path file = user_folder("xwayland") / "display";
    if (auto r = swaymsg({"exec", "printenv DISPLAY > " + file.string()}); !r) return std::unexpected(r.error());
    for (int i = 0; i < 100; ++i) {
        std::string display;
        std::getline(std::ifstream(file), display);
        if (display.starts_with(":")) {
            set_environment("DISPLAY", display);
            return {};
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::unexpected("sway gave its programs no Xwayland display; its log:\n" + log("sway"));
}

std::expected<std::string, std::string> SwaySession::swaymsg(std::vector<std::string> args) const {
    std::string command = "swaymsg";
    for (const std::string& a : args) command += " " + a;
    auto ran = run(*program("swaymsg"), std::move(args));
    if (!ran) return std::unexpected(command + ": " + ran.error().message());
    if (!ran->status.success()) return std::unexpected(command + " failed: " + ran->out + ran->err);
    return ran->out;
}

std::expected<void, std::string> SwaySession::move_pointer(double x, double y) {
    auto r = swaymsg({"seat", "seat0", "cursor", "set", std::to_string(static_cast<long>(x)), std::to_string(static_cast<long>(y))});
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> SwaySession::click(double x, double y) {
    if (auto r = move_pointer(x, y); !r) return r;
    for (const char* step : {"press", "release"})
        if (auto r = swaymsg({"seat", "seat0", "cursor", step, "button1"}); !r) return std::unexpected(r.error());
    return {};
}

}  // namespace orvo::test_support
