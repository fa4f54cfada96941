#pragma once
// The compositor as the camera movies and the scene composition feed it: two small
// interfaces, and their implementation over the GPU compositor. Tests stand in for the GPU
// with their own implementation.

#include "orvo_render/compositor.hpp"
#include "orvo_render/compositor_error.hpp"

#include "orvo_core/graphics.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace orvo::core::timeline {
struct Project;
}

namespace orvo::encode {

using render::CompositorError;

// The compositor's camera layer.
class CameraLayerTarget {
public:
    virtual ~CameraLayerTarget() = default;
    // Whether the camera layer is drawn for the frame being prepared.
    virtual void set_camera_visible(bool visible) = 0;
    // The camera picture, width x height x 4 bytes of RGBA.
    virtual std::expected<void, CompositorError> upload_camera(std::uint32_t width, std::uint32_t height,
                                                               std::span<const std::uint8_t> rgba) = 0;
    // The person mask, side x side bytes (255 = person).
    virtual std::expected<void, CompositorError> upload_camera_mask(std::uint32_t side,
                                                                    std::span<const std::uint8_t> mask) = 0;
};

// The whole compositor as a frame is drawn into it.
class FrameTarget : public CameraLayerTarget {
public:
    // The screen frame, exactly the screen size x 4 bytes of RGBA.
    virtual std::expected<void, CompositorError> upload(std::span<const std::uint8_t> rgba) = 0;
    // Composes every layer of the project at source time t; the preview graphic, when given,
    // is drawn as if it were part of the project.
    virtual std::expected<void, CompositorError> composite_with_mask_preview(const core::timeline::Project& project,
                                                                             Tick t, const core::Graphic* preview) = 0;
    // Keeps a copy of the finished frame as the dissolve peer.
    virtual std::expected<void, CompositorError> capture_dissolve_peer() = 0;
    // Blends the kept peer over the finished frame with the given weight.
    virtual std::expected<void, CompositorError> blend_dissolve_peer(float weight) = 0;
};

// The GPU compositor behind both interfaces; it must outlive this view of it.
class CompositorTarget final : public FrameTarget {
public:
    explicit CompositorTarget(render::Compositor& compositor) : compositor_(compositor) {}

    void set_camera_visible(bool visible) override;
    std::expected<void, CompositorError> upload_camera(std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::uint8_t> rgba) override;
    std::expected<void, CompositorError> upload_camera_mask(std::uint32_t side,
                                                            std::span<const std::uint8_t> mask) override;
    std::expected<void, CompositorError> upload(std::span<const std::uint8_t> rgba) override;
    std::expected<void, CompositorError> composite_with_mask_preview(const core::timeline::Project& project, Tick t,
                                                                     const core::Graphic* preview) override;
    std::expected<void, CompositorError> capture_dissolve_peer() override;
    std::expected<void, CompositorError> blend_dissolve_peer(float weight) override;

private:
    render::Compositor& compositor_;
};

}  // namespace orvo::encode
