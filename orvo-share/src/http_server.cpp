#include "orvo_share/http_server.hpp"

#include "http_core.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

namespace orvo::share::http {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

}  // namespace

namespace detail {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<HeadSpan> find_head(std::string_view received) {
    std::size_t begin = 0;
    for (;;) {
        if (received.substr(begin).starts_with("\r\n")) {
            begin += 2;
        } else if (received.substr(begin).starts_with("\n")) {
            begin += 1;
        } else {
            break;
        }
    }
    for (std::size_t at = begin;;) {
        const auto eol = received.find('\n', at);
        if (eol == std::string_view::npos) return std::nullopt;
        const bool empty = eol == at || (eol == at + 1 && received[at] == '\r');
        if (empty && at != begin) return HeadSpan{begin, eol + 1};
        at = eol + 1;
    }
}

std::optional<Request> Core::parse(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const auto eol = head.find('\n');
        auto line = head.substr(0, eol);
        head.remove_prefix(std::min(head.size(), eol + 1));
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A bare CR anywhere else is refused (RFC 9112 allows that or reading it as a space).
        if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos) return std::nullopt;
        if (line.empty()) break;
        lines.push_back(line);
    }
    if (lines.empty()) return std::nullopt;
    Request request;
    const auto first = lines.front();
    const auto sp1 = first.find(' ');
    const auto sp2 = first.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
    request.method_ = std::string(first.substr(0, sp1));
    request.target_ = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    const auto version = first.substr(sp2 + 1);
    if (request.method_.empty() || !std::all_of(request.method_.begin(), request.method_.end(), token_char) ||
        request.target_.empty() || request.target_.find(' ') != std::string::npos ||
        !(version == "HTTP/1.1" || version == "HTTP/1.0")) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        const auto name = lines[i].substr(0, colon);
        // Also a folded line, which starts with white space.
        if (colon == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), token_char)) {
            return std::nullopt;
        }
        request.headers_.push_back({std::string(name), std::string(trim(lines[i].substr(colon + 1)))});
    }
    // More than one Host line is refused (RFC 9112 3.2); so is Content-Length given twice with
    // different values, or not a number.
    std::size_t hosts = 0;
    std::optional<std::string_view> length;
    for (const auto& h : request.headers_) {
        hosts += same_name(h.name, "Host");
        if (!same_name(h.name, "Content-Length")) continue;
        if (length && *length != h.value) return std::nullopt;
        length = h.value;
    }
    if (hosts > 1) return std::nullopt;
    if (length && !request.header("Transfer-Encoding") && !request.content_length()) return std::nullopt;
    const auto connection = request.header("Connection");
    request.keep_alive_ = version == "HTTP/1.1" && !(connection && same_name(*connection, "close"));
    return request;
}

void Core::notify_thread() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
}

bool Core::post(Outgoing outgoing) {
    {
        std::lock_guard lock(mutex);
        if (closed) return false;
        outbox.push_back(std::move(outgoing));
        answers_waiting.store(true, std::memory_order_release);
    }
    notify_thread();
    return true;
}

void Core::enqueue(Request request, std::uint64_t connection, std::optional<std::string> body) {
    request.connection_ = connection;
    request.core_ = shared_from_this();
    request.body_whole_ = body.has_value();
    if (body) request.body_ = std::move(*body);
    std::lock_guard lock(mutex);
    queue.push_back(std::move(request));
    ready.notify_one();
}

}  // namespace detail

using detail::Core;
using detail::Outgoing;

Request::Request() = default;

Request::Request(Request&& other) noexcept
    : method_(std::move(other.method_)), target_(std::move(other.target_)), headers_(std::move(other.headers_)),
      body_(std::move(other.body_)), body_whole_(other.body_whole_), keep_alive_(other.keep_alive_),
      body_read_(other.body_read_), connection_(std::exchange(other.connection_, 0)), core_(std::move(other.core_)) {}

Request& Request::operator=(Request&& other) noexcept {
    if (this != &other) {
        this->~Request();
        new (this) Request(std::move(other));
    }
    return *this;
}

Request::~Request() {
    if (connection_ != 0 && core_) {
        Outgoing end;
        end.connection = connection_;
        end.abandon = true;
        core_->post(std::move(end));
    }
}

std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& h : headers_) {
        if (detail::same_name(h.name, name)) return std::string_view(h.value);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Request::content_length() const {
    if (header("Transfer-Encoding")) return std::nullopt;
    const auto text = header("Content-Length");
    if (!text || text->empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return n;
}

std::expected<std::string, std::error_code> Request::read_body(std::size_t limit) {
    if (!body_whole_ || !content_length()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const auto n = std::min<std::size_t>(limit, body_.size());
    body_read_ = n;
    return body_.substr(0, n);
}

std::expected<void, std::error_code> Request::respond(Response response) {
    if (connection_ == 0 || !core_) return std::unexpected(std::make_error_code(std::errc::not_connected));
    const auto declared = content_length();
    const bool unread = header("Transfer-Encoding").has_value() || (declared && *declared != body_read_) ||
                        (!declared && header("Content-Length"));
    Outgoing out;
    out.connection = std::exchange(connection_, 0);
    out.close = !keep_alive_ || unread;
    const std::uint64_t length = response.file ? response.length : response.body.size();
    out.bytes = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason(response.status)) + "\r\n";
    for (const auto& h : response.headers) out.bytes += h.name + ": " + h.value + "\r\n";
    out.bytes += "Content-Length: " + std::to_string(length) + "\r\n";
    if (out.close) out.bytes += "Connection: close\r\n";
    out.bytes += "\r\n";
    if (method_ != "HEAD") {
        if (response.file) {
            out.file = std::move(response.file);
            out.length = length;
        } else {
            out.bytes += response.body;
        }
    }
    if (!core_->post(std::move(out))) return std::unexpected(std::make_error_code(std::errc::not_connected));
    return {};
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
    const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(last_error());
    core->listener = core::UniqueFd(fd);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The kernel caps the backlog at net.core.somaxconn; a burst of new connections waits there
    // while the facility thread takes them in turns.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 || ::listen(fd, 4096) != 0) {
        return std::unexpected(last_error());
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return std::unexpected(last_error());
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return std::unexpected(last_error());
    core->wake = core::UniqueFd(wake);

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
    std::vector<Outgoing> unsent;
    {
        std::lock_guard lock(core_->mutex);
        core_->closed = true;
        dropped.swap(core_->queue);
        unsent.swap(core_->outbox);
    }
    core_->notify_thread();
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
