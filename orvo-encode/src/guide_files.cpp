#include "guide_files.hpp"

#include <cerrno>
#include <unistd.h>

namespace orvo::encode::guide {
namespace {

std::unexpected<Error> io_error(int code) {
    return std::unexpected(Error{Error::Io{std::error_code(code, std::system_category())}});
}

}  // namespace

bool has_extension(const std::filesystem::path& path, std::string_view lower) {
    const std::string ext = path.extension().string();
    if (ext.size() != lower.size() + 1) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char c = ext[i + 1];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::expected<void, Error> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error(errno);
        }
        if (n == 0) return io_error(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, Error> BufferedWriter::write(std::string_view text) {
    if (buffer_.size() + text.size() > capacity_) {
        if (auto ok = flush(); !ok) return ok;
        if (text.size() >= capacity_) return write_all(fd_, text);
    }
    buffer_.append(text);
    return {};
}

std::expected<void, Error> BufferedWriter::flush() {
    auto ok = write_all(fd_, buffer_);
    buffer_.clear();
    return ok;
}

}  // namespace orvo::encode::guide
