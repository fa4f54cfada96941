#pragma once
// Folders found on disk that a program is about to trust: a take's staging folder, a
// session's takes folder, the editor's recovery drafts. One is ours only when it is a real
// folder (not a link) owned by the user with no access for group or others, and everything
// in it is a regular file owned by the user with no other name (or, where the caller allows
// folders inside, a folder of the user's holding the same). Anything else is not ours: the caller
// names it and leaves it as it is, having opened nothing in it. Files of a folder found ours
// are opened below its descriptor without following a link, so a name changed afterwards
// cannot lead outside it.

#include "orvo_core/unique_fd.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace orvo::core {

enum class Distrust {
    link,               // the folder itself is a symbolic link
    not_folder,         // something other than a folder has the name
    other_owner,        // another user owns the folder
    open_to_others,     // group or others may enter or change it
    odd_entry,          // it holds a link, a pipe, a socket or a device
    other_owned_entry,  // it holds a file that another user owns
    linked_elsewhere,   // it holds a file that has another name too
    nested_folder,      // it holds a folder where none is expected
    unreadable,         // it could not be looked at
};

struct Distrusted {
    Distrust why = Distrust::unreadable;
    std::string entry;  // the name inside the folder that failed the check; empty for the folder
    int error = 0;      // the system's error when it could not be looked at
    // Why it is not ours, in the user's language.
    std::string reason() const;
};

// Opens the folder `name` inside the open folder `parent` (AT_FDCWD for a path) without
// following a link and checks it and what it holds; `nested` is how many levels of folders
// it may hold inside (each checked the same way).
std::expected<UniqueFd, Distrusted> open_own_folder(int parent, const char* name, int nested = 0);

// The folder `name` inside `parent` opened as it is, without following a link: a link or
// anything else that is no folder is refused. No other check is made.
std::expected<UniqueFd, Distrusted> open_real_folder(int parent, const char* name);

// Only the folder's own checks (a real folder of the user's that nobody else may enter), for
// a folder whose entries are each checked as they are used.
std::expected<UniqueFd, Distrusted> open_private_folder(int parent, const char* name);

// The same checks on a folder already open.
std::optional<Distrusted> check_own_folder(int folder, int nested = 0);

// The same checks on the entry `name` of an open folder, not followed if a link.
std::optional<Distrusted> check_own_entry(int folder, const char* name);

// The same checks on an open file, known by `name`: a regular file of the user's with a single name.
std::optional<Distrusted> check_own_file(int file, const std::string& name);

// Opens `name`, a single name, in the open folder `folder`: never through a symbolic link
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else openat
// with O_NOFOLLOW); O_CLOEXEC is added. An existing file must be the user's own, with one name.
std::expected<UniqueFd, std::error_code> open_own_file(int folder, std::string_view name, int flags, mode_t mode = 0);

// The line that names a folder (or a file) found that is not ours and was left as it is.
std::string left_alone_note(std::string_view path, const Distrusted& why, bool folder = true);

// Whether `path`, not followed if a link, names the open folder `folder` (the same device and
// inode): a folder renamed or replaced after its checks is not the one checked.
bool names_folder(const char* path, int folder);

}  // namespace orvo::core
