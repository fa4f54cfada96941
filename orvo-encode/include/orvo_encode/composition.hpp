#pragma once
// Drawing one frame of an edited project at a source time: the screen frame (decoded and
// uploaded only when its index changes), the camera on screen, the composite itself, and
// during a cross-dissolve the frame of the neighbouring scene, composed once per transition
// and blended in with the weight of each frame.

#include "orvo_encode/draw_error.hpp"
#include "orvo_encode/webcam.hpp"
#include "orvo_render/video_reader.hpp"

#include "orvo_core/graphics.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace orvo::core::timeline {
struct Project;
}

namespace orvo::encode::composition {

// The compositor as a frame is drawn into it.
class FrameTarget : public webcam::CameraLayerTarget {
public:
    // The screen frame, exactly the screen size x 4 bytes of RGBA.
    virtual std::expected<void, CompositorFailure> upload(std::span<const std::uint8_t> rgba) = 0;
    // Composes every layer of the project at source time t; the preview graphic, when given,
    // is drawn as if it were part of the project.
    virtual std::expected<void, CompositorFailure> composite_with_mask_preview(const core::timeline::Project& project,
                                                                               Tick t,
                                                                               const core::Graphic* preview) = 0;
    // Keeps a copy of the finished frame as the dissolve peer.
    virtual std::expected<void, CompositorFailure> capture_dissolve_peer() = 0;
    // Blends the kept peer over the finished frame with the given weight.
    virtual std::expected<void, CompositorFailure> blend_dissolve_peer(float weight) = 0;
};

// The drawing state of one renderer; valid for one compositor only.
struct Composition {
    std::optional<std::size_t> uploaded;  // screen frame now in the compositor's screen texture
    std::optional<Tick> peer;             // source time of the captured dissolve peer
    std::vector<std::uint8_t> rgba;       // the decoded screen frame, reused
    std::uint64_t screen_decodes = 0;     // screen frames read so far

    // Draws the frame at source time t (inside a kept span); afterwards the compositor holds
    // the finished frame. The preview graphic goes into the frame at t, never into the peer.
    std::expected<void, DrawError> draw(FrameTarget& compositor, render::video::VideoReader& screen,
                                        webcam::CameraMovies& cameras, const core::timeline::Project& project,
                                        Tick t, const core::Graphic* preview = nullptr);

private:
    std::expected<void, DrawError> draw_at(FrameTarget& compositor, render::video::VideoReader& screen,
                                           webcam::CameraMovies& cameras, const core::timeline::Project& project,
                                           Tick s, const core::Graphic* preview);
};

}  // namespace orvo::encode::composition
