#pragma once
// A TCP port on the loopback that nothing listens on now, for a server a test starts to take:
// the kernel's choice for a socket bound to port 0. -1 when none could be had.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvo::test_support {

inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : -1;
}

}  // namespace orvo::test_support
