#pragma once
// PNG snapshots of rendered frames for a person to look at, written into the test output folder
// (build/<flavour>/test-output/orvo-render/).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace orvo::render::test {

// Writes tightly packed RGBA rows (top first) as an 8-bit RGBA PNG named `name`.png; returns
// the path written, or an empty path when the file could not be written.
std::filesystem::path write_png_snapshot(std::string_view name, int width, int height,
                                         std::span<const std::uint8_t> rgba);

}  // namespace orvo::render::test
