#pragma once
// Writing whole animations into temporary files for tests.

#include "plenk_gif/write.hpp"

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace plenk::gif::testing {

struct TestFrame {
    std::vector<std::uint8_t> rgba;
    std::uint16_t delay = 10;
};

// Creates path and writes the frames as one animation; the error of the first
// failing step, if any.
inline std::expected<void, Error> write_animation(const std::string& path, std::uint32_t width,
                                                  std::uint32_t height, const std::vector<TestFrame>& frames,
                                                  AnimationOptions options = {}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(Error{Error::Encode{"cannot create " + path, {}}});
    std::expected<void, Error> result;
    {
        auto writer = AnimationWriter::create(fd, width, height, options);
        if (!writer) {
            result = std::unexpected(writer.error());
        } else {
            for (const TestFrame& f : frames) {
                result = writer->write_frame(RgbaFrame{f.rgba, f.delay});
                if (!result) break;
            }
            if (result) result = writer->finish();
        }
    }
    ::close(fd);
    return result;
}

// A frame of one colour.
inline std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                       std::uint8_t b, std::uint8_t a = 255) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{width} * height * 4);
    for (std::uint32_t i = 0; i < width * height; ++i) out.insert(out.end(), {r, g, b, a});
    return out;
}

}  // namespace plenk::gif::testing
