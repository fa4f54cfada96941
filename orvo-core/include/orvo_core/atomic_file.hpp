#pragma once
// Files are never written in place: the content goes to a new temporary file in
// the destination folder, is synced, and is renamed over the destination in one
// step, after which the folder is synced too.

#include "orvo_core/unique_fd.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/types.h>

namespace orvo::core {

// Writes data as name inside the folder open at dir_fd. The temporary file is
// ".tmp" and six random letters or digits, created exclusively with mode (before
// the umask). On failure the temporary file is removed and the destination is as it was.
std::expected<void, std::error_code> write_file_atomically(int dir_fd, std::string_view name,
                                                           std::string_view data, mode_t mode);

// Moves the finished file `temp` of the folder open at dir_fd to `name` in one
// step, over an existing file when replace is true and otherwise only when
// nothing is there (EEXIST then), and syncs the folder. The caller removes
// `temp` when this fails.
std::expected<void, std::error_code> publish_file(int dir_fd, std::string_view temp, std::string_view name,
                                                  bool replace);

// Writes all of data to fd, retrying interrupted and short writes.
std::expected<void, std::error_code> write_all(int fd, std::string_view data);

// Six random letters or digits, for names that only have to be new.
std::string random_name_part();

// Creates a new file named prefix, six random letters or digits and suffix
// inside the folder open at dir_fd, exclusively with mode (a taken name
// retried), open for writing; gives it with its name.
std::expected<std::pair<UniqueFd, std::string>, std::error_code> create_new_file(int dir_fd, std::string_view prefix,
                                                                                std::string_view suffix, mode_t mode);

// Writes data to a new file named prefix, six random letters or digits and
// suffix inside the folder open at dir_fd (created exclusively with mode, a
// taken name retried), syncs it and the folder, and gives the name. On failure
// the file is removed.
std::expected<std::string, std::error_code> write_new_file(int dir_fd, std::string_view prefix,
                                                           std::string_view suffix, std::string_view data,
                                                           mode_t mode);

// The mode that a new folder made inside `folder` gets from the user's umask (and a default ACL
// of `folder`): that of a folder made there for the look and removed again. A folder built in
// private and then published gets it, as one the user makes.
std::expected<mode_t, std::error_code> new_folder_mode(const char* folder);

}  // namespace orvo::core
