#pragma once
// Standard Base64 (RFC 4648 alphabet) with padding; decoding is strict: no
// white space, the length a multiple of four, padding only at the end and no
// stray bits under it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::render::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
// The error is the decoder's text.
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

}  // namespace orvo::render::base64
