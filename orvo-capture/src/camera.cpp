#include "orvo_capture/camera.hpp"

#include "helper_io.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/utf8.hpp"
#include "texts.hpp"

#include <cerrno>
#include <thread>

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvo::capture::camera {

namespace {

constexpr std::size_t kErrorLimit = 4096;
constexpr std::size_t kLineBuffer = 8192;
constexpr auto kReadyPoll = std::chrono::milliseconds(80);
constexpr auto kExitPoll = std::chrono::milliseconds(30);

Error system_error(const std::error_code& ec) { return Error(Error::System{ec.message()}); }

// The reader of the helper's standard output: each line without its line end into the
// channel, until the end of the output, a read error or a receiver that has gone.
void read_lines(core::UniqueFd out, Sender<std::string> lines) {
    std::string pending;
    char chunk[kLineBuffer];
    for (;;) {
        const ssize_t n = ::read(out.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!lines.send(std::move(line))) return;
        }
    }
    if (!pending.empty()) lines.send(std::move(pending));
}

}  // namespace

std::optional<std::int64_t> parse_host_time(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;  // built negatively: the most negative value has room
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

std::string whole_characters(std::string text, std::size_t limit) {
    const bool cut = text.size() >= limit;
    if (cut) text.resize(limit);
    // A sequence cut by the limit is left out whole.
    std::size_t lead = text.size();
    for (std::size_t back = 0; cut && back < 4 && lead > 0; ++back) {
        const auto byte = static_cast<unsigned char>(text[lead - 1]);
        if ((byte & 0xC0) != 0x80) {
            --lead;
            const std::size_t need = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
            if (text.size() - lead < need) text.resize(lead);
            break;
        }
        --lead;
    }
    if (!core::utf8::is_valid(text)) return {};
    return text;
}

std::expected<Camera, Error> Camera::start(const std::filesystem::path& output,
                                           const std::optional<std::string>& camera_id,
                                           const std::atomic<bool>& cancel, self_view::PreviewFeed* self_view,
                                           CameraLimits limits) {
    auto command = helper_command("orvo-camera");
    if (!command) return std::unexpected(std::move(command.error()));
    Camera camera;
    camera.limits_ = limits;

    core::UniqueFd child_in;
    if (self_view) {
        camera.lease_.emplace(self_view->recording());
        if (auto connection = self_view->connect(*command)) {
            command->args.push_back("--with-self-view");
            camera.commands_ = std::move(connection->engine);
            child_in = std::move(connection->child);
        }
    }
    if (!camera.commands_.valid()) {
        auto in = helper_io::make_pipe();
        if (!in) return std::unexpected(system_error(in.error()));
        camera.commands_ = std::move(in->write);
        child_in = std::move(in->read);
    }
    command->args.push_back(output.string());
    if (camera_id) command->args.push_back(*camera_id);
    auto out = helper_io::make_pipe();
    if (!out) return std::unexpected(system_error(out.error()));
    auto err = helper_io::make_pipe();
    if (!err) return std::unexpected(system_error(err.error()));
    command->in = platform::Stdio::descriptor(child_in.get());
    command->out = platform::Stdio::descriptor(out->write.get());
    command->err = platform::Stdio::descriptor(err->write.get());

    auto child = platform::spawn(*command);
    if (!child) return std::unexpected(system_error(child.error()));
    camera.child_.emplace(std::move(*child));
    child_in.reset();
    out->write.reset();
    err->write.reset();
    camera.stderr_ = std::move(err->read);

    auto [sender, receiver] = make_channel<std::string>();
    camera.lines_.emplace(std::move(receiver));
    try {
        std::thread(read_lines, std::move(out->read), std::move(sender)).detach();
    } catch (const std::system_error& e) {
        // The camera is dropped on return, which kills the helper.
        return std::unexpected(system_error(e.code()));
    }

    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (auto line = camera.lines_->receive_for(kReadyPoll)) {
            if (*line == "ready") return camera;
            return std::unexpected(Error(Fault::CameraReadiness));
        }
        if (camera.lines_->disconnected()) return std::unexpected(Error(Error::System{camera.error()}));
        if (cancel.load()) return std::unexpected(Error(texts::camera_setup_canceled));
        if (std::chrono::steady_clock::now() - started >= limits.ready) {
            return std::unexpected(Error(texts::webcam_not_ready));
        }
    }
}

Camera::~Camera() {
    if (child_) child_->kill();
    child_.reset();
    stderr_.reset();
    close_commands();
    lease_.reset();
    lines_.reset();
}

void Camera::close_commands() {
    if (!commands_.valid()) return;
    // The self view's reader holds a copy of a socket end: only a shutdown ends the
    // helper's input while that copy lives.
    ::shutdown(commands_.get(), SHUT_WR);
    commands_.reset();
}

std::expected<void, Error> Camera::begin(std::int64_t start_ns, std::optional<std::int64_t> deadline_ns) {
    if (!commands_.valid()) return std::unexpected(Error(Fault::CameraClosed));
    const std::string line = deadline_ns ? fmt::format("start {} {}\n", start_ns, *deadline_ns)
                                         : fmt::format("start {}\n", start_ns);
    if (auto ec = helper_io::write_all(commands_.get(), line)) return std::unexpected(system_error(ec));
    return {};
}

std::expected<void, Error> Camera::stop(std::int64_t at_ns) {
    if (!commands_.valid()) return {};
    const auto ec = helper_io::write_all(commands_.get(), fmt::format("stop {}\n", at_ns));
    close_commands();
    // A helper that already ended has nothing left to be told.
    if (ec && ec != std::errc::broken_pipe) return std::unexpected(system_error(ec));
    return {};
}

std::string Camera::error() {
    std::string text;
    if (stderr_.valid()) {
        text = whole_characters(helper_io::read_at_most(stderr_.get(), kErrorLimit), kErrorLimit);
        stderr_.reset();
    }
    const std::string_view trimmed = core::utf8::trim_white_space(text);
    return fmt::format(fmt::runtime(texts::webcam_error.get()), trimmed);
}

std::expected<std::int64_t, Error> Camera::finish() {
    close_commands();
    const auto status = child_->wait_for(limits_.finish, kExitPoll);
    if (!status) return std::unexpected(system_error(status.error()));
    if (!*status) return std::unexpected(Error(texts::webcam_not_finished));
    if (!(*status)->success()) return std::unexpected(Error(Error::System{error()}));
    std::optional<std::string> line;
    while (!line) {
        line = lines_->receive_for(std::chrono::seconds(1));
        if (!line && lines_->disconnected()) return std::unexpected(Error(Fault::MissingCameraFrame));
    }
    const auto host = parse_host_time(*line);
    if (!host) return std::unexpected(Error(Fault::CameraTimestamp));
    return *host;
}

std::expected<std::vector<CameraEntry>, Error> cameras() {
    auto command = helper_command("orvo-camera");
    if (!command) return std::unexpected(std::move(command.error()));
    command->args.push_back("--list");
    auto finished = helper_io::run_collecting(std::move(*command));
    if (!finished) return std::unexpected(system_error(finished.error()));
    if (!finished->status.success()) return std::unexpected(Error(texts::list_cameras_failed));
    const std::string& text = finished->out;

    auto value = core::json::parse(text);
    if (!value) return std::unexpected(Error(Error::System{value.error().to_string()}));
    auto shape_error = [&](const core::json::Value& at) {
        const auto pos = core::json::position_of(text, at.offset());
        return Error(Error::System{core::JsonError{"expected an array of [id, name] string pairs", pos.line,
                                                   pos.column}.to_string()});
    };
    if (!value->is_array()) return std::unexpected(shape_error(*value));
    std::vector<CameraEntry> list;
    for (const auto& item : value->items()) {
        if (!item.is_array() || item.items().size() != 2 || !item.items()[0].is_string() ||
            !item.items()[1].is_string()) {
            return std::unexpected(shape_error(item));
        }
        list.push_back({item.items()[0].as_string(), item.items()[1].as_string()});
    }
    return list;
}

}  // namespace orvo::capture::camera
