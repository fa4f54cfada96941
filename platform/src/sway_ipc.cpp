#include "orvo_platform/sway_ipc.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvo::platform::sway {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kRunCommand = 0;
constexpr std::size_t kHeader = kMagic.size() + 2 * sizeof(std::uint32_t);
// A reply larger than this is no answer to one command.
constexpr std::uint32_t kLongestReply = 1 << 20;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string system_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Waits until the socket can be read or written, up to the deadline.
std::expected<void, std::string> wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::unexpected(std::string("sway did not answer in time"));
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return {};
        if (n < 0 && errno != EINTR) return std::unexpected(system_error("waiting for sway"));
    }
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        if (auto ready = wait_for(fd, POLLOUT, deadline); !ready) return ready;
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::unexpected(system_error("writing to sway"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::string> read_exactly(int fd, char* out, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    while (size > 0) {
        if (auto ready = wait_for(fd, POLLIN, deadline); !ready) return ready;
        const ssize_t n = ::recv(fd, out, size, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::unexpected(system_error("reading from sway"));
        }
        if (n == 0) return std::unexpected(std::string("sway closed its socket"));
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// The value after `"key":` in the text (spaces allowed around the colon), from `from` on:
// its first character's place; npos when the key is not there.
std::size_t value_of(std::string_view json, std::string_view key, std::size_t from = 0) {
    std::string quoted(1, '"');
    quoted.append(key);
    quoted.push_back('"');
    std::size_t at = json.find(quoted, from);
    if (at == std::string_view::npos) return at;
    at = json.find_first_not_of(" \t\r\n", at + quoted.size());
    if (at == std::string_view::npos || json[at] != ':') return std::string_view::npos;
    return json.find_first_not_of(" \t\r\n", at + 1);
}

}  // namespace

std::optional<std::filesystem::path> control_socket() {
    const char* path = std::getenv("SWAYSOCK");
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::filesystem::path(path);
}

std::expected<void, std::string> read_command_reply(std::string_view json) {
    bool any = false;
    for (std::size_t at = value_of(json, "success"); at != std::string_view::npos; at = value_of(json, "success", at)) {
        if (json.substr(at, 4) == "true") {
            any = true;
            continue;
        }
        // The failure's own words, where it gives them.
        const std::size_t error = value_of(json, "error", at);
        if (error == std::string_view::npos || json[error] != '"') return std::unexpected(std::string("sway refused the command"));
        const std::size_t end = json.find('"', error + 1);
        return std::unexpected("sway refused the command: " + std::string(json.substr(error + 1, end - error - 1)));
    }
    if (!any) return std::unexpected("sway answered " + std::string(json));
    return {};
}

std::expected<void, std::string> run_command(const std::filesystem::path& socket, std::string_view command,
                                             std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() >= sizeof(address.sun_path)) return std::unexpected("sway's socket path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const Socket fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return std::unexpected(system_error("opening a socket"));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)
        return std::unexpected(system_error("connecting to sway at " + path));

    std::string message(kMagic);
    const auto length = static_cast<std::uint32_t>(command.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof(length));
    message.append(reinterpret_cast<const char*>(&kRunCommand), sizeof(kRunCommand));
    message.append(command);
    if (auto sent = write_all(fd.get(), message, deadline); !sent) return sent;

    std::array<char, kHeader> header{};
    if (auto read = read_exactly(fd.get(), header.data(), header.size(), deadline); !read) return read;
    if (std::string_view(header.data(), kMagic.size()) != kMagic) return std::unexpected(std::string("sway's reply has no i3-ipc magic"));
    std::uint32_t size = 0, type = 0;
    std::memcpy(&size, header.data() + kMagic.size(), sizeof(size));
    std::memcpy(&type, header.data() + kMagic.size() + sizeof(size), sizeof(type));
    if (type != kRunCommand) return std::unexpected("sway answered with message type " + std::to_string(type));
    if (size > kLongestReply) return std::unexpected("sway's reply is too long: " + std::to_string(size) + " bytes");
    std::string reply(size, '\0');
    if (auto read = read_exactly(fd.get(), reply.data(), reply.size(), deadline); !read) return read;
    return read_command_reply(reply);
}

}  // namespace orvo::platform::sway
