#include "orvo_encode/fd_file.hpp"

#include <cerrno>
#include <limits>
#include <unistd.h>

namespace orvo::encode {
namespace {

using plenk::media::source::IoError;

constexpr std::uint64_t kMaxOffset = std::numeric_limits<off_t>::max();

std::expected<off_t, IoError> file_offset(std::uint64_t offset, std::size_t length) {
    if (length > kMaxOffset || offset > kMaxOffset - length) return std::unexpected(IoError::from_errno(EFBIG));
    return static_cast<off_t>(offset);
}

}  // namespace

std::expected<std::uint64_t, IoError> FdFile::position() {
    const off_t p = ::lseek(fd_, 0, SEEK_CUR);
    if (p < 0) return std::unexpected(IoError::from_errno(errno));
    return static_cast<std::uint64_t>(p);
}

std::expected<void, IoError> FdFile::seek(std::uint64_t offset) {
    const auto at = file_offset(offset, 0);
    if (!at) return std::unexpected(at.error());
    if (::lseek(fd_, *at, SEEK_SET) < 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

std::expected<void, IoError> FdFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const auto at = file_offset(offset, bytes.size());
    if (!at) return std::unexpected(at.error());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, *at + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0) return std::unexpected(IoError::unexpected_eof("failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, IoError> FdFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buf) {
    const auto at = file_offset(offset, buf.size());
    if (!at) return std::unexpected(at.error());
    std::size_t done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, *at + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0) return std::unexpected(plenk::media::source::fill_failed());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace orvo::encode
