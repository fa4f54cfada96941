#pragma once
// Looping animated GIF files: full RGBA frames of one size, each quantised to
// a palette of its own and compressed into an open file as it arrives.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace plenk::gif {

struct Error {
    struct Dimensions {
        std::uint32_t width = 0, height = 0;
    };
    struct InvalidSpeed {
        std::int32_t speed = 0;
    };
    struct FrameLength {
        std::uint64_t index = 0, actual = 0, expected = 0;
    };
    struct PreparedDimensions {
        std::uint16_t actual_width = 0, actual_height = 0, expected_width = 0, expected_height = 0;
    };
    struct NoFrames {};
    struct Encode {
        std::string message;
        std::error_code os;  // the operating system's error of a failed write, when it was one
    };

    enum class Kind { Dimensions, InvalidSpeed, FrameLength, PreparedDimensions, NoFrames, Encode };

    std::variant<Dimensions, InvalidSpeed, FrameLength, PreparedDimensions, NoFrames, Encode> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The fixed English text with the carried values filled in.
    std::string to_string() const;
    // The variant's name with its field names and values.
    std::string debug_string() const;
};

struct AnimationOptions {
    std::uint32_t speed = 10;  // quantiser sampling factor: 1 best and slowest, 30 fastest
    std::uint8_t dispose = 0;  // disposal method of every frame (0: none specified)
    bool repeat_forever = true;
};

struct RgbaFrame {
    std::span<const std::uint8_t> pixels;  // 4 bytes per pixel, rows top first, no padding
    std::uint16_t delay = 0;               // hundredths of a second
};

// One quantised frame: palette indices row by row and its own palette.
struct PreparedFrame {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> palette;  // r, g, b per entry; 1 to 256 entries
    std::optional<std::uint8_t> transparent;
};

// width x height x 4.
std::uint64_t rgba_len(std::uint16_t width, std::uint16_t height);

// Quantises RGBA pixels to at most 256 colours (neural-network palette learnt
// from every speed-th pixel; fully transparent pixels get a transparent index).
std::expected<PreparedFrame, Error> prepare_frame(std::uint32_t width, std::uint32_t height,
                                                  std::vector<std::uint8_t> pixels, std::uint32_t speed);

class AnimationWriter {
public:
    // Writes the stream header (and the looping extension) into the open file
    // fd at its current position; the file stays the caller's.
    static std::expected<AnimationWriter, Error> create(int fd, std::uint32_t width, std::uint32_t height,
                                                        AnimationOptions options);

    AnimationWriter(AnimationWriter&& other) noexcept;
    AnimationWriter& operator=(AnimationWriter&&) = delete;
    AnimationWriter(const AnimationWriter&) = delete;
    // A writer dropped unfinished still ends the stream (a failed write is ignored).
    ~AnimationWriter();

    std::expected<void, Error> write_frame(const RgbaFrame& frame);

    // Ends the stream with its trailer. An animation without a frame is refused
    // (NoFrames) and gets no trailer, so that it is never taken for a finished file.
    std::expected<void, Error> finish();

    std::uint64_t frames() const { return frames_; }

private:
    AnimationWriter(int fd, std::uint16_t width, std::uint16_t height, AnimationOptions options)
        : fd_(fd), width_(width), height_(height), options_(options) {}

    int fd_;
    std::uint16_t width_, height_;
    AnimationOptions options_;
    std::uint64_t frames_ = 0;
    bool open_ = true;
};

}  // namespace plenk::gif
