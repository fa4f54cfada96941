#include "base64.hpp"
#include "orvo_render/image.hpp"
#include "resample.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvo::render::layer {

namespace {

std::uint32_t round_side(double v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(v)));  // std::round: halves away from zero
}

// RGB JPEG (alpha dropped) at the stored quality.
std::expected<std::vector<std::uint8_t>, Error> encode_jpeg(const RgbaImage& image) {
    auto handle = std::unique_ptr<void, int (*)(tjhandle)>(tjInitCompress(), tjDestroy);
    if (!handle) return std::unexpected(Error::make(Error::Code::image_decoder, tjGetErrorStr2(nullptr)));
    std::vector<std::uint8_t> rgb(std::size_t{image.width} * image.height * 3);
    for (std::size_t i = 0, n = std::size_t{image.width} * image.height; i < n; ++i)
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = image.pixels[i * 4 + c];
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle.get(), rgb.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                               TJPF_RGB, &jpeg, &size, TJSAMP_444, kStoredJpegQuality, 0);
    auto freer = std::unique_ptr<unsigned char, void (*)(unsigned char*)>(jpeg, tjFree);
    if (rc != 0) return std::unexpected(Error::make(Error::Code::image_decoder, tjGetErrorStr2(handle.get())));
    return std::vector<std::uint8_t>(jpeg, jpeg + size);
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
        auto jpeg = encode_jpeg(scaled);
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
