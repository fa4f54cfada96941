#include "orvo_capture/join.hpp"

#include "helper_io.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_core/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

namespace orvo::capture::camera {

namespace json = core::json;

ORVO_JSON_DEFINE(JoinSlice, json::record<JoinSlice>("VideoSlice",
    json::required("length", &JoinSlice::length),
    json::required("path", &JoinSlice::path),
    json::required("start", &JoinSlice::start)).skip_unknown_keys())

namespace {

constexpr std::string_view kJoinFailed = "joining recording takes: {}";
constexpr std::string_view kJoinHung = "the movie joiner did not finish";
constexpr std::string_view kPathNotText = "a movie path is not valid UTF-8";

Error join_error(std::string_view why) { return Error(Error::System{fmt::format(fmt::runtime(kJoinFailed), why)}); }

bool set_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Reads what the non-blocking descriptor holds now; false at its end or a read error.
bool drain(int fd, std::string& into) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            into.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

std::chrono::milliseconds join_limit(std::span<const JoinSlice> slices, const JoinLimits& limits) {
    // The joined length in milliseconds, saturating; negative lengths add nothing.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t units = 0;
    for (const JoinSlice& s : slices) units = s.length > 0 && units <= kMax - s.length ? units + s.length
                                                                                           : (s.length > 0 ? kMax : units);
    const std::int64_t length_ms = units / (kJoinUnitsPerSecond / 1000);
    const std::int64_t extra = limits.per_length > 0 && length_ms > (kMax - limits.base.count()) / limits.per_length
                                   ? kMax - limits.base.count()
                                   : length_ms * std::max<std::int64_t>(limits.per_length, 0);
    return limits.base + std::chrono::milliseconds(extra);
}

std::expected<void, Error> join_video(const std::filesystem::path& output, std::span<const JoinSlice> slices,
                                      const JoinLimits& limits) {
    for (const JoinSlice& s : slices)
        if (!core::utf8::is_valid(s.path)) return std::unexpected(join_error(kPathNotText));
    auto text = json::to_text(std::vector<JoinSlice>(slices.begin(), slices.end()));
    if (!text) return std::unexpected(Error(Error::System{text.error().to_string()}));

    auto command = helper_command("orvo-camera");
    if (!command) return std::unexpected(std::move(command.error()));
    command->args = {"--join-video", output.string()};
    // The join runs to its end once it has the list: it stays in our group, so the terminal's
    // Ctrl+C that ends us ends it too.
    command->own_process_group = false;
    auto in = helper_io::make_pipe();
    if (!in) return std::unexpected(io_error(in.error()));
    auto err = helper_io::make_pipe();
    if (!err) return std::unexpected(io_error(err.error()));
    command->in = platform::Stdio::descriptor(in->read.get());
    command->out = platform::Stdio::inherit();
    command->err = platform::Stdio::descriptor(err->write.get());
    auto child = platform::spawn(*command);
    in->read.reset();
    err->write.reset();
    if (!child) return std::unexpected(io_error(child.error()));
    if (!set_non_blocking(in->write.get()) || !set_non_blocking(err->read.get())) {
        const std::error_code why = helper_io::last_error();
        (void)child->kill();
        return std::unexpected(io_error(why));
    }

    // One loop feeds the list, gathers the error output and polls the exit, so neither a
    // helper that stops reading nor one that never ends can hold this thread.
    std::string_view unsent = *text;
    std::error_code write_error;
    std::string err_text;
    bool err_open = true;
    const auto limit = join_limit(slices, limits);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (in->write.valid() && !unsent.empty()) {
            auto n = helper_io::write_some(in->write.get(), unsent);
            if (!n) {
                write_error = n.error();
                unsent = {};
            } else {
                unsent.remove_prefix(*n);
            }
        }
        if (in->write.valid() && unsent.empty()) in->write.reset();
        if (err_open) err_open = drain(err->read.get(), err_text);

        auto status = child->try_wait();
        if (!status) {
            (void)child->kill();
            return std::unexpected(io_error(status.error()));
        }
        if (*status) {
            if (err_open) drain(err->read.get(), err_text);
            if (!(*status)->success()) return std::unexpected(join_error(helper_io::with_replacement(err_text)));
            if (write_error) return std::unexpected(io_error(write_error));
            return {};
        }
        if (std::chrono::steady_clock::now() - started >= limit) {
            auto killed = child->kill();
            if (!killed) return std::unexpected(io_error(killed.error()));
            return std::unexpected(join_error(kJoinHung));
        }
        // Wakes early when the helper reads its input or writes errors.
        pollfd fds[2] = {{in->write.valid() ? in->write.get() : -1, POLLOUT, 0},
                         {err_open ? err->read.get() : -1, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(limits.poll.count())) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(limits.poll);
        }
    }
}

}  // namespace orvo::capture::camera
