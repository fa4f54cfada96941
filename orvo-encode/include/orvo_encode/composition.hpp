#pragma once
// Drawing one frame of an edited project at a source time: the screen frame (decoded and
// uploaded only when its index changes), the camera on screen, the composite itself, and
// during a cross-dissolve the frame of the neighbouring scene, composed once per transition
// and blended in with the weight of each frame.

#include "orvo_encode/draw_error.hpp"
#include "orvo_encode/frame_target.hpp"
#include "orvo_encode/webcam.hpp"
#include "orvo_encode/video_reader.hpp"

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

// The drawing state of one renderer; valid for one compositor only.
struct Composition {
    std::optional<std::size_t> uploaded;  // screen frame now in the compositor's screen texture
    std::optional<Tick> peer;             // source time of the captured dissolve peer
    std::vector<std::uint8_t> rgba;       // the decoded screen frame, reused
    std::uint64_t screen_decodes = 0;     // screen frames read so far

    // Draws the frame at source time t (inside a kept span); afterwards the compositor holds
    // the finished frame. The preview graphic goes into the frame at t, never into the peer.
    std::expected<void, DrawError> draw(render::Compositor& compositor, encode::video::VideoReader& screen,
                                        webcam::CameraMovies& cameras, const core::timeline::Project& project,
                                        Tick t, const core::Graphic* preview = nullptr);
    // The same into any implementation of the compositor's interface.
    std::expected<void, DrawError> draw(FrameTarget& compositor, encode::video::VideoReader& screen,
                                        webcam::CameraMovies& cameras, const core::timeline::Project& project,
                                        Tick t, const core::Graphic* preview = nullptr);

private:
    std::expected<void, DrawError> draw_at(FrameTarget& compositor, encode::video::VideoReader& screen,
                                           webcam::CameraMovies& cameras, const core::timeline::Project& project,
                                           Tick s, const core::Graphic* preview);
};

}  // namespace orvo::encode::composition
