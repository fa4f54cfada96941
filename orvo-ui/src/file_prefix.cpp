#include "file_prefix.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::ui::file_prefix {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::expected<OpenFile, std::error_code> open(const std::filesystem::path& path) {
    core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    return OpenFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::expected<std::string, std::error_code> read(const OpenFile& file, std::size_t limit) {
    std::string out;
    out.resize(std::min<std::uint64_t>(limit, file.size > 0 ? file.size : 65536));
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used >= limit) break;
            out.resize(std::min<std::size_t>(limit, out.size() * 2 + 4096));
        }
        const ssize_t n = ::read(file.fd.get(), out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return out;
}

}  // namespace orvo::ui::file_prefix
