#include "orvo_cli/socket_address.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <cstring>
#include <limits>

namespace orvo::cli {
namespace {

// A decimal number of at most max_digits digits that is at most max.
std::optional<std::uint64_t> bounded_decimal(std::string_view text, std::size_t max_digits, std::uint64_t max) {
    if (text.empty() || text.size() > max_digits) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > max) return std::nullopt;
    return n;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    const auto n = bounded_decimal(text, 5, std::numeric_limits<std::uint16_t>::max());
    if (!n) return std::nullopt;
    return static_cast<std::uint16_t>(*n);
}

// Four decimal parts from 0 to 255, without leading zeros.
bool parse_v4(std::string_view text, std::uint8_t* out) {
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        const std::string_view digits = part < 3 ? text.substr(0, dot) : text;
        if (part < 3 && dot == std::string_view::npos) return false;
        if (digits.size() > 1 && digits.front() == '0') return false;
        const auto n = bounded_decimal(digits, 3, 255);
        if (!n) return false;
        out[part] = static_cast<std::uint8_t>(*n);
        if (part < 3) text.remove_prefix(dot + 1);
    }
    return true;
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
    SocketAddress a;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        std::string_view host = text.substr(1, close - 1);
        const std::size_t percent = host.find('%');
        if (percent != std::string_view::npos) {
            const auto zone = bounded_decimal(host.substr(percent + 1), 10, std::numeric_limits<std::uint32_t>::max());
            if (!zone) return std::nullopt;
            a.scope_id = static_cast<std::uint32_t>(*zone);
            host = host.substr(0, percent);
        }
        // inet_pton reads a terminated string; anything longer than the
        // longest IPv6 text is not an address.
        char buffer[INET6_ADDRSTRLEN] = {};
        if (host.empty() || host.size() >= sizeof buffer) return std::nullopt;
        std::memcpy(buffer, host.data(), host.size());
        if (::inet_pton(AF_INET6, buffer, a.address.data()) != 1) return std::nullopt;
        a.family = SocketAddress::Family::v6;
        const auto port = parse_port(text.substr(close + 2));
        if (!port) return std::nullopt;
        a.port = *port;
        return a;
    }
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (!parse_v4(text.substr(0, colon), a.address.data())) return std::nullopt;
    const auto port = parse_port(text.substr(colon + 1));
    if (!port) return std::nullopt;
    a.port = *port;
    return a;
}

std::string SocketAddress::to_string() const {
    if (family == Family::v4) {
        return fmt::format("{}.{}.{}.{}:{}", address[0], address[1], address[2], address[3], port);
    }
    char buffer[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, address.data(), buffer, sizeof buffer);
    if (scope_id != 0) return fmt::format("[{}%{}]:{}", buffer, scope_id, port);
    return fmt::format("[{}]:{}", buffer, port);
}

}  // namespace orvo::cli
