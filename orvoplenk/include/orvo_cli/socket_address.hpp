#pragma once
// An IP socket address as the command line writes it: "a.b.c.d:port" or
// "[ipv6]:port" with an optional numeric zone ("[fe80::1%2]:80"). Host names
// are not addresses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::cli {

struct SocketAddress {
    enum class Family { v4, v6 };

    Family family = Family::v4;
    std::array<std::uint8_t, 16> address{};  // network order; v4 uses the first four bytes
    std::uint16_t port = 0;
    std::uint32_t scope_id = 0;  // v6 only

    // The address in the form it is parsed from, IPv6 in its shortest form.
    std::string to_string() const;

    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

std::optional<SocketAddress> parse_socket_address(std::string_view text);

}  // namespace orvo::cli
