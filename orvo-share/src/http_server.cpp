#include "orvo_share/http_server.hpp"

#include "orvo_core/unique_fd.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace orvo::share::http {
namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxConnections = 64;
constexpr auto kHeadTime = std::chrono::seconds(10);
constexpr timeval kSocketTime{10, 0};

std::error_code last_error() { return {errno, std::system_category()}; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool token_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 416: return "Range Not Satisfiable";
        case 422: return "Unprocessable Entity";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
    }
    return "Status";
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

namespace detail {

struct Connection {
    core::UniqueFd fd;
    std::string buffer;  // bytes received and not yet used
    std::chrono::steady_clock::time_point deadline;
    std::shared_ptr<Core> core;
    ~Connection();
};

struct Core : std::enable_shared_from_this<Core> {
    core::UniqueFd listener;
    core::UniqueFd wake_read, wake_write;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Request> queue;
    std::vector<std::unique_ptr<Connection>> returned;
    bool closed = false;
    std::size_t open_connections = 0;  // guarded by mutex

    void wake() {
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(wake_write.get(), &byte, 1);
    }

    void give_back(std::unique_ptr<Connection> c) {
        std::unique_lock lock(mutex);
        if (closed) {
            lock.unlock();
            c.reset();  // its destructor takes the lock
            return;
        }
        returned.push_back(std::move(c));
        wake();
    }

    // A whole head at the front of the buffer becomes a queued request; false when the
    // connection is to be closed (after an error answer).
    enum class Head { incomplete, queued, refused };
    Head take_head(std::unique_ptr<Connection>& c);

    void run();
};

Connection::~Connection() {
    if (!core) return;
    std::lock_guard lock(core->mutex);
    --core->open_connections;
}

}  // namespace detail

using detail::Connection;
using detail::Core;

Request::Request() = default;
Request::Request(Request&&) noexcept = default;
Request& Request::operator=(Request&&) noexcept = default;
Request::~Request() = default;

std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& h : headers_) {
        if (same_name(h.name, name)) return std::string_view(h.value);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Request::content_length() const {
    if (header("Transfer-Encoding")) return std::nullopt;
    const auto text = header("Content-Length");
    if (!text) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return n;
}

std::expected<std::string, std::error_code> Request::read_body(std::size_t limit) {
    const auto declared = content_length();
    if (!declared || !connection_) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const auto expect = header("Expect");
    if (expect && same_name(*expect, "100-continue") && !continue_sent_ && *declared > 0) {
        continue_sent_ = true;
        if (!send_all(connection_->fd.get(), "HTTP/1.1 100 Continue\r\n\r\n")) return std::unexpected(last_error());
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(*declared, limit);
    std::string body;
    auto& buffer = connection_->buffer;
    while (body.size() < wanted) {
        if (!buffer.empty()) {
            const auto n = std::min<std::size_t>(buffer.size(), wanted - body.size());
            body.append(buffer, 0, n);
            buffer.erase(0, n);
            continue;
        }
        std::array<char, 8192> chunk;
        const ssize_t n = ::recv(connection_->fd.get(), chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_error());
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::connection_reset));
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
    }
    body_read_ += body.size();
    return body;
}

std::expected<void, std::error_code> Request::respond(Response response) {
    if (!connection_) return std::unexpected(std::make_error_code(std::errc::not_connected));
    auto connection = std::move(connection_);
    const auto declared = content_length();
    const bool unread = header("Transfer-Encoding").has_value() || (declared && *declared != body_read_) ||
                        (!declared && header("Content-Length"));
    const bool close = !keep_alive_ || unread;
    const std::uint64_t length = response.source ? response.length : response.body.size();

    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason(response.status)) + "\r\n";
    for (const auto& h : response.headers) head += h.name + ": " + h.value + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    const int fd = connection->fd.get();
    const bool with_body = method_ != "HEAD";
    if (with_body && !response.source) head += response.body;
    if (!send_all(fd, head)) return std::unexpected(last_error());
    if (with_body && response.source) {
        std::vector<char> chunk(64 * 1024);
        for (std::uint64_t left = length; left > 0;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            const auto got = response.source(std::span(chunk.data(), want));
            if (!got) return std::unexpected(got.error());
            if (*got == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
            if (!send_all(fd, std::string_view(chunk.data(), *got))) return std::unexpected(last_error());
            left -= *got;
        }
    }
    if (!close) core_->give_back(std::move(connection));
    return {};
}

Core::Head Core::take_head(std::unique_ptr<Connection>& c) {
    const auto end = c->buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (c->buffer.size() > kMaxHead) {
            send_all(c->fd.get(), "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return Head::refused;
        }
        return Head::incomplete;
    }
    if (end + 4 > kMaxHead) {
        send_all(c->fd.get(), "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return Head::refused;
    }
    const std::string head = c->buffer.substr(0, end + 2);
    c->buffer.erase(0, end + 4);

    Request request;
    bool ok = true;
    std::size_t at = 0;
    auto next_line = [&]() -> std::optional<std::string_view> {
        const auto eol = head.find("\r\n", at);
        if (eol == std::string::npos) return std::nullopt;
        std::string_view line(head.data() + at, eol - at);
        at = eol + 2;
        return line;
    };
    const auto first = next_line();
    std::string_view version;
    if (first) {
        const auto sp1 = first->find(' ');
        const auto sp2 = first->rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) {
            ok = false;
        } else {
            request.method_ = std::string(first->substr(0, sp1));
            request.target_ = std::string(first->substr(sp1 + 1, sp2 - sp1 - 1));
            version = first->substr(sp2 + 1);
            ok = !request.method_.empty() && std::all_of(request.method_.begin(), request.method_.end(), token_char) &&
                 !request.target_.empty() && request.target_.find(' ') == std::string::npos &&
                 (version == "HTTP/1.1" || version == "HTTP/1.0");
        }
    } else {
        ok = false;
    }
    while (ok) {
        const auto line = next_line();
        if (!line || line->empty()) break;
        const auto colon = line->find(':');
        const auto name = line->substr(0, colon);
        if (colon == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), token_char)) {
            ok = false;  // also a folded line, which starts with white space
            break;
        }
        const auto value = trim(line->substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](char ch) { return ch == '\r' || ch == '\n' || ch == '\0'; })) ok = false;
        request.headers_.push_back({std::string(name), std::string(value)});
    }
    // Content-Length given twice with different values, or not a number, is refused.
    if (ok && !request.header("Transfer-Encoding")) {
        std::optional<std::string_view> seen;
        for (const auto& h : request.headers_) {
            if (!same_name(h.name, "Content-Length")) continue;
            if (seen && *seen != h.value) ok = false;
            seen = h.value;
        }
        if (seen && !request.content_length()) ok = false;
    }
    if (!ok) {
        send_all(c->fd.get(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return Head::refused;
    }
    const auto connection = request.header("Connection");
    request.keep_alive_ = version == "HTTP/1.1" && !(connection && same_name(*connection, "close"));
    request.connection_ = std::move(c);
    request.core_ = shared_from_this();
    std::lock_guard lock(mutex);
    queue.push_back(std::move(request));
    ready.notify_one();
    return Head::queued;
}

void Core::run() {
    std::list<std::unique_ptr<Connection>> idle;
    for (;;) {
        std::vector<std::unique_ptr<Connection>> back;
        bool full = false;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            back.swap(returned);
            full = open_connections >= kMaxConnections;
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto& c : back) {
            c->deadline = now + kHeadTime;
            if (take_head(c) == Head::incomplete) idle.push_back(std::move(c));
        }
        std::vector<pollfd> fds;
        fds.push_back({wake_read.get(), POLLIN, 0});
        fds.push_back({listener.get(), static_cast<short>(full ? 0 : POLLIN), 0});
        for (const auto& c : idle) fds.push_back({c->fd.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;

        if (fds[0].revents & POLLIN) {
            std::array<char, 64> drain;
            [[maybe_unused]] auto n = ::read(wake_read.get(), drain.data(), drain.size());
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSocketTime, sizeof kSocketTime);
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kSocketTime, sizeof kSocketTime);
                auto c = std::make_unique<Connection>();
                c->fd = core::UniqueFd(fd);
                c->deadline = std::chrono::steady_clock::now() + kHeadTime;
                {
                    std::lock_guard lock(mutex);
                    ++open_connections;
                }
                c->core = shared_from_this();
                idle.push_back(std::move(c));
            }
        }
        std::size_t index = 2;
        const auto after = std::chrono::steady_clock::now();
        for (auto it = idle.begin(); it != idle.end(); ++index) {
            if (index >= fds.size()) break;  // accepted during this round
            bool drop = false;
            if (fds[index].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::array<char, 8192> chunk;
                const ssize_t n = ::recv((*it)->fd.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (n > 0) {
                    (*it)->buffer.append(chunk.data(), static_cast<std::size_t>(n));
                    const auto head = take_head(*it);
                    if (head != Head::incomplete) {
                        it = idle.erase(it);
                        continue;
                    }
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    drop = true;
                }
            }
            if (drop || after > (*it)->deadline) {
                it = idle.erase(it);
                continue;
            }
            ++it;
        }
    }
}

std::optional<Address> Address::parse(std::string_view ip, std::uint16_t port) {
    const std::string text(ip);
    Address a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        a.length = sizeof(sockaddr_in);
        return a;
    }
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        a.length = sizeof(sockaddr_in6);
        return a;
    }
    return std::nullopt;
}

Address Address::from(const sockaddr* address, socklen_t length) {
    Address a;
    std::memcpy(&a.storage, address, std::min<std::size_t>(length, sizeof a.storage));
    a.length = length;
    return a;
}

std::string Address::ip() const {
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (storage.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text.data(), text.size());
    } else {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text.data(), text.size());
    }
    return text.data();
}

std::uint16_t Address::port() const {
    return ntohs(storage.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&storage)->sin_port
                                              : reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
}

std::string Address::host_port() const {
    std::string text;
    if (storage.ss_family == AF_INET6) {
        text.append("[").append(ip()).append("]");
    } else {
        text = ip();
    }
    return text.append(":").append(std::to_string(port()));
}

bool Address::loopback() const {
    if (storage.ss_family == AF_INET) {
        return (ntohl(reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr) >> 24) == 127;
    }
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr);
}

bool Address::unspecified() const {
    if (storage.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr == 0;
    return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr);
}

std::expected<std::shared_ptr<Server>, std::error_code> Server::bind(const Address& address) {
    auto core = std::make_shared<Core>();
    const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(last_error());
    core->listener = core::UniqueFd(fd);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 || ::listen(fd, 128) != 0) {
        return std::unexpected(last_error());
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return std::unexpected(last_error());
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(last_error());
    core->wake_read = core::UniqueFd(pipe_fds[0]);
    core->wake_write = core::UniqueFd(pipe_fds[1]);

    std::shared_ptr<Server> server(new Server);
    server->local_ = Address::from(reinterpret_cast<const sockaddr*>(&bound), length);
    server->core_ = core;
    try {
        std::thread([core] { core->run(); }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
    return server;
}

Server::~Server() {
    std::deque<Request> dropped;
    std::vector<std::unique_ptr<Connection>> returned;
    {
        std::lock_guard lock(core_->mutex);
        core_->closed = true;
        dropped.swap(core_->queue);
        returned.swap(core_->returned);
        core_->wake();
    }
    core_->ready.notify_all();
}

std::expected<std::optional<Request>, std::error_code> Server::receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(core_->mutex);
    core_->ready.wait_for(lock, timeout, [&] { return core_->closed || !core_->queue.empty(); });
    if (core_->closed) return std::unexpected(std::make_error_code(std::errc::not_connected));
    if (core_->queue.empty()) return std::optional<Request>{};
    Request r = std::move(core_->queue.front());
    core_->queue.pop_front();
    return std::optional<Request>(std::move(r));
}

}  // namespace orvo::share::http
