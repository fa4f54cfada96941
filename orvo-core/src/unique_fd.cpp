#include "orvo_core/unique_fd.hpp"

#include <unistd.h>

namespace orvo::core {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace orvo::core
