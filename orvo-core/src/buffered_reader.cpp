#include "orvo_core/buffered_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace orvo::core {

namespace {

std::expected<std::size_t, std::error_code> read_fd(int fd, std::span<std::uint8_t> into) {
    for (;;) {
        ssize_t n = ::read(fd, into.data(), into.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
    }
}

}  // namespace

std::expected<std::size_t, std::error_code> FdInput::read(std::span<std::uint8_t> into) {
    return read_fd(fd_.get(), into);
}

std::expected<std::size_t, std::error_code> BorrowedFdInput::read(std::span<std::uint8_t> into) {
    return read_fd(fd_, into);
}

std::expected<std::size_t, std::error_code> MemoryInput::read(std::span<std::uint8_t> into) {
    const std::size_t n = std::min(into.size(), bytes_.size());
    if (n > 0) std::memcpy(into.data(), bytes_.data(), n);
    bytes_ = bytes_.subspan(n);
    return n;
}

std::expected<void, std::error_code> BufferedReader::refill() {
    pos_ = 0;
    end_ = 0;
    auto n = input_->read(buffer_);
    if (!n) return std::unexpected(n.error());
    end_ = *n;
    return {};
}

std::expected<std::size_t, std::error_code> BufferedReader::read_slow(std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        if (pos_ == end_) {
            if (auto r = refill(); !r) return std::unexpected(r.error());
            if (end_ == 0) break;
        }
        const std::size_t n = std::min(into.size() - done, end_ - pos_);
        std::memcpy(into.data() + done, buffer_.data() + pos_, n);
        pos_ += n;
        done += n;
    }
    return done;
}

std::expected<std::uint64_t, std::error_code> BufferedReader::skip(std::uint64_t n) {
    std::uint64_t done = 0;
    while (done < n) {
        if (pos_ == end_) {
            if (auto r = refill(); !r) return std::unexpected(r.error());
            if (end_ == 0) break;
        }
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, end_ - pos_));
        pos_ += step;
        done += step;
    }
    return done;
}

}  // namespace orvo::core
