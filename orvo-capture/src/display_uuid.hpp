#pragma once
// Display identities that survive a restart: a name-based (SHA-1) UUID.

#include <cstdint>
#include <span>
#include <string>

namespace orvo::capture {

// The name-based UUID of the bytes in our display namespace, as upper-case text.
std::string display_uuid(std::span<const std::uint8_t> name);

}  // namespace orvo::capture
