#include "orvo_test_support/x11_fixture.hpp"

#include "orvo_platform/x11.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/tied_child.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvo::test_support {

namespace {

using namespace std::chrono_literals;

std::expected<std::filesystem::path, std::string> program_path(const std::string& name) {
    auto folders = platform::path_folders_of_environment();
    auto found = platform::find_program(name, folders);
    if (!found) return std::unexpected(name + " is not installed");
    return *found;
}

struct Pipe {
    int read = -1, write = -1;
    std::expected<void, std::string> open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
        read = fds[0];
        write = fds[1];
        return {};
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    int take_read() { return std::exchange(read, -1); }
    ~Pipe() {
        close_write();
        if (read >= 0) ::close(read);
    }
};

// Asks the child to end and waits a bounded time, then kills it.
void stop(std::optional<platform::Child>& child) {
    if (!child || child->pid() <= 0) return;  // none, moved from or already waited for
    ::kill(child->pid(), SIGTERM);
    auto ended = child->wait_for(5000ms, 20ms);
    if (!ended || !*ended) (void)child->kill();
    child.reset();
}

// Whether a window manager has announced itself on the root (EWMH check window).
bool window_manager_running(xcb_connection_t* c, xcb_window_t root) {
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr) return false;
    auto* prop = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::free(atom);
    const bool running = prop != nullptr && xcb_get_property_value_length(prop) == 4;
    std::free(prop);
    return running;
}

// Asks the window manager to show desktop 0, which it already shows: an
// event that makes it take up what it has queued. Openbox can leave a map
// request that arrived during its start unhandled until its next event.
void poke_window_manager(xcb_connection_t* c, xcb_window_t root) {
    const char name[] = "_NET_CURRENT_DESKTOP";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = root;
    event.type = atom->atom;
    std::free(atom);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Maps a small window and waits until the window manager reparents it into a frame.
bool window_manager_frames(xcb_connection_t* c, xcb_window_t root) {
    const xcb_window_t probe = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(c, probe);
    xcb_flush(c);
    bool framed = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!framed && std::chrono::steady_clock::now() < deadline && xcb_connection_has_error(c) == 0) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (e == nullptr) {
            std::this_thread::sleep_for(50ms);
            poke_window_manager(c, root);
            continue;
        }
        framed = (e->response_type & 0x7F) == XCB_REPARENT_NOTIFY;
        std::free(e);
    }
    xcb_destroy_window(c, probe);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return framed;
}

}  // namespace

std::expected<X11Server, std::string> X11Server::start(Options options) {
    auto xvfb = program_path("Xvfb");
    if (!xvfb) return std::unexpected(xvfb.error());
    // Xvfb writes the display number it picked to its standard output (-displayfd 1).
    platform::SpawnRequest request;
    request.program = *xvfb;
    request.args = {"-displayfd", "1", "-screen", "0", fmt::format("{}x{}x24", options.width, options.height),
                    "-nolisten", "tcp", "-noreset"};
    auto child = LineChild::start(request);
    if (!child) return std::unexpected(child.error());
    X11Server server;
    server.server_.emplace(std::move(*child));
    auto number = server.server_->next_line(20s);
    if (!number || number->empty()) return std::unexpected("Xvfb gave no display number");
    server.display_ = ":" + *number;
    ::setenv("DISPLAY", server.display_.c_str(), 1);

    if (options.window_manager) {
        auto openbox = program_path("openbox");
        if (!openbox) return std::unexpected(openbox.error());
        platform::SpawnRequest wm;
        wm.program = *openbox;
        wm.args = {"--sm-disable"};
        if (options.bare_bindings) {
            char name[] = "/tmp/orvo-openbox-XXXXXX.xml";
            const int fd = ::mkstemps(name, 4);
            if (fd < 0) return std::unexpected(std::string("cannot write the openbox configuration"));
            constexpr std::string_view config =
                "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                "<keyboard></keyboard><mouse></mouse></openbox_config>\n";
            const bool written = ::write(fd, config.data(), config.size()) == ssize_t(config.size());
            ::close(fd);
            server.wm_config_ = name;
            if (!written) return std::unexpected(std::string("cannot write the openbox configuration"));
            wm.args.insert(wm.args.end(), {"--config-file", server.wm_config_});
        }
        wm.env = {server.display_env()};
        auto started = platform::spawn(tied_to_this_process(wm));
        if (!started) return std::unexpected("cannot start openbox: " + started.error().message());
        server.window_manager_.emplace(std::move(*started));
        xcb_connection_t* c = xcb_connect(server.display_.c_str(), nullptr);
        if (xcb_connection_has_error(c) != 0) {
            xcb_disconnect(c);
            return std::unexpected("cannot connect to " + server.display_);
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        bool running = false;
        for (int i = 0; i < 500 && !running; ++i) {
            running = window_manager_running(c, root);
            if (!running) std::this_thread::sleep_for(20ms);
        }
        // Announced is not yet managing: a probe window must be framed first.
        running = running && window_manager_frames(c, root);
        xcb_disconnect(c);
        if (!running) return std::unexpected("openbox did not start managing the screen");
    }
    return server;
}

X11Server::~X11Server() {
    stop(window_manager_);
    server_.reset();
    if (!wm_config_.empty()) ::unlink(wm_config_.c_str());
}

namespace {

// Everything left to read from the descriptor, which is then closed.
std::string read_to_end(int& fd) {
    std::string text;
    if (fd < 0) return text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    fd = -1;
    return text;
}

// An X client found on PATH started on the display with its standard output into `out`.
std::expected<platform::Child, std::string> start_client(const std::string& program, const std::vector<std::string>& args,
                                                         const std::string& display_env, Pipe& out) {
    auto path = program_path(program);
    if (!path) return std::unexpected(path.error());
    if (auto r = out.open(); !r) return std::unexpected(r.error());
    platform::SpawnRequest request;
    request.program = *path;
    request.args = args;
    request.out = platform::Stdio::descriptor(out.write);
    request.err = platform::Stdio::inherit();
    request.env = {display_env};
    auto child = platform::spawn(request);
    out.close_write();
    if (!child) return std::unexpected("cannot start " + program + ": " + child.error().message());
    return std::move(*child);
}

}  // namespace

std::expected<std::string, std::string> X11Server::clipboard_text(const std::function<void()>& serve) const {
    Pipe out;
    auto child = start_client("xclip", {"-o", "-selection", "clipboard"}, display_env(), out);
    if (!child) return std::unexpected(child.error());
    // xclip writes only once the window has answered, so the frames run before the output is read.
    std::optional<platform::ExitStatus> ended;
    for (int i = 0; i < 500 && !ended; ++i) {
        serve();
        ended = child->try_wait().value_or(std::nullopt);
    }
    if (!ended) {
        (void)child->kill();
        return std::unexpected("xclip did not end");
    }
    std::string text = read_to_end(out.read);
    if (!ended->success()) return std::unexpected(fmt::format("xclip failed with status {}", ended->code));
    return text;
}

std::expected<std::string, std::string> X11Server::client(const std::string& program,
                                                          const std::vector<std::string>& args) const {
    Pipe out;
    auto child = start_client(program, args, display_env(), out);
    if (!child) return std::unexpected(child.error());
    std::string text = read_to_end(out.read);
    auto status = child->wait_for(20000ms, 10ms);
    if (!status || !*status) return std::unexpected(program + " did not end");
    if (!(*status)->success()) return std::unexpected(fmt::format("{} failed with status {}", program, (*status)->code));
    return text;
}

std::expected<void, std::string> X11Server::set_monitor(const std::string& name, bool primary, std::int32_t x,
                                                        std::int32_t y, std::uint32_t width, std::uint32_t height,
                                                        const std::string& output) const {
    // Physical size in millimetres at about 96 pixels per inch.
    const std::string geometry = fmt::format("{}/{}x{}/{}+{}+{}", width, width * 254 / 960, height,
                                             height * 254 / 960, x, y);
    auto r = client("xrandr", {"--setmonitor", (primary ? "*" : "") + name, geometry, output});
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> X11Server::delete_monitor(const std::string& name) const {
    auto r = client("xrandr", {"--delmonitor", name});
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<PipedChild, std::string> PipedChild::start(platform::SpawnRequest request) {
    Pipe in, out, err;
    for (Pipe* p : {&in, &out, &err}) {
        if (auto r = p->open(); !r) return std::unexpected(r.error());
    }
    request.in = platform::Stdio::descriptor(in.read);
    request.out = platform::Stdio::descriptor(out.write);
    request.err = platform::Stdio::descriptor(err.write);
    auto child = platform::spawn(request);
    if (!child) return std::unexpected("cannot start " + request.program.string() + ": " + child.error().message());
    out.close_write();
    err.close_write();
    const int in_write = std::exchange(in.write, -1);
    return PipedChild(std::move(*child), in_write, out.take_read(), err.take_read());
}

PipedChild::PipedChild(PipedChild&& o) noexcept
    : child_(std::move(o.child_)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      buffer_(std::move(o.buffer_)) {}

PipedChild::~PipedChild() {
    for (int* fd : {&in_, &out_, &err_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    (void)child_.kill();
}

std::optional<std::string> PipedChild::next_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool PipedChild::write(std::string_view text) {
    if (in_ < 0) return false;
    ::signal(SIGPIPE, SIG_IGN);
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void PipedChild::close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

std::optional<platform::ExitStatus> PipedChild::wait_for(std::chrono::milliseconds limit) {
    auto status = child_.wait_for(limit, 10ms);
    if (!status || !*status) return std::nullopt;
    return **status;
}


std::string PipedChild::rest_of_output() { return std::exchange(buffer_, {}) + read_to_end(out_); }

std::string PipedChild::error_output() { return read_to_end(err_); }

std::expected<LineChild, std::string> LineChild::start(platform::SpawnRequest request) {
    Pipe out;
    if (auto r = out.open(); !r) return std::unexpected(r.error());
    request.out = platform::Stdio::descriptor(out.write);
    auto child = platform::spawn(tied_to_this_process(request));
    if (!child) return std::unexpected("cannot start " + request.program.string() + ": " + child.error().message());
    out.close_write();
    return LineChild(std::move(*child), out.take_read());
}

LineChild::LineChild(LineChild&& other) noexcept
    : child_(std::move(other.child_)), fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

LineChild::~LineChild() {
    if (fd_ >= 0) {
        // Asked to end (Xvfb then removes its lock files); killed when it does not.
        if (child_.pid() > 0) ::kill(child_.pid(), SIGTERM);
        (void)child_.wait_for(std::chrono::milliseconds(5000), std::chrono::milliseconds(10));
        ::close(fd_);
    }
}

std::optional<std::string> LineChild::next_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return std::nullopt;
        pollfd fd{fd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::expected<Scene, std::string> Scene::start(const X11Server& server, const std::string& program,
                                               const std::vector<SceneWindow>& windows, unsigned fps) {
    platform::SpawnRequest request;
    request.program = program;
    request.err = platform::Stdio::inherit();
    request.env = {server.display_env()};
    request.args = {"--fps", std::to_string(fps)};
    for (const SceneWindow& w : windows) {
        request.args.insert(request.args.end(), {"--window", w.geometry, "--kind", w.kind});
        if (!w.title.empty()) request.args.insert(request.args.end(), {"--title", w.title});
        if (!w.blocks.empty()) request.args.insert(request.args.end(), {"--blocks", w.blocks});
        if (w.animate) request.args.push_back("--animate");
        if (w.last_frame) request.args.insert(request.args.end(), {"--last-frame", std::to_string(*w.last_frame)});
        if (w.click_box_ms) request.args.insert(request.args.end(), {"--click-box", std::to_string(*w.click_box_ms)});
    }
    auto child = LineChild::start(request);
    if (!child) return std::unexpected(child.error());
    std::vector<std::uint32_t> ids;
    while (ids.size() < windows.size()) {
        auto line = child->next_line(std::chrono::milliseconds(20000));
        if (!line) return std::unexpected("the scene did not report its windows ready");
        if (line->rfind("ready ", 0) == 0) ids.push_back(static_cast<std::uint32_t>(std::stoul(line->substr(6))));
    }
    return Scene(std::move(*child), std::move(ids));
}

std::expected<OwnWindow, std::string> OwnWindow::open(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                      std::uint32_t height, std::uint32_t rgb,
                                                      const std::string& title, bool override_redirect) {
    OwnWindow w;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    w.connection_ = c;
    if (xcb_connection_has_error(c) != 0) return std::unexpected(std::string("cannot connect to the X display"));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    w.id_ = xcb_generate_id(c);
    // The server fills the window with its background colour (a 24-bit TrueColor pixel).
    const std::uint32_t values[] = {rgb, override_redirect ? 1u : 0u,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w.id_, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    // Placed where asked, also under a window manager.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 4;  // USPosition | PPosition
    hints[1] = static_cast<std::uint32_t>(x);
    hints[2] = static_cast<std::uint32_t>(y);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    xcb_map_window(c, w.id_);
    xcb_flush(c);
    // Mapped and exposed (so drawn) before the test goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool exposed = false;
    while (!exposed && std::chrono::steady_clock::now() < deadline) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (e == nullptr) {
            if (xcb_connection_has_error(c) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        exposed = (e->response_type & 0x7F) == XCB_EXPOSE;
        std::free(e);
    }
    if (!exposed) return std::unexpected(std::string("the window was never exposed"));
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return w;
}

OwnWindow::OwnWindow(OwnWindow&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), id_(std::exchange(other.id_, 0)) {}

OwnWindow::~OwnWindow() {
    if (connection_ != nullptr) xcb_disconnect(static_cast<xcb_connection_t*>(connection_));
}

std::expected<Compositor, std::string> Compositor::start(const X11Server& server) {
    auto program = program_path("xcompmgr");
    if (!program) return std::unexpected(program.error());
    platform::SpawnRequest request;
    request.program = *program;
    request.env = {server.display_env()};
    auto child = platform::spawn(tied_to_this_process(request));
    if (!child) return std::unexpected("cannot start xcompmgr: " + child.error().message());
    Compositor compositor(std::move(*child));
    auto c = platform::x11::Connection::open(&server.display());
    if (!c) return std::unexpected(c.error().text);
    for (int i = 0; i < 250; ++i) {
        if (platform::x11::compositor_running(*c)) return compositor;
        std::this_thread::sleep_for(20ms);
    }
    return std::unexpected(std::string("xcompmgr took no compositing selection"));
}

Compositor::~Compositor() { stop(child_); }

std::expected<RootShot, std::string> RootShot::take(const X11Server& server, const std::string& png_path) {
    const auto r = run({"import", "-display", server.display(), "-window", "root", png_path}, Stderr::capture);
    if (!r.ok()) return std::unexpected("import failed: " + r.err);
    cairo_surface_t* image = cairo_image_surface_create_from_png(png_path.c_str());
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return std::unexpected("cannot read " + png_path);
    }
    return RootShot(image);
}

RootShot::RootShot(RootShot&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}

RootShot::~RootShot() {
    if (image_ != nullptr) cairo_surface_destroy(static_cast<cairo_surface_t*>(image_));
}

int RootShot::width() const { return cairo_image_surface_get_width(static_cast<cairo_surface_t*>(image_)); }
int RootShot::height() const { return cairo_image_surface_get_height(static_cast<cairo_surface_t*>(image_)); }

std::array<int, 3> RootShot::at(int x, int y) const {
    auto* image = static_cast<cairo_surface_t*>(image_);
    if (x < 0 || y < 0 || x >= width() || y >= height()) return {0, 0, 0};
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::uint32_t px;
    std::memcpy(&px, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, sizeof px);
    return {static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff), static_cast<int>(px & 0xff)};
}

}  // namespace orvo::test_support
