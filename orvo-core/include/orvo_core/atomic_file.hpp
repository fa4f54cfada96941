#pragma once
// Files are never written in place: the content goes to a new temporary file in
// the destination folder, is synced, and is renamed over the destination in one
// step, after which the folder is synced too.

#include <expected>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace orvo::core {

// Writes data as name inside the folder open at dir_fd. The temporary file is
// ".tmp" and six random letters or digits, created exclusively with mode (before
// the umask). On failure the temporary file is removed and the destination is as it was.
std::expected<void, std::error_code> write_file_atomically(int dir_fd, std::string_view name,
                                                           std::string_view data, mode_t mode);

}  // namespace orvo::core
