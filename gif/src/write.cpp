#include "plenk_gif/write.hpp"

#include "quantise.hpp"
#include "stream.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace plenk::gif {
namespace {

constexpr std::uint32_t kMaxSide = 65535;
constexpr std::uint32_t kMinSpeed = 1;
constexpr std::uint32_t kMaxSpeed = 30;

std::expected<void, Error> check_size(std::uint32_t width, std::uint32_t height) {
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) {
        return std::unexpected(Error{Error::Dimensions{width, height}});
    }
    return {};
}

std::expected<void, Error> check_speed(std::uint32_t speed) {
    if (speed < kMinSpeed || speed > kMaxSpeed) {
        return std::unexpected(Error{Error::InvalidSpeed{static_cast<std::int32_t>(speed)}});
    }
    return {};
}

Error encode_error(std::string message) { return Error{Error::Encode{std::move(message), {}}}; }

// Writes all of bytes at the file's position; interrupted writes are retried.
std::expected<void, Error> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::error_code os(errno, std::system_category());
            return std::unexpected(Error{Error::Encode{os.message(), os}});
        }
        if (n == 0) return std::unexpected(encode_error("failed to write whole buffer"));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

std::uint64_t rgba_len(std::uint16_t width, std::uint16_t height) {
    return std::uint64_t{width} * height * 4;
}

std::expected<PreparedFrame, Error> prepare_frame(std::uint32_t width, std::uint32_t height,
                                                  std::vector<std::uint8_t> pixels, std::uint32_t speed) {
    if (auto r = check_size(width, height); !r) return std::unexpected(r.error());
    if (auto r = check_speed(speed); !r) return std::unexpected(r.error());
    const std::uint64_t expected = std::uint64_t{width} * 4 * height;
    if (pixels.size() != expected) return std::unexpected(Error{Error::FrameLength{0, pixels.size(), expected}});

    const std::size_t count = pixels.size() / 4;
    bool any_transparent = false;
    for (std::size_t i = 0; i < count && !any_transparent; ++i) any_transparent = pixels[4 * i + 3] == 0;

    // One entry is kept back for the transparent index when it is needed.
    const std::vector<Rgb> palette = build_palette(pixels, any_transparent ? 255 : 256, speed);

    PreparedFrame frame;
    frame.width = static_cast<std::uint16_t>(width);
    frame.height = static_cast<std::uint16_t>(height);
    for (const Rgb& c : palette) frame.palette.insert(frame.palette.end(), c.begin(), c.end());
    if (any_transparent) {
        frame.transparent = static_cast<std::uint8_t>(palette.size());
        frame.palette.insert(frame.palette.end(), {0, 0, 0});
    }

    NearestColour nearest(palette);
    frame.indices.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = pixels.data() + 4 * i;
        frame.indices[i] = p[3] == 0 ? *frame.transparent : nearest.find(Rgb{p[0], p[1], p[2]});
    }
    return frame;
}

std::expected<AnimationWriter, Error> AnimationWriter::create(int fd, std::uint32_t width, std::uint32_t height,
                                                              AnimationOptions options) {
    if (auto r = check_size(width, height); !r) return std::unexpected(r.error());
    if (auto r = check_speed(options.speed); !r) return std::unexpected(r.error());
    std::vector<std::uint8_t> head;
    put_header(head, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    if (options.repeat_forever) put_loop_forever(head);
    if (auto r = write_all(fd, head); !r) return std::unexpected(r.error());
    return AnimationWriter(fd, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), options);
}

AnimationWriter::AnimationWriter(AnimationWriter&& other) noexcept
    : fd_(other.fd_), width_(other.width_), height_(other.height_), options_(other.options_),
      frames_(other.frames_), open_(std::exchange(other.open_, false)) {}

AnimationWriter::~AnimationWriter() {
    if (open_ && frames_ > 0) {
        const std::uint8_t trailer = kTrailer;
        (void)write_all(fd_, std::span(&trailer, 1));
    }
}

std::expected<void, Error> AnimationWriter::write_frame(const RgbaFrame& frame) {
    const std::uint64_t expected = rgba_len(width_, height_);
    if (frame.pixels.size() != expected) {
        return std::unexpected(Error{Error::FrameLength{frames_, frame.pixels.size(), expected}});
    }
    auto prepared = prepare_frame(width_, height_, std::vector<std::uint8_t>(frame.pixels.begin(), frame.pixels.end()),
                                  options_.speed);
    if (!prepared) return std::unexpected(prepared.error());
    if (prepared->width != width_ || prepared->height != height_) {
        return std::unexpected(
            Error{Error::PreparedDimensions{prepared->width, prepared->height, width_, height_}});
    }
    std::vector<std::uint8_t> bytes;
    put_image(bytes, *prepared, frame.delay, options_.dispose);
    if (auto r = write_all(fd_, bytes); !r) return std::unexpected(r.error());
    if (frames_ != std::numeric_limits<std::uint64_t>::max()) ++frames_;
    return {};
}

std::expected<void, Error> AnimationWriter::finish() {
    if (!open_) return std::unexpected(encode_error("the animation is already finished"));
    open_ = false;
    if (frames_ == 0) return std::unexpected(Error{Error::NoFrames{}});
    const std::uint8_t trailer = kTrailer;
    return write_all(fd_, std::span(&trailer, 1));
}

}  // namespace plenk::gif
