#include "destination.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace orvo::capture {

std::expected<std::filesystem::path, Error> new_project_destination(const std::filesystem::path& destination,
                                                                    Fault exists, Fault no_parent) {
    if (destination.empty()) return std::unexpected(Error(Fault::EmptyPath));
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(destination, ec);
    if (ec) return std::unexpected(io_error(ec).on_path("reading", destination));
    struct stat st {};
    if (::lstat(absolute.c_str(), &st) == 0) return std::unexpected(Error(exists));
    if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(io_error(errno).on_path("reading", absolute));
    // A parent that is not an existing folder cannot hold the work folder either.
    const std::filesystem::path parent = absolute.parent_path();
    if (parent.empty() || parent == absolute || !std::filesystem::is_directory(parent, ec))
        return std::unexpected(Error(no_parent));
    return absolute;
}

}  // namespace orvo::capture
