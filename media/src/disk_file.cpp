#include "plenk_media/mux.hpp"
#include "plenk_media/byte_source.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plenk::media::isobmff::mux {
namespace {

using source::IoError;

constexpr std::uint64_t kMaxFileOffset = std::numeric_limits<std::int64_t>::max();

std::expected<void, IoError> check_range(std::uint64_t offset, std::size_t n) {
    if (n > kMaxFileOffset || offset > kMaxFileOffset - n) return std::unexpected(IoError::from_errno(EFBIG));
    return {};
}

}  // namespace

std::expected<DiskFile, IoError> DiskFile::create(const std::filesystem::path& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) return DiskFile(fd);
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    }
}

DiskFile& DiskFile::operator=(DiskFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DiskFile::~DiskFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::uint64_t, IoError> DiskFile::position() {
    const off_t p = ::lseek(fd_, 0, SEEK_CUR);
    if (p < 0) return std::unexpected(IoError::from_errno(errno));
    return static_cast<std::uint64_t>(p);
}

std::expected<void, IoError> DiskFile::seek(std::uint64_t offset) {
    if (offset > kMaxFileOffset) return std::unexpected(IoError::from_errno(EINVAL));
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

std::expected<void, IoError> DiskFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (auto ok = check_range(offset, bytes.size()); !ok) return ok;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0) return std::unexpected(IoError::from_errno(EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, IoError> DiskFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buf) {
    if (auto ok = check_range(offset, buf.size()); !ok) return ok;
    return source::detail::fill(buf, [&](std::size_t done, std::span<std::uint8_t> rest) -> std::expected<std::size_t, IoError> {
        const ssize_t got = ::pread(fd_, rest.data(), rest.size(), static_cast<off_t>(offset + done));
        if (got < 0) return std::unexpected(IoError::from_errno(errno));
        return static_cast<std::size_t>(got);
    });
}

std::expected<void, IoError> DiskFile::sync() {
    if (::fsync(fd_) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

}  // namespace plenk::media::isobmff::mux
