#include "helper_io.hpp"

#include "orvo_core/utf8.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvo::capture::helper_io {

std::error_code last_error() { return {errno, std::system_category()}; }

std::expected<Pipe, std::error_code> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
    return Pipe{core::UniqueFd(fds[0]), core::UniqueFd(fds[1])};
}

std::expected<std::pair<core::UniqueFd, core::UniqueFd>, std::error_code> make_socket_pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::unexpected(last_error());
    return std::pair{core::UniqueFd(fds[0]), core::UniqueFd(fds[1])};
}

namespace {

// Holds SIGPIPE back on this thread while it lives; one that a write raised is taken off again.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
    }
    ~PipeSignalHeld() {
        if (broken_ && !was_pending_) {
            const timespec zero{};
            while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    void saw(const std::error_code& error) {
        if (error == std::errc::broken_pipe) broken_ = true;
    }

private:
    sigset_t pipe_set_, old_;
    bool was_pending_ = false, broken_ = false;
};

}  // namespace

std::error_code write_all(int fd, std::string_view text) {
    PipeSignalHeld held;
    std::error_code error;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = last_error();
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    held.saw(error);
    return error;
}

std::expected<std::size_t, std::error_code> write_some(int fd, std::string_view text) {
    PipeSignalHeld held;
    for (;;) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        const std::error_code error = last_error();
        held.saw(error);
        return std::unexpected(error);
    }
}

std::string with_replacement(std::string_view bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) core::utf8::append_scalar(out, core::utf8::next_scalar(bytes, at));
    return out;
}

std::string read_at_most(int fd, std::size_t limit) {
    std::string text;
    while (text.size() < limit) {
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace orvo::capture::helper_io
