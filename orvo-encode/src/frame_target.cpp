#include "orvo_encode/frame_target.hpp"

namespace orvo::encode {

void CompositorTarget::set_camera_visible(bool visible) { compositor_.camera_visible = visible; }

std::expected<void, CompositorError> CompositorTarget::upload_camera(std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint8_t> rgba) {
    return compositor_.upload_camera(width, height, rgba);
}

std::expected<void, CompositorError> CompositorTarget::upload_camera_mask(std::uint32_t side,
                                                                          std::span<const std::uint8_t> mask) {
    return compositor_.upload_camera_mask(side, mask);
}

std::expected<void, CompositorError> CompositorTarget::upload(std::span<const std::uint8_t> rgba) {
    return compositor_.upload(rgba);
}

std::expected<void, CompositorError> CompositorTarget::composite_with_mask_preview(
    const core::timeline::Project& project, Tick t, const core::Graphic* preview) {
    return compositor_.composite_with_mask_preview(project, t, preview);
}

std::expected<void, CompositorError> CompositorTarget::capture_dissolve_peer() {
    return compositor_.capture_dissolve_peer();
}

std::expected<void, CompositorError> CompositorTarget::blend_dissolve_peer(float weight) {
    return compositor_.blend_dissolve_peer(weight);
}

}  // namespace orvo::encode
