#pragma once
// An animated GIF decoded for drawing: every frame as the full canvas in
// RGBA, with the cumulative end time of each frame.

#include "orvo_render/error.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace orvo::render {

struct Animation {
    static constexpr std::size_t kMaxFileBytes = 8'388'608;   // 8 MiB
    static constexpr std::uint32_t kMaxSide = 4096;
    static constexpr std::uint64_t kMaxPixels = 4'194'304;
    static constexpr std::size_t kMaxFrames = 600;
    static constexpr std::uint64_t kCacheBudget = 167'772'160;  // all cached animations together

    struct Frame {
        std::uint64_t end_ms = 0;  // from the start of the animation; frame k shows up to here
        std::vector<std::uint8_t> pixels;  // width x height x 4; colour zeroed where alpha is 0
    };
    std::vector<Frame> frames;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Decodes every frame while they fit `budget` bytes of pixels.
    static std::expected<Animation, Error> decode(std::span<const std::uint8_t> bytes, std::uint64_t budget);

    std::uint64_t frame_bytes() const { return std::uint64_t{width} * height * 4; }
    std::uint64_t memory_bytes() const { return frames.size() * frame_bytes(); }

    // The frame shown `elapsed_ms` after the start: the position is taken
    // modulo the last end time, and the first frame whose end exceeds it shows.
    std::size_t frame_at(std::uint64_t elapsed_ms) const;
};

}  // namespace orvo::render
