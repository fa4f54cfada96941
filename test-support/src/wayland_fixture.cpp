#include "orvo_test_support/wayland_fixture.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/tied_child.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The session bus answers root too, so the fixture itself can see when a daemon has
// taken its name; everything else is the session's own user.
constexpr std::string_view kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="root"/></policy>
</busconfig>
)";

// The dialog's places as xdg-desktop-portal-gnome 43 lays it out, from the monitor's middle
// (the dialog has one size and is centred on the desktop's work area): the first source in
// its list, and the header bar's two buttons. GNOME Shell's top bar (32 pixels) moves the
// work area's middle down by half of it.
constexpr double kFirstEntryX = 0, kFirstEntryY = 26;
constexpr double kShareX = 212, kShareY = -127;
constexpr double kCancelX = -212, kCancelY = -127;
constexpr double kShellTopBarShift = 16;
// The line xdg-desktop-portal-gnome logs when it opens a dialog for a caller without a window.
constexpr std::string_view kDialogMark = "Failed to associate portal window with parent window";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

std::expected<fs::path, std::string> WaylandSession::program(const std::string& name) {
    static const auto folders = [] {
        auto f = platform::path_folders_of_environment();
        for (const char* extra : {"/usr/libexec", "/usr/bin", "/bin", "/usr/sbin"}) f.emplace_back(extra);
        return f;
    }();
    auto found = platform::find_program(name, folders);
    if (!found) return std::unexpected(name + " is not installed");
    return *found;
}

bool WaylandSession::own(const fs::path& path, unsigned mode) {
    return ::chown(path.c_str(), kSessionUid, kSessionUid) == 0 && ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

void WaylandSession::set_environment(const std::string& name, const std::string& value) {
    std::erase_if(environment_, [&](const std::string& e) { return e.starts_with(name + "="); });
    environment_.push_back(name + "=" + value);
}

std::expected<void, std::string> WaylandSession::start_bus_and_pipewire(const std::string& name,
                                                                        std::vector<std::string> programs,
                                                                        std::vector<std::string> desktop, Options options) {
    programs.insert(programs.end(), {"setpriv", "dbus-daemon", "pipewire", "wireplumber", "xdg-desktop-portal", "foot", "gdbus"});
    if (options.pulse) programs.push_back("pipewire-pulse");
    for (const std::string& p : programs)
        if (auto found = program(p); !found) return std::unexpected(found.error());
    if (::geteuid() != 0)
        return std::unexpected("the " + name + " session fixture starts its daemons as another user: run as root");

    std::string pattern = (fs::temp_directory_path() / ("orvo-" + name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string("cannot make the session's folder"));
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0755);
    const fs::path run = runtime();
    for (const char* sub : {"run", "home", "log", "out"}) {
        std::error_code ec;
        fs::create_directories(folder_ / sub, ec);
        if (ec || !own(folder_ / sub, std::string_view(sub) == "run" ? 0700 : 0755))
            return std::unexpected("cannot prepare " + (folder_ / sub).string());
    }
    {
        std::ofstream(folder_ / "bus.conf") << kBusConfig;
    }
    const std::string bus = "unix:path=" + (run / "bus").string();
    environment_ = {"HOME=" + home().string(),
                    "SHELL=/bin/bash",
                    "PATH=/usr/local/bin:/usr/bin:/bin",
                    "LANG=C.UTF-8",
                    "XDG_RUNTIME_DIR=" + run.string(),
                    "XDG_CONFIG_HOME=" + (home() / ".config").string(),
                    "XDG_DATA_HOME=" + (home() / ".local/share").string(),
                    "XDG_SESSION_TYPE=wayland",
                    "DBUS_SESSION_BUS_ADDRESS=" + bus,
                    "NO_AT_BRIDGE=1"};
    environment_.insert(environment_.end(), desktop.begin(), desktop.end());

    if (auto r = spawn_daemon("dbus", *program("dbus-daemon"),
                              {"--config-file=" + (folder_ / "bus.conf").string(), "--address=" + bus, "--nofork",
                               "--nopidfile"});
        !r)
        return r;
    if (auto r = wait_for_path("dbus", run / "bus"); !r) return r;
    if (auto r = spawn_daemon("pipewire", *program("pipewire"), {}); !r) return r;
    if (auto r = wait_for_path("pipewire", run / "pipewire-0"); !r) return r;
    if (auto r = spawn_daemon("wireplumber", *program("wireplumber"), {}); !r) return r;
    if (options.pulse) {
        if (auto r = spawn_daemon("pipewire-pulse", *program("pipewire-pulse"), {}); !r) return r;
        if (auto r = wait_for_path("pipewire-pulse", run / "pulse" / "native"); !r) return r;
    }
    return {};
}

std::expected<void, std::string> WaylandSession::wait_for_portal(std::uint32_t source_types,
                                                                 const std::string& backend) const {
    const auto gdbus = *program("gdbus");
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime() / "bus").string();
    const std::string expected = "uint32 " + std::to_string(source_types);
    for (int i = 0;; ++i) {
        auto answer = platform::run_collecting(
            {gdbus,
             {"call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
              "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.DBus.Properties.Get",
              "org.freedesktop.portal.ScreenCast", "AvailableSourceTypes"},
             platform::Stdio::null(), {}, {}, {bus}});
        if (answer && answer->status.success() && answer->out.find(expected) != std::string::npos) return {};
        if (i == 100)
            return std::unexpected("the ScreenCast portal did not answer; its log:\n" + log("xdg-desktop-portal") +
                                   "\nits backend's log:\n" + log(backend));
        std::this_thread::sleep_for(100ms);
    }
}

std::expected<void, std::string> WaylandSession::wait_for_name(const std::string& daemon, const std::string& name) const {
    const auto gdbus = *program("gdbus");
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime() / "bus").string();
    for (int i = 0;; ++i) {
        auto answer = platform::run_collecting({gdbus,
                                                {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                                                platform::Stdio::null(), {}, {}, {bus}});
        if (answer && answer->status.success() && answer->out.find("true") != std::string::npos) return {};
        if (i == 150) return std::unexpected(daemon + " did not take the bus name " + name + "; its log:\n" + log(daemon));
        std::this_thread::sleep_for(100ms);
    }
}

std::expected<std::string, std::string> WaylandSession::screencast_property(const std::string& name) const {
    auto answer = run(*program("gdbus"), {"call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                                          "/org/freedesktop/portal/desktop", "--method",
                                          "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal.ScreenCast", name});
    if (!answer) return std::unexpected("gdbus: " + answer.error().message());
    if (!answer->status.success()) return std::unexpected("reading " + name + ": " + answer->err);
    return answer->out;
}

std::expected<GnomeSession, std::string> GnomeSession::start(Options options) {
    GnomeSession s;
    const std::string compositor = options.gnome_shell ? "gnome-shell" : "mutter";
    if (auto r = s.start_bus_and_pipewire("gnome", {compositor, "xdg-desktop-portal-gnome"},
                                          {"XDG_CURRENT_DESKTOP=GNOME", "WAYLAND_DISPLAY=wayland-0", "GSETTINGS_BACKEND=memory"},
                                          options);
        !r)
        return std::unexpected(r.error());
    const fs::path run = s.runtime();
    // mutter makes the Wayland socket itself; a set WAYLAND_DISPLAY would make it a nested client.
    std::vector<std::string> compositor_env = {"WAYLAND_DISPLAY="};
    if (options.gnome_shell) {
        // GNOME Shell asks logind about its session whenever the machine runs systemd, and
        // gives up at start without a system bus to ask on: it gets an empty bus of its own,
        // where nothing answers and it carries on without a login session.
        const std::string system_bus = "unix:path=" + (run / "system-bus").string();
        if (auto r = s.spawn_daemon("system-bus", *program("dbus-daemon"),
                                    {"--config-file=" + (s.folder() / "bus.conf").string(), "--address=" + system_bus,
                                     "--nofork", "--nopidfile"});
            !r)
            return std::unexpected(r.error());
        if (auto r = s.wait_for_path("system-bus", run / "system-bus"); !r) return std::unexpected(r.error());
        compositor_env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system_bus);
    }
    s.width_ = options.width;
    s.height_ = options.height;
    std::vector<std::string> compositor_args = {"--headless", "--wayland"};
    for (std::uint32_t i = 0; i < std::max(options.monitors, 1u); ++i) {
        compositor_args.push_back("--virtual-monitor");
        compositor_args.push_back(std::to_string(s.width_) + "x" + std::to_string(s.height_));
    }
    if (!options.xwayland) compositor_args.push_back("--no-x11");
    if (auto r = s.spawn_daemon(compositor, *program(compositor), std::move(compositor_args), std::move(compositor_env)); !r)
        return std::unexpected(r.error());
    if (auto r = s.wait_for_path(compositor, run / "wayland-0"); !r) return std::unexpected(r.error());
    if (options.xwayland)
        if (auto r = s.join_xwayland(compositor); !r) return std::unexpected(r.error());
    // The dialog lists the shell's windows through its Introspect interface, there once the
    // shell's scripts run.
    if (options.gnome_shell)
        if (auto r = s.wait_for_name(compositor, "org.gnome.Shell.Introspect"); !r) return std::unexpected(r.error());
    // The portal's backends are started here rather than activated by the bus, so they
    // have the session's environment. The backend has its name before the portal starts: a
    // call to it before that would have the bus start a second one, which takes the name
    // over.
    if (auto r = s.spawn_daemon("xdg-desktop-portal-gnome", *program("xdg-desktop-portal-gnome"), {"--verbose"}); !r)
        return std::unexpected(r.error());
    if (auto r = s.wait_for_name("xdg-desktop-portal-gnome", "org.freedesktop.impl.portal.desktop.gnome"); !r)
        return std::unexpected(r.error());
    if (auto r = s.spawn_daemon("xdg-desktop-portal", *program("xdg-desktop-portal"), {"--verbose"}); !r)
        return std::unexpected(r.error());

    // Ready once the portal answers for its ScreenCast interface (its backend found): monitor and window.
    if (auto r = s.wait_for_portal(3, "xdg-desktop-portal-gnome"); !r) return std::unexpected(r.error());

    // mutter's virtual pointer.
    int to_helper[2], from_helper[2];
    if (::pipe2(to_helper, O_CLOEXEC) != 0 || ::pipe2(from_helper, O_CLOEXEC) != 0)
        return std::unexpected(std::string("cannot make the pointer helper's pipes"));
    auto helper = platform::spawn(s.as_session_user({ORVO_WAYLAND_REMOTE_POINTER,
                                                     {},
                                                     platform::Stdio::descriptor(to_helper[0]),
                                                     platform::Stdio::descriptor(from_helper[1]),
                                                     platform::Stdio::inherit(),
                                                     {}}));
    ::close(to_helper[0]);
    ::close(from_helper[1]);
    s.pointer_in_ = to_helper[1];
    s.pointer_out_ = from_helper[0];
    if (!helper) return std::unexpected("starting mutter's virtual pointer: " + helper.error().message());
    s.pointer_.emplace(std::move(*helper));
    if (auto r = s.pointer_command(""); !r) return std::unexpected("mutter's virtual pointer: " + r.error());
    if (options.gnome_shell) {
        s.dialog_shift_ = kShellTopBarShift;
        // The shell starts in its overview, where windows are shown as small pictures of
        // themselves; Escape leaves it for the desktop.
        constexpr std::uint32_t kEscape = 1;
        if (auto r = s.tap_key(kEscape); !r) return std::unexpected("leaving the shell's overview: " + r.error());
    }
    return s;
}

GnomeSession::~GnomeSession() {
    if (folder().empty()) return;  // moved from
    if (pointer_in_ >= 0) ::close(pointer_in_);
    if (pointer_out_ >= 0) ::close(pointer_out_);
    if (pointer_) stop_child(*pointer_, 3000ms);
}

WaylandSession::~WaylandSession() {
    if (folder_.empty()) return;
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) stop_child(it->child, 3000ms);
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

platform::SpawnRequest WaylandSession::as_session_user(platform::SpawnRequest request) const {
    static const auto setpriv = program("setpriv");
    static const auto env = program("env");
    const std::string id = std::to_string(kSessionUid);
    std::vector<std::string> args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--pdeathsig", "TERM",
                                     "--reset-env", "--", env ? env->string() : "/usr/bin/env"};
    // The request's own entries come last and win; an entry "NAME=" unsets NAME. The
    // sanitizers' options of the test run go with it.
    std::vector<std::string> entries = environment_;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "MESA_SHADER_CACHE_DISABLE"})
        if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
    for (const std::string& e : request.env) {
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(entries, [&](const std::string& have) { return have.starts_with(name); });
        if (e.size() > name.size()) entries.push_back(e);
        else args.push_back("-u" + name.substr(0, name.size() - 1));
    }
    args.insert(args.end(), entries.begin(), entries.end());
    args.push_back(request.program.string());
    args.insert(args.end(), std::make_move_iterator(request.args.begin()), std::make_move_iterator(request.args.end()));
    request.program = setpriv ? *setpriv : fs::path("/usr/bin/setpriv");
    request.args = std::move(args);
    request.env.clear();
    return request;
}

std::expected<platform::Finished, std::error_code> WaylandSession::run(const fs::path& program_path,
                                                                     std::vector<std::string> args,
                                                                     std::vector<std::string> env) const {
    return platform::run_collecting(
        as_session_user({program_path, std::move(args), platform::Stdio::null(), {}, {}, std::move(env)}));
}

std::string SessionProgram::text() const { return read_text(log); }

bool SessionProgram::wait_for(const std::string& what, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (text().find(what) != std::string::npos) return true;
        if (auto ended = child.try_wait(); ended && *ended) return text().find(what) != std::string::npos;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::optional<platform::ExitStatus> SessionProgram::wait_end(std::chrono::milliseconds limit) {
    auto ended = child.wait_for(limit, 20ms);
    if (!ended || !*ended) return std::nullopt;
    return **ended;
}

std::expected<SessionProgram, std::string> WaylandSession::launch(const fs::path& program_path, std::vector<std::string> args,
                                                                const std::string& name, std::vector<std::string> env) const {
    const fs::path log_path = user_folder("programs") / (name + ".log");
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected("cannot write " + log_path.string());
    auto child = platform::spawn(as_session_user({program_path, std::move(args), platform::Stdio::null(),
                                                  platform::Stdio::descriptor(fd), platform::Stdio::descriptor(fd),
                                                  std::move(env)}));
    ::close(fd);
    if (!child) return std::unexpected("starting " + program_path.string() + ": " + child.error().message());
    return SessionProgram{std::move(*child), log_path};
}

fs::path WaylandSession::user_folder(const std::string& name) const {
    const fs::path path = folder_ / "out" / name;
    std::error_code ec;
    fs::create_directories(path, ec);
    own(path, 0755);
    return path;
}

std::vector<pid_t> WaylandSession::pids() const {
    std::vector<pid_t> all;
    for (const Daemon& d : daemons_) all.push_back(d.child.pid());
    return all;
}

std::vector<std::pair<std::string, pid_t>> WaylandSession::named_pids() const {
    std::vector<std::pair<std::string, pid_t>> all;
    for (const Daemon& d : daemons_) all.emplace_back(d.name, d.child.pid());
    return all;
}

std::vector<pid_t> GnomeSession::pids() const {
    std::vector<pid_t> all = WaylandSession::pids();
    if (pointer_) all.push_back(pointer_->pid());
    return all;
}

// mutter names the display it gives Xwayland in its log, and keeps the cookie beside its socket.
std::expected<void, std::string> GnomeSession::join_xwayland(const std::string& compositor) {
    constexpr std::string_view kNamed = "Using public X11 display :";
    const fs::path run = runtime();
    for (int i = 0; i < 200; ++i) {
        const std::string text = log(compositor);
        const auto at = text.find(kNamed);
        if (at != std::string::npos) {
            const std::string number = text.substr(at + kNamed.size(), text.find_first_not_of("0123456789", at + kNamed.size()) -
                                                                           (at + kNamed.size()));
            std::optional<fs::path> cookie;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(run, ec))
                if (e.path().filename().string().starts_with(".mutter-Xwaylandauth.")) cookie = e.path();
            if (!number.empty() && cookie && fs::exists("/tmp/.X11-unix/X" + number)) {
                set_environment("DISPLAY", ":" + number);
                set_environment("XAUTHORITY", cookie->string());
                return {};
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::unexpected(compositor + " started no Xwayland; its log:\n" + log(compositor));
}

std::string WaylandSession::log(const std::string& daemon) const { return read_text(folder_ / "log" / (daemon + ".log")); }

std::expected<void, std::string> WaylandSession::spawn_daemon(const std::string& name, const fs::path& program_path,
                                                            std::vector<std::string> args, std::vector<std::string> env) {
    const fs::path log_path = folder_ / "log" / (name + ".log");
    const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) return std::unexpected("cannot write " + log_path.string());
    auto child = platform::spawn(as_session_user({program_path, std::move(args), platform::Stdio::null(),
                                                  platform::Stdio::descriptor(log_fd),
                                                  platform::Stdio::descriptor(log_fd), std::move(env)}));
    ::close(log_fd);
    if (!child) return std::unexpected("starting " + name + ": " + child.error().message());
    daemons_.push_back({name, std::move(*child)});
    return {};
}

std::expected<void, std::string> WaylandSession::wait_for_path(const std::string& daemon, const fs::path& path) const {
    for (int i = 0; i < 150; ++i) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return {};
        for (const Daemon& d : daemons_)
            if (d.name == daemon)
                if (auto ended = const_cast<platform::Child&>(d.child).try_wait(); ended && *ended)
                    return std::unexpected(daemon + " ended at start; its log:\n" + log(daemon));
        std::this_thread::sleep_for(50ms);
    }
    return std::unexpected(daemon + " made no " + path.string() + "; its log:\n" + log(daemon));
}

std::expected<void, std::string> GnomeSession::pointer_command(const std::string& line) {
    if (!line.empty()) {
        const std::string text = line + "\n";
        if (::write(pointer_in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return std::unexpected(std::string("the pointer helper has gone"));
    }
    // One answer line: "ready" at start, then "ok" or "error TEXT".
    std::string answer;
    for (;;) {
        pollfd p{pointer_out_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return std::unexpected("no answer from the pointer helper to '" + line + "'");
        char c = 0;
        if (::read(pointer_out_, &c, 1) != 1) return std::unexpected(std::string("the pointer helper has gone"));
        if (c == '\n') break;
        answer.push_back(c);
    }
    if (answer == "ok" || answer == "ready") return {};
    return std::unexpected(answer);
}

std::expected<void, std::string> GnomeSession::move_pointer(double x, double y) {
    return pointer_command("move " + std::to_string(x) + " " + std::to_string(y));
}

std::expected<void, std::string> GnomeSession::click(double x, double y) {
    return pointer_command("click " + std::to_string(x) + " " + std::to_string(y));
}

std::expected<void, std::string> GnomeSession::tap_key(std::uint32_t evdev_code) {
    return pointer_command("key " + std::to_string(evdev_code));
}

std::size_t GnomeSession::dialogs_opened() const { return count_of(log("xdg-desktop-portal-gnome"), kDialogMark); }

std::expected<void, std::string> GnomeSession::wait_for_dialog(std::size_t before, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (dialogs_opened() <= before) {
        if (std::chrono::steady_clock::now() > until) return std::unexpected(std::string("no screen-share dialog opened"));
        std::this_thread::sleep_for(50ms);
    }
    // The window is made before it is shown and laid out.
    std::this_thread::sleep_for(1000ms);
    return {};
}

std::expected<void, std::string> GnomeSession::click_in_dialog(double dx, double dy) {
    return click(width_ / 2.0 + dx, height_ / 2.0 + dialog_shift_ + dy);
}

std::expected<void, std::string> GnomeSession::share_in_dialog(std::chrono::milliseconds limit) {
    if (auto r = wait_for_dialog(dialogs_seen_, limit); !r) return r;
    dialogs_seen_ = dialogs_opened();
    if (auto r = click_in_dialog(kFirstEntryX, kFirstEntryY); !r) return r;
    std::this_thread::sleep_for(400ms);
    return click_in_dialog(kShareX, kShareY);
}

std::expected<void, std::string> GnomeSession::cancel_dialog(std::chrono::milliseconds limit) {
    if (auto r = wait_for_dialog(dialogs_seen_, limit); !r) return r;
    dialogs_seen_ = dialogs_opened();
    return click_in_dialog(kCancelX, kCancelY);
}

std::expected<void, std::string> WaylandSession::open_text_window(const std::string& title, const std::string& text) {
    const fs::path script = user_folder("windows") / (title + ".sh");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\"\nexec sleep infinity\n";
    }
    ::chmod(script.c_str(), 0755);
    auto foot = program("foot");
    if (auto r = spawn_daemon("foot-" + title, *foot,
                              {"--app-id", title, "--title", title, "--font", "DejaVu Sans Mono:size=14", script.string(), text});
        !r)
        return r;
    return {};
}

namespace {

// The frame numbers in the top 16 rows of each frame, `width` pixels wide, that `filter` makes of the movie.
std::vector<long> cell_numbers(const fs::path& movie, const std::string& filter, int width, int cells) {
    const auto r = test_support::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-vf", filter + "crop=iw:16:0:0",
                                      "-f", "rawvideo", "-pix_fmt", "gray", "-vsync", "passthrough", "-"},
                                     Stderr::capture);
    std::vector<long> numbers;
    const std::size_t size = static_cast<std::size_t>(width) * 16;
    for (std::size_t at = 0; r.ok() && at + size <= r.out.size(); at += size) {
        long n = 0;
        for (int k = 0; k < cells && n >= 0; ++k) {
            const int v = static_cast<unsigned char>(r.out[at + 8 * static_cast<std::size_t>(width) + 16 * k + 8]);
            if (v > 200) n |= 1L << k;
            else if (v > 55) n = -1;
        }
        numbers.push_back(n);
    }
    return numbers;
}

}  // namespace

std::vector<long> scene_frame_numbers(const fs::path& movie, int width, int cells) {
    return cell_numbers(movie, "", width, cells);
}

std::vector<long> scaled_scene_frame_numbers(const fs::path& movie, int source_width, int cells) {
    return cell_numbers(movie, "scale=" + std::to_string(source_width) + ":-2:flags=bicubic,", source_width, cells);
}

std::map<long, std::int64_t> scene_draws(const std::string& log) {
    std::map<long, std::int64_t> drawn;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("draw ")) continue;
        std::istringstream fields(line.substr(5));
        long frame = 0;
        std::int64_t ns = 0;
        if (fields >> frame >> ns) drawn[frame] = ns;
    }
    return drawn;
}

}  // namespace orvo::test_support
