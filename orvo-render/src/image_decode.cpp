#include "gif_reader.hpp"
#include "orvo_render/image.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <string>

namespace orvo::render::layer {

namespace {

enum class Format { png, jpeg, gif, unknown };

Format guess_format(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return Format::png;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::jpeg;
    if (b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0))
        return Format::gif;
    return Format::unknown;
}

// Both sides non-zero and the area within the pixel limit. With at most
// 32,000,000 pixels the RGBA buffer stays at 128,000,000 bytes, inside the
// decoder's 160 MiB.
std::expected<void, Error> check_size(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width * height > kMaxPixels)
        return std::unexpected(Error::make(Error::Code::image_too_large));
    static_assert(kMaxPixels * 4 <= kMaxDecoderBytes);
    return {};
}

Error decoder(std::string text) { return Error::make(Error::Code::image_decoder, std::move(text)); }

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::expected<RgbaImage, Error> decode_png(std::span<const std::uint8_t> bytes) {
    // The size is taken from the IHDR chunk, which must come first, before
    // libpng reads any further chunk.
    if (bytes.size() >= 24 && std::memcmp(&bytes[12], "IHDR", 4) == 0)
        if (auto ok = check_size(be32(&bytes[16]), be32(&bytes[20])); !ok) return std::unexpected(ok.error());
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::unexpected(decoder(image.message));
    auto guard = std::unique_ptr<png_image, void (*)(png_image*)>(&image, png_image_free);
    if (auto ok = check_size(image.width, image.height); !ok) return std::unexpected(ok.error());
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out{image.width, image.height, {}};
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return std::unexpected(decoder(image.message));
    return out;
}

std::expected<RgbaImage, Error> decode_jpeg(std::span<const std::uint8_t> bytes) {
    auto handle = std::unique_ptr<void, int (*)(tjhandle)>(tjInitDecompress(), tjDestroy);
    if (!handle) return std::unexpected(decoder(tjGetErrorStr2(nullptr)));
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colourspace) != 0)
        return std::unexpected(decoder(tjGetErrorStr2(handle.get())));
    if (auto ok = check_size(static_cast<std::uint64_t>(std::max(width, 0)), static_cast<std::uint64_t>(std::max(height, 0))); !ok)
        return std::unexpected(ok.error());
    RgbaImage out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    out.pixels.resize(std::size_t{out.width} * out.height * 4);
    // Warnings (a file that ends early) count as failures.
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), out.pixels.data(), width, 0,
                      height, TJPF_RGBA, TJFLAG_STOPONWARNING) != 0)
        return std::unexpected(decoder(tjGetErrorStr2(handle.get())));
    return out;
}

std::expected<RgbaImage, Error> decode_gif(std::span<const std::uint8_t> bytes) {
    auto reader = GifReader::open(bytes);
    if (!reader) return std::unexpected(decoder(reader.error().message()));
    if (auto ok = check_size(reader->width(), reader->height()); !ok) return std::unexpected(ok.error());
    auto frame = reader->next();
    if (!frame) return std::unexpected(decoder(frame.error().message()));
    if (!*frame) return std::unexpected(decoder("GIF holds no image"));
    const auto canvas = reader->canvas();
    return RgbaImage{reader->width(), reader->height(), std::vector<std::uint8_t>(canvas.begin(), canvas.end())};
}

}  // namespace

std::expected<RgbaImage, Error> decode(std::span<const std::uint8_t> bytes) {
    switch (guess_format(bytes)) {
        case Format::png: return decode_png(bytes);
        case Format::jpeg: return decode_jpeg(bytes);
        case Format::gif: return decode_gif(bytes);
        case Format::unknown: break;
    }
    return std::unexpected(decoder("The image format could not be determined"));
}

}  // namespace orvo::render::layer
