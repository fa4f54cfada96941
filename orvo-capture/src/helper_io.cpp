#include "helper_io.hpp"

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

std::error_code write_all(int fd, std::string_view text) {
    // SIGPIPE is held back on this thread for the write; one it raised is taken off again.
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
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
    if (error == std::errc::broken_pipe && !was_pending) {
        const timespec zero{};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error;
}

std::pair<std::string, std::string> read_both(int out_fd, int err_fd) {
    std::string texts[2];
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[8192];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            texts[i].append(chunk, static_cast<std::size_t>(n));
        }
    }
    return {std::move(texts[0]), std::move(texts[1])};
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
