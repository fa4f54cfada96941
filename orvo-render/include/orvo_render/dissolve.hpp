#pragma once
// The scene dissolve: a copy of one composed scene (the peer) mixed back over a later composite
// with a constant weight, on linear colour.

#include <orvo_platform/gpu_program.hpp>
#include <orvo_platform/gpu_texture.hpp>

#include <expected>

namespace orvo::render {

class Dissolve {
public:
    // The peer texture of the output's size (one level, RGBA 8-bit sRGB) and the mixing program.
    static std::expected<Dissolve, platform::GpuError> create(const platform::Texture& output);

    // Copies the output (level 0) into the peer texture.
    std::expected<void, platform::GpuError> capture(const platform::Texture& output);

    // output = amount x peer + (1 - amount) x output on linear colour; alpha = peer alpha.
    std::expected<void, platform::GpuError> blend(const platform::RenderTarget& output, float amount) const;

    const platform::Texture& peer() const { return peer_; }

private:
    Dissolve(platform::Texture peer, platform::Program program) : peer_(std::move(peer)), program_(std::move(program)) {}
    platform::Texture peer_;
    platform::Program program_;
};

}  // namespace orvo::render
