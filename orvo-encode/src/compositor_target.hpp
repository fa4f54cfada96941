#pragma once
// The GPU compositor as the frame composition draws into it.

#include "orvo_encode/composition.hpp"
#include "orvo_render/compositor.hpp"

namespace orvo::encode {

class CompositorTarget final : public composition::FrameTarget {
public:
    explicit CompositorTarget(render::Compositor& compositor) : compositor_(compositor) {}

    void set_camera_visible(bool visible) override { compositor_.camera_visible = visible; }
    std::expected<void, CompositorFailure> upload_camera(std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint8_t> rgba) override {
        return passed(compositor_.upload_camera(width, height, rgba));
    }
    std::expected<void, CompositorFailure> upload_camera_mask(std::uint32_t side,
                                                              std::span<const std::uint8_t> mask) override {
        return passed(compositor_.upload_camera_mask(side, mask));
    }
    std::expected<void, CompositorFailure> upload(std::span<const std::uint8_t> rgba) override {
        return passed(compositor_.upload(rgba));
    }
    std::expected<void, CompositorFailure> composite_with_mask_preview(const core::timeline::Project& project, Tick t,
                                                                       const core::Graphic* preview) override {
        return passed(compositor_.composite_with_mask_preview(project, t, preview));
    }
    std::expected<void, CompositorFailure> capture_dissolve_peer() override {
        return passed(compositor_.capture_dissolve_peer());
    }
    std::expected<void, CompositorFailure> blend_dissolve_peer(float weight) override {
        return passed(compositor_.blend_dissolve_peer(weight));
    }

private:
    static std::expected<void, CompositorFailure> passed(std::expected<void, render::CompositorError> r) {
        if (!r) return std::unexpected(CompositorFailure{r.error().message()});
        return {};
    }

    render::Compositor& compositor_;
};

}  // namespace orvo::encode
