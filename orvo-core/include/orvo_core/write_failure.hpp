#pragma once
// A writer that failed because of where it writes, not because of what it
// reads: the disk is full, the disk is read-only, or the user may not write in
// the folder. Said as such, naming the file or folder the user asked for (never
// a hidden temporary), in the user's language.

#include "orvo_core/app_error.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

namespace orvo::core {

// The cause of a failed write as the user reads it ("The disk is full"), for
// the system errors that are the disk's or the folder's; none for any other.
std::optional<std::string> disk_cause(std::error_code error);

// "Cannot write {destination}" with the disk's cause below it.
AppError write_failure(const std::filesystem::path& destination, std::error_code error);

// "Cannot write temporary files in {folder} (TMPDIR)" with the disk's cause below it.
AppError temporary_folder_failure(const std::filesystem::path& folder, std::error_code error);

// When `error`, the failure of a command that writes `destination`, comes from
// a disk or a folder it writes in, that failure said as such; none otherwise.
// Known from the system's error the failure carries (AppError::system): a full
// disk at once; a read-only disk or a refused permission only when the folder
// also refuses a new file that way (a file made there without a name, so
// nothing appears), so an input that could not be read is not taken for it.
// The folder is the destination's (write_failure), or the system's temporary
// folder when the failing call was made there (temporary_folder_failure).
std::optional<AppError> destination_failure(const AppError& error, const std::filesystem::path& destination);

}  // namespace orvo::core
