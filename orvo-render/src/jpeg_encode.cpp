#include "orvo_render/image.hpp"

#include <turbojpeg.h>

#include <limits>
#include <memory>

namespace orvo::render {

void drop_alpha(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> rgb) {
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
        for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c];
    }
}

std::expected<std::vector<std::uint8_t>, Error> encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                            std::uint32_t height, int quality) {
    constexpr auto kIntMax = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    if (width == 0 || height == 0 || width > kIntMax || height > kIntMax ||
        rgb.size() != std::size_t{width} * height * 3 || quality < 1 || quality > 100) {
        return std::unexpected(Error::make(Error::Code::image_decoder, "invalid JPEG encoder input"));
    }
    auto handle = std::unique_ptr<void, int (*)(tjhandle)>(tjInitCompress(), tjDestroy);
    if (!handle) return std::unexpected(Error::make(Error::Code::image_decoder, tjGetErrorStr2(nullptr)));
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle.get(), rgb.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB,
                               &jpeg, &size, TJSAMP_444, quality, 0);
    auto freer = std::unique_ptr<unsigned char, void (*)(unsigned char*)>(jpeg, tjFree);
    if (rc != 0) return std::unexpected(Error::make(Error::Code::image_decoder, tjGetErrorStr2(handle.get())));
    return std::vector<std::uint8_t>(jpeg, jpeg + size);
}

}  // namespace orvo::render
