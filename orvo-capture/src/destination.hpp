#pragma once
// The destination of a project this library creates from other files (an import, a stitch).

#include "orvo_capture/error.hpp"

#include <expected>
#include <filesystem>

namespace orvo::capture {

// The destination made absolute (an empty one: Fault::EmptyPath) and checked: nothing there
// yet, not even a dangling link (else `exists`), inside an existing folder (else `no_parent`).
// The test of the destination's existence fails with its I/O error.
std::expected<std::filesystem::path, Error> new_project_destination(const std::filesystem::path& destination,
                                                                    Fault exists, Fault no_parent);

}  // namespace orvo::capture
