#include "desktop_child.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvo::platform::desktop {
namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    return true;
}

}  // namespace

std::expected<std::filesystem::path, std::string> locate(std::string_view name) {
    const auto folders = path_folders_of_environment();
    auto program = find_program(name, folders);
    if (!program) return std::unexpected(fmt::format("{} was not found on PATH", name));
    return *program;
}

std::expected<Finished, std::string> run_piped(std::string_view name, const std::vector<std::string>& args,
                                               std::span<const std::uint8_t> in, Output output) {
    auto program = locate(name);
    if (!program) return std::unexpected(program.error());
    Fd in_read, in_write, out_read, out_write;
    if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write))
        return std::unexpected(fmt::format("{}: no pipe: {}", name, std::strerror(errno)));
    auto child = spawn({.program = *program,
                        .args = args,
                        .in = Stdio::descriptor(in_read.fd),
                        .out = output == Output::keep ? Stdio::descriptor(out_write.fd) : Stdio::null(),
                        .err = Stdio::null(),
                        .env = {}});
    in_read.reset();
    out_write.reset();
    if (output == Output::discard) out_read.reset();
    if (!child) return std::unexpected(fmt::format("{} could not start: {}", name, child.error().message()));

    // A child that stops reading must not end us with SIGPIPE: writes are
    // refused with EPIPE instead, for this thread, while the pipe is fed.
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    Finished done;
    std::size_t fed = 0;
    if (in.empty()) in_write.reset();
    char chunk[65536];
    while (in_write.fd >= 0 || out_read.fd >= 0) {
        pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {in_write.fd, POLLOUT, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (out_read.fd >= 0 && fds[0].revents != 0) {
            const ssize_t n = ::read(out_read.fd, chunk, sizeof chunk);
            if (n > 0) done.out.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) out_read.reset();
        }
        if (in_write.fd >= 0 && fds[1].revents != 0) {
            const ssize_t n = ::write(in_write.fd, in.data() + fed, in.size() - fed);
            if (n > 0) fed += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || fed == in.size()) in_write.reset();
        }
    }
    // Drop a SIGPIPE raised meanwhile, then restore the mask.
    timespec zero{};
    while (sigtimedwait(&pipe_signal, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    auto status = child->wait();
    if (!status) return std::unexpected(fmt::format("{}: {}", name, status.error().message()));
    if (fed != in.size()) return std::unexpected(fmt::format("{} did not take its input", name));
    done.status = *status;
    return done;
}

}  // namespace orvo::platform::desktop
