// A test program lies outside the build's bin/ folder: the helper programs its cases start
// are found in that folder.

#include "orvo_platform/own_parts.hpp"

namespace {
const bool kNamed = (orvo::platform::set_test_programs_folder(std::filesystem::path(ORVO_BUILD_PROGRAMS)), true);
}  // namespace
