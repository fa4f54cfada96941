#pragma once
// Frames as PNG images: 8-bit RGBA, the sRGB chunk with the perceptual intent,
// fast deflate with the filter chosen per row; and PNG files written through a
// temporary file in the destination's folder, so the destination is never
// left partly written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orvo::ui::frame_image {

// Takes the encoded bytes piece by piece; an error ends the encoding.
using Writer = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

// One PNG image of width x height from tightly packed RGBA rows, top first.
std::expected<void, std::string> encode_png(const Writer& writer, std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba);
// The same into a byte buffer (appended) and into an open file.
std::expected<void, std::string> encode_png(std::vector<std::uint8_t>& out, std::uint32_t width,
                                            std::uint32_t height, std::span<const std::uint8_t> rgba);
std::expected<void, std::string> encode_png(int fd, std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba);

// Writes the image as the PNG file `path` (its folder, or the current folder
// for a bare name): a new ".tmp" file there, encoded, synced, then moved to
// the destination in one step, over an existing file only when replace is
// true. On failure the temporary file is gone and the destination unchanged.
std::expected<void, std::string> write_png_file(const std::filesystem::path& path, bool replace,
                                                std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgba);

}  // namespace orvo::ui::frame_image
