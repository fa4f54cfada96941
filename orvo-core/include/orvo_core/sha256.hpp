#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// Lower-case hexadecimal, as sha256sum prints it.
std::string to_hex(const Sha256Digest& digest);

}  // namespace orvo::core
