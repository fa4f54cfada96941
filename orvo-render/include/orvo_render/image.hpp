#pragma once
// Still images: decoding picked files and stored image texts (Base64 JPEG of
// bounded size) into RGBA pixels, preparing a picked picture for storage, and
// encoding RGB pixels as JPEG.

#include "orvo_core/shared.hpp"
#include "orvo_render/error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace orvo::render {

// Tightly packed 8-bit RGBA, straight alpha, rows top first.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// The RGB bytes of RGBA pixels: rgb holds exactly 3 bytes for every 4 of rgba.
void drop_alpha(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> rgb);

// A baseline JPEG (4:4:4) of tightly packed 8-bit RGB pixels, rows top first, exactly
// width x height x 3 bytes, at quality 1-100; other input fails with Code::image_decoder,
// as do the encoder's own failures (its text in detail).
std::expected<std::vector<std::uint8_t>, Error> encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                            std::uint32_t height, int quality);

namespace layer {

inline constexpr std::uint64_t kMaxPixels = 32'000'000;
inline constexpr std::uint64_t kMaxDecoderBytes = 167'772'160;  // 160 MiB
inline constexpr std::size_t kMaxStoredJpegBytes = 368'640;
inline constexpr std::size_t kMaxImageTextBytes = 491'520;       // Base64 of the JPEG limit
inline constexpr std::size_t kMaxPickedFileBytes = 33'554'432;   // 32 MiB
inline constexpr int kStoredJpegQuality = 82;

// PNG, JPEG or GIF (first frame), recognised by content. The size is read and
// checked (both sides non-zero, at most 32,000,000 pixels) before any pixel is
// decoded; decoder failures carry the decoder's text.
std::expected<RgbaImage, Error> decode(std::span<const std::uint8_t> bytes);

// A stored image text back to pixels: at most 491,520 bytes of text, Base64, decode.
std::expected<RgbaImage, Error> wallpaper(std::string_view text);

// A picked file (at most 32 MiB) as an image text: scaled to fit 1600, 1200,
// 900 or 640 pixels square (the first whose quality-82 RGB JPEG is at most
// 368,640 bytes), Base64.
std::expected<core::SharedText, Error> import_wallpaper(std::span<const std::uint8_t> bytes);

// The centred square of a stored image, 128 x 128, for the camera self view.
std::expected<RgbaImage, Error> webcam_background_thumbnail(std::string_view text);

}  // namespace layer
}  // namespace orvo::render
