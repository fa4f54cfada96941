#pragma once
// The three faces compiled into the program, in the order of the text font values.

#include <cstdint>
#include <span>

namespace orvo::render::fonts {

std::span<const std::uint8_t> inter_regular();
std::span<const std::uint8_t> source_serif4_regular();
std::span<const std::uint8_t> ibm_plex_mono_regular();

}  // namespace orvo::render::fonts
