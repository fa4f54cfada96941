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

// When `error`, the failure of a command that writes `destination`, comes from
// the disk or the folder that destination is written in, that failure as
// write_failure gives it; none otherwise. A full disk is known from the
// system's words in the error; a read-only disk or a refused permission is
// also tried on the destination's folder (a file made there without a name,
// so nothing appears), so an input that could not be read is not taken for it.
std::optional<AppError> destination_failure(const AppError& error, const std::filesystem::path& destination);

}  // namespace orvo::core
