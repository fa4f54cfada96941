#pragma once
// The GIF side of an export: composed frames with their lengths on the
// output clock become GIF frames whose delays follow the running total, so
// that rounding to hundredths of a second never adds up.

#include "orvo_encode/error.hpp"
#include "plenk_gif/write.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace orvo::encode {

class GifOutput {
public:
    // Every export animation: speed 10, no disposal, endless loop.
    static constexpr plenk::gif::AnimationOptions kOptions{10, 0, true};

    // Starts the animation in the open file fd (which stays the caller's).
    static std::expected<GifOutput, Error> create(int fd, std::uint32_t width, std::uint32_t height);

    // One frame lasting amount units of 1/timescale s. A frame that would end
    // within the same hundredth as the one before is dropped.
    std::expected<void, Error> push(std::span<const std::uint8_t> rgba, std::uint32_t amount, std::uint32_t timescale);

    // Ends the stream and syncs the file's data; gives the number of frames.
    // An animation without a frame fails with the GIF writer's NoFrames.
    std::expected<std::uint64_t, Error> finish();

private:
    GifOutput(plenk::gif::AnimationWriter writer, int fd) : writer_(std::move(writer)), fd_(fd) {}

    plenk::gif::AnimationWriter writer_;
    int fd_;
    std::uint64_t total_ = 0;  // sum of the amounts pushed
    std::uint64_t last_ = 0;   // end of the written frames in hundredths
    std::uint64_t count_ = 0;  // frames written
};

}  // namespace orvo::encode
