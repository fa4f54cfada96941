// Socket addresses as the command line accepts them.

#include "orvo_cli/socket_address.hpp"

#include <gtest/gtest.h>

namespace orvo::cli {
namespace {

TEST(SocketAddress, AcceptsIpv4AndBracketedIpv6WithAPort) {
    struct Case {
        std::string text;
        SocketAddress::Family family;
        std::uint16_t port;
        std::string written;  // to_string
    };
    const Case cases[] = {
        {"127.0.0.1:0", SocketAddress::Family::v4, 0, "127.0.0.1:0"},
        {"0.0.0.0:8080", SocketAddress::Family::v4, 8080, "0.0.0.0:8080"},
        {"255.255.255.255:65535", SocketAddress::Family::v4, 65535, "255.255.255.255:65535"},
        {"192.168.1.20:080", SocketAddress::Family::v4, 80, "192.168.1.20:80"},
        {"[::1]:9000", SocketAddress::Family::v6, 9000, "[::1]:9000"},
        {"[::]:0", SocketAddress::Family::v6, 0, "[::]:0"},
        {"[2001:DB8:0:0:0:0:0:1]:443", SocketAddress::Family::v6, 443, "[2001:db8::1]:443"},
        {"[::ffff:10.0.0.1]:1", SocketAddress::Family::v6, 1, "[::ffff:10.0.0.1]:1"},
        {"[fe80::1%3]:80", SocketAddress::Family::v6, 80, "[fe80::1%3]:80"},
    };
    for (const Case& c : cases) {
        const auto a = parse_socket_address(c.text);
        ASSERT_TRUE(a.has_value()) << c.text;
        EXPECT_EQ(a->family, c.family) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
        EXPECT_EQ(a->to_string(), c.written) << c.text;
        EXPECT_EQ(parse_socket_address(a->to_string()), a) << c.text;
    }
    const auto v4 = parse_socket_address("10.20.30.40:5");
    ASSERT_TRUE(v4.has_value());
    EXPECT_EQ(v4->address[0], 10);
    EXPECT_EQ(v4->address[3], 40);
}

TEST(SocketAddress, RefusesHostNamesAndMalformedAddresses) {
    const char* refused[] = {
        "localhost:8080", "example.com:80", "127.0.0.1",      "127.0.0.1:",      "127.0.0.1:65536",
        "127.0.0.1:-1",   "127.0.0.1:+80",  "127.0.0.1:8x",   ":8080",           "1.2.3:80",
        "1.2.3.4.5:80",   "256.0.0.1:80",   "01.2.3.4:80",    "1..2.3:80",       "1.2.3.4 :80",
        "::1:80",         "[::1]",          "[::1]80",        "[::1]:",          "[::1]:99999",
        "[127.0.0.1]:80", "[]:80",          "[::1%eth0]:80",  "[::1%]:80",       "[fe80::1%4294967296]:80",
        "[gggg::1]:80",   "",               "1.2.3.4:100000", "[::1]:80:80",     "1.2.3.4:80:80",
    };
    for (const char* text : refused) EXPECT_FALSE(parse_socket_address(text).has_value()) << text;
}

}  // namespace
}  // namespace orvo::cli
