#include "orvo_capture/ink_session.hpp"

#include "helper_io.hpp"
#include "texts.hpp"

#include "orvo_capture/channel.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_platform/evdev_input.hpp"
#include "orvo_platform/wayland_globals.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <thread>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::capture::ink {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLineBuffer = 8192;
constexpr std::size_t kErrorLimit = 4096;
constexpr auto kExitPoll = std::chrono::milliseconds(10);
constexpr std::string_view kLimitMessage = "Drawing limit reached";
constexpr std::string_view kChannelTimeout = "timed out waiting on channel";
constexpr std::string_view kChannelGone = "channel is empty and sending half is closed";

}  // namespace

// One stroke of the helper's log: host-clock nanoseconds, no release yet.
namespace logged {
struct Point {
    std::int64_t at = 0;
    float x = 0, y = 0;
    bool constrained = false;
    friend bool operator==(const Point&, const Point&) = default;
};
struct Stroke {
    core::InkTool tool = core::InkTool::pen;
    core::Rgb color{};
    std::vector<Point> points;
    std::int64_t end = 0;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};
ORVO_JSON_CODEC(Point);
ORVO_JSON_CODEC(Stroke);

namespace json = core::json;
ORVO_JSON_DEFINE(Point, json::record<Point>("InkPoint",
    json::required("at", &Point::at),
    json::required("x", &Point::x),
    json::required("y", &Point::y),
    json::omittable("constrained", &Point::constrained)))
ORVO_JSON_DEFINE(Stroke, json::record<Stroke>("InkStroke",
    json::required("tool", &Stroke::tool),
    json::required("color", &Stroke::color),
    json::required("points", &Stroke::points),
    json::required("end", &Stroke::end)))
}  // namespace logged

namespace {

Error system_error(const std::error_code& ec) { return io_error(ec); }

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? INT64_MAX : INT64_MIN;
    return out;
}

Tick take_tick(std::int64_t host_ns, std::int64_t start_ns, Tick duration) {
    return Tick::from_units(saturating_sub(host_ns, start_ns), 1'000'000'000).clamp(Tick{}, duration);
}

// Reads one line (without its end) through a buffer, closes the pipe and sends it.
void read_first_line(core::UniqueFd out, Sender<std::expected<std::string, std::error_code>> result) {
    std::string line;
    char chunk[kLineBuffer];
    for (;;) {
        const ssize_t n = ::read(out.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::error_code ec(errno, std::generic_category());
            out.reset();
            result.send(std::unexpected(ec));
            return;
        }
        if (n == 0) break;
        const std::string_view got(chunk, static_cast<std::size_t>(n));
        const std::size_t end = got.find('\n');
        line.append(got.substr(0, end));
        if (end != std::string_view::npos) break;
    }
    out.reset();
    result.send(std::move(line));
}

}  // namespace

std::string frame_argument(double value) {
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return "0";
    return std::string(text, r.ptr);
}

std::expected<std::uint32_t, std::string> parse_window_line(std::string_view line) {
    std::string_view text = core::utf8::trim_white_space(line);
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::unexpected("invalid digit found in string");
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    }
    std::uint32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc()) return std::unexpected("number too large to fit in target type");
    return v;
}

std::expected<std::vector<core::InkStroke>, Error> strokes_from_log(std::string_view text, std::int64_t start_ns,
                                                                   Tick duration, core::InkDisappearance mode) {
    std::vector<core::InkStroke> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        auto logged = core::json::from_text<logged::Stroke>(line);
        if (!logged) return std::unexpected(Error(Error::System{logged.error().to_string()}));
        const Tick end_tick = take_tick(logged->end, start_ns, duration);
        std::vector<core::InkPoint> points;
        for (const logged::Point& p : logged->points) {
            const Tick t = take_tick(p.at, start_ns, duration);
            if (t < end_tick) points.push_back({t, p.x, p.y, p.constrained});
        }
        if (points.empty()) continue;
        core::InkStroke stroke;
        stroke.tool = logged->tool;
        stroke.color = logged->color;
        stroke.points = std::move(points);
        stroke.finish_with_mode(end_tick, duration, mode);
        out.push_back(std::move(stroke));
    }
    return out;
}

std::expected<InkSession, Error> InkSession::open(const fs::path& take_folder, const Rect& frame,
                                                  std::optional<std::uint32_t> window,
                                                  core::InkDisappearance disappearance,
                                                  const gesture_keys::GestureKeys& keys, InkLimits limits) {
    auto command = camera::helper_command("orvo-ink");
    if (!command) return std::unexpected(std::move(command.error()));
    InkSession session;
    session.log_ = take_folder / kLogName;
    session.disappearance_ = disappearance;
    session.limits_ = limits;
    command->args = {session.log_.string(),
                     frame_argument(frame.x),
                     frame_argument(frame.y),
                     frame_argument(frame.width),
                     frame_argument(frame.height),
                     std::to_string(window.value_or(0)),
                     disappearance == core::InkDisappearance::fade ? "1500" : "0",
                     std::to_string(gesture_keys::modifier_mask(keys.draw)),
                     std::to_string(gesture_keys::modifier_mask(keys.marker)),
                     std::to_string(gesture_keys::modifier_mask(keys.arrow))};
    auto in = helper_io::make_pipe();
    if (!in) return std::unexpected(system_error(in.error()));
    auto out = helper_io::make_pipe();
    if (!out) return std::unexpected(system_error(out.error()));
    auto err = helper_io::make_pipe();
    if (!err) return std::unexpected(system_error(err.error()));
    command->in = platform::Stdio::descriptor(in->read.get());
    command->out = platform::Stdio::descriptor(out->write.get());
    command->err = platform::Stdio::descriptor(err->write.get());
    auto child = platform::spawn(*command);
    if (!child) {
        session.log_.clear();  // nothing was started, so nothing of ours is there
        return std::unexpected(system_error(child.error()));
    }
    session.child_.emplace(std::move(*child));
    in->read.reset();
    out->write.reset();
    err->write.reset();
    session.input_ = std::move(in->write);
    session.errors_ = std::move(err->read);

    // From here on every failure drops the session: the helper is killed and the log deleted.
    auto [sender, receiver] = make_channel<std::expected<std::string, std::error_code>>();
    try {
        std::thread(read_first_line, std::move(out->read), std::move(sender)).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(system_error(e.code()));
    }
    auto message = receiver.receive_for(limits.panel);
    if (!message) {
        const std::string_view cause = receiver.disconnected() ? kChannelGone : kChannelTimeout;
        return std::unexpected(Error(Error::System{std::string(cause)}).with_context(fault_text(Fault::StartingDrawingPanel)));
    }
    if (!*message) return std::unexpected(system_error(message->error()));
    auto number = parse_window_line(**message);
    if (!number) return std::unexpected(Error(Error::System{std::move(number.error())}));
    // A Wayland panel is a layer surface, which has no window number: 0 is its answer there.
    if (*number == 0 && !platform::input::evdev_session()) return std::unexpected(Error(Fault::MissingDrawingPanel));
    session.window_ = *number;
    return session;
}

InkSession::InkSession(InkSession&& o) noexcept
    : log_(std::exchange(o.log_, {})),
      child_(std::exchange(o.child_, std::nullopt)),
      input_(std::move(o.input_)),
      errors_(std::move(o.errors_)),
      window_(o.window_),
      disappearance_(o.disappearance_),
      limits_(o.limits_) {}

InkSession& InkSession::operator=(InkSession&& o) noexcept {
    if (this != &o) {
        drop();
        log_ = std::exchange(o.log_, {});
        child_ = std::exchange(o.child_, std::nullopt);
        input_ = std::move(o.input_);
        errors_ = std::move(o.errors_);
        window_ = o.window_;
        disappearance_ = o.disappearance_;
        limits_ = o.limits_;
    }
    return *this;
}

InkSession::~InkSession() { drop(); }

void InkSession::drop() {
    if (child_) (void)child_->kill();
    child_.reset();
    input_.reset();
    errors_.reset();
    if (!log_.empty()) {
        std::error_code ignored;
        fs::remove(log_, ignored);
        log_.clear();
    }
}

std::expected<void, Error> InkSession::start_logging() {
    if (!input_.valid()) return std::unexpected(Error(Fault::ClosedDrawingPanel));
    if (auto ec = helper_io::write_all(input_.get(), "start\n")) return std::unexpected(system_error(ec));
    return {};
}

void InkSession::close_input() { input_.reset(); }

std::expected<Finished, Error> InkSession::finish(InkSession session, std::int64_t start_ns, Tick duration) {
    // The session goes when this returns, whatever the outcome.
    return session.read_back(start_ns, duration);
}

std::expected<Finished, Error> InkSession::read_back(std::int64_t start_ns, Tick duration) {
    close_input();
    const auto started = std::chrono::steady_clock::now();
    std::optional<platform::ExitStatus> status;
    for (;;) {
        auto polled = child_->try_wait();
        if (!polled) return std::unexpected(system_error(polled.error()));
        if (*polled) {
            status = *polled;
            break;
        }
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        if (whole > limits_.finish_seconds) return std::unexpected(Error(Fault::DrawingPanelUnfinished));
        std::this_thread::sleep_for(kExitPoll);
    }
    // A panel a signal ended leaves the strokes its log holds whole; other failures keep none.
    const bool cut_short = status->signal != 0;
    if (!status->success() && !cut_short) return std::unexpected(Error(Fault::DrawingPanelStopped));
    const std::string err_text = helper_io::read_at_most(errors_.get(), kErrorLimit);
    errors_.reset();

    core::UniqueFd log(::open(log_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!log.valid()) return std::unexpected(io_error(errno));
    struct stat st {};
    if (::fstat(log.get(), &st) != 0) return std::unexpected(io_error(errno));
    if (static_cast<std::uint64_t>(st.st_size) > kLogLimit) return std::unexpected(Error(Fault::DrawingDataTooLarge));
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[kLineBuffer];
    for (;;) {
        const ssize_t n = ::read(log.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(io_error(errno));
        if (n == 0) break;
        // A log that grows past the limit while it is read is refused as well.
        if (text.size() + static_cast<std::size_t>(n) > kLogLimit) return std::unexpected(Error(Fault::DrawingDataTooLarge));
        text.append(chunk, static_cast<std::size_t>(n));
    }
    if (cut_short) {  // a line the kill cut off is no stroke
        const std::size_t whole = text.rfind('\n');
        text.resize(whole == std::string::npos ? 0 : whole + 1);
    }
    auto strokes = strokes_from_log(text, start_ns, duration, disappearance_);
    if (!strokes) return std::unexpected(std::move(strokes.error()));
    Finished done;
    done.strokes = std::move(*strokes);
    if (err_text.find(kLimitMessage) != std::string::npos) done.notice = texts::drawing_limit;
    if (cut_short) done.notice = texts::drawing_stopped_unexpectedly;
    return done;
}

std::optional<Text> live_ink_unavailable() {
    if (!platform::input::evdev_session()) return std::nullopt;
    // A compositor that cannot be asked is left to the overlay's own start.
    const auto offered = platform::wayland::globals();
    if (!offered) return std::nullopt;
    if (std::find(offered->begin(), offered->end(), platform::wayland::kLayerShell) == offered->end())
        return texts::ink_no_layer_shell;
    // No Wayland program sees another's keyboard: the overlay reads the draw key from the devices.
    if (!platform::input::input_devices_readable(platform::input::input_devices_folder())) return texts::ink_no_input_devices;
    return std::nullopt;
}

}  // namespace orvo::capture::ink
