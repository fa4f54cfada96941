#include "process_exit.hpp"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace orvo::camera_helper {

namespace {
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}
}  // namespace

void fail(std::string_view message) {
    std::string line(message);
    line += '\n';
    write_all(STDERR_FILENO, line);
    // Other threads may still be running: the process ends here without unwinding them.
    ::_exit(1);
}

void put(std::string_view text) { write_all(STDOUT_FILENO, text); }

void succeed() { ::_exit(0); }

}  // namespace orvo::camera_helper
