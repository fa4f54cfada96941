#include "orvo_render/base64.hpp"
#include "orvo_render/image.hpp"
#include "resample.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::render::layer {

namespace {

std::uint32_t round_side(double v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(v)));  // std::round: halves away from zero
}

// RGB JPEG (alpha dropped) at the stored quality.
std::expected<std::vector<std::uint8_t>, Error> stored_jpeg(const RgbaImage& image) {
    std::vector<std::uint8_t> rgb(std::size_t{image.width} * image.height * 3);
    drop_alpha(image.pixels, rgb);
    return encode_jpeg(rgb, image.width, image.height, kStoredJpegQuality);
}

}  // namespace

std::expected<RgbaImage, Error> wallpaper(std::string_view text) {
    if (text.size() > kMaxImageTextBytes) return std::unexpected(Error::make(Error::Code::background_exceeds_project_limit));
    auto bytes = base64::decode(text);
    if (!bytes) return std::unexpected(Error::make(Error::Code::base64, bytes.error()));
    return decode(*bytes);
}

std::expected<core::SharedText, Error> import_wallpaper(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxPickedFileBytes) return std::unexpected(Error::make(Error::Code::background_file_too_large));
    auto image = decode(bytes);
    if (!image) return std::unexpected(image.error());
    for (const double bound : {1600.0, 1200.0, 900.0, 640.0}) {
        const double ratio = std::min(bound / image->width, bound / image->height);
        const RgbaImage scaled = resize_triangle(*image, round_side(image->width * ratio), round_side(image->height * ratio));
        auto jpeg = stored_jpeg(scaled);
        if (!jpeg) return std::unexpected(jpeg.error());
        if (jpeg->size() <= kMaxStoredJpegBytes) return core::SharedText(base64::encode(*jpeg));
    }
    return std::unexpected(Error::make(Error::Code::background_prepare_failed));
}

std::expected<RgbaImage, Error> webcam_background_thumbnail(std::string_view text) {
    auto image = wallpaper(text);
    if (!image) return std::unexpected(image.error());
    const std::uint32_t side = std::min(image->width, image->height);
    const RgbaImage square = crop(*image, (image->width - side) / 2, (image->height - side) / 2, side, side);
    return resize_triangle(square, 128, 128);
}

}  // namespace orvo::render::layer
