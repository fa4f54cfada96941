#pragma once
// How orvo-camera ends: from any thread, with whole lines written straight to the
// standard streams.

#include <string_view>

namespace orvo::camera_helper {

// Writes the message and a line feed to standard error in one write and ends the
// process with code 1.
[[noreturn]] void fail(std::string_view message);
// Writes the text to standard output whole (no line feed added).
void put(std::string_view text);
// Ends the process with code 0.
[[noreturn]] void succeed();

}  // namespace orvo::camera_helper
