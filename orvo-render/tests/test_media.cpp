#include "test_media.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace orvo::render::testing {

std::vector<std::uint8_t> make_png(const RgbaImage& image) {
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    p.width = image.width;
    p.height = image.height;
    p.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&p, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) throw std::runtime_error(p.message);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&p, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) throw std::runtime_error(p.message);
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> make_jpeg(const RgbaImage& image, int quality) {
    tjhandle h = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(h, image.pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height), TJPF_RGBA,
                    &jpeg, &size, TJSAMP_420, quality, 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(h));
    std::vector<std::uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(h);
    return out;
}

namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

void put_be32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}
void put_le16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

// LZW with 8-bit roots and a clear code often enough that codes stay 9 bits.
void put_lzw(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& indices) {
    std::vector<std::uint8_t> packed;
    std::uint32_t bits = 0, count = 0;
    auto code = [&](std::uint32_t c) {
        bits |= c << count;
        count += 9;
        while (count >= 8) {
            packed.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    code(256);
    std::size_t run = 0;
    for (std::uint8_t i : indices) {
        if (run == 250) {
            code(256);
            run = 0;
        }
        code(i);
        ++run;
    }
    code(257);
    if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
    out.push_back(8);
    for (std::size_t i = 0; i < packed.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i), packed.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put_be32(v, 13);
    const std::size_t type_at = v.size();
    v.insert(v.end(), {'I', 'H', 'D', 'R'});
    put_be32(v, width);
    put_be32(v, height);
    v.insert(v.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    put_be32(v, crc32(&v[type_at], v.size() - type_at));
    return v;
}

std::vector<std::uint8_t> make_gif(const GifSpec& spec) {
    std::vector<std::uint8_t> v = {'G', 'I', 'F', '8', '9', 'a'};
    put_le16(v, spec.width);
    put_le16(v, spec.height);
    v.push_back(0xF7);  // global table of 256 entries
    v.push_back(0);
    v.push_back(0);
    for (std::size_t i = 0; i < 256; ++i) {
        const auto c = i < spec.palette.size() ? spec.palette[i] : std::array<std::uint8_t, 3>{0, 0, 0};
        v.insert(v.end(), c.begin(), c.end());
    }
    for (const GifFrame& f : spec.frames) {
        v.insert(v.end(), {0x21, 0xF9, 4});
        v.push_back(static_cast<std::uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
        put_le16(v, f.delay_cs);
        v.push_back(static_cast<std::uint8_t>(f.transparent >= 0 ? f.transparent : 0));
        v.push_back(0);
        v.push_back(0x2C);
        put_le16(v, f.left);
        put_le16(v, f.top);
        put_le16(v, f.width);
        put_le16(v, f.height);
        v.push_back(0);
        put_lzw(v, f.indices);
    }
    v.push_back(0x3B);
    return v;
}

std::string write_snapshot(const std::string& name, const RgbaImage& image) {
    const std::filesystem::path dir = std::filesystem::path(ORVO_SNAPSHOT_DIR);
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / (name + ".png");
    const auto bytes = make_png(image);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

}  // namespace orvo::render::testing
