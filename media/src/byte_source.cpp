#include "plenk_media/byte_source.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk::media::source {
namespace {

constexpr std::uint64_t kMaxFileOffset = std::numeric_limits<std::int64_t>::max();

std::expected<int, IoError> open_read_only(const std::filesystem::path& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    }
}

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

std::expected<FileSource, IoError> FileSource::open(const std::filesystem::path& path) {
    const auto fd = open_read_only(path);
    if (!fd) return std::unexpected(fd.error());
    return adopt(*fd);
}

std::expected<FileSource, IoError> FileSource::adopt(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        close_fd(fd);
        return std::unexpected(IoError::from_errno(err));
    }
    return FileSource(fd, st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
    if (this != &other) {
        close_fd(fd_);
        fd_ = std::exchange(other.fd_, -1);
        len_ = std::exchange(other.len_, 0);
    }
    return *this;
}

FileSource::~FileSource() { close_fd(fd_); }

std::expected<void, IoError> FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const {
    if (buf.size() > kMaxFileOffset || offset > kMaxFileOffset - buf.size()) return std::unexpected(eof());
    return detail::fill(buf, [&](std::size_t done, std::span<std::uint8_t> rest) -> std::expected<std::size_t, IoError> {
        const ssize_t got = ::pread(fd_, rest.data(), rest.size(), static_cast<off_t>(offset + done));
        if (got < 0) return std::unexpected(IoError::from_errno(errno));
        return static_cast<std::size_t>(got);
    });
}

std::expected<FileReader, IoError> FileReader::open(const std::filesystem::path& path) {
    const auto fd = open_read_only(path);
    if (!fd) return std::unexpected(fd.error());
    return FileReader(*fd);
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        close_fd(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileReader::~FileReader() { close_fd(fd_); }

std::expected<std::size_t, IoError> FileReader::read(std::span<std::uint8_t> buf) {
    const ssize_t got = ::read(fd_, buf.data(), buf.size());
    if (got < 0) return std::unexpected(IoError::from_errno(errno));
    return static_cast<std::size_t>(got);
}

std::expected<std::uint64_t, IoError> FileReader::seek(std::uint64_t offset) {
    if (offset > kMaxFileOffset) return std::unexpected(IoError::from_errno(EINVAL));
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) return std::unexpected(IoError::from_errno(errno));
    return static_cast<std::uint64_t>(at);
}

std::expected<std::uint64_t, IoError> FileReader::seek_end() {
    const off_t at = ::lseek(fd_, 0, SEEK_END);
    if (at < 0) return std::unexpected(IoError::from_errno(errno));
    return static_cast<std::uint64_t>(at);
}

}  // namespace plenk::media::source
