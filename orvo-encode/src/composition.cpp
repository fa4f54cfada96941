#include "orvo_encode/composition.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_render/stage_clock.hpp"

namespace orvo::encode::composition {
namespace {

template <class E>
std::unexpected<DrawError> passed(E e) {
    return std::unexpected(DrawError{std::move(e)});
}

}  // namespace

std::expected<void, DrawError> Composition::draw_at(FrameTarget& compositor, encode::video::VideoReader& screen,
                                                    webcam::CameraMovies& cameras,
                                                    const core::timeline::Project& project, Tick s,
                                                    const core::Graphic* preview) {
    const std::size_t frame = screen.frame_at(s);
    if (uploaded != frame) {
        rgba.resize(std::size_t{screen.width()} * screen.height() * 4);
        render::stage_clock::StageTimer decoding(render::stage_clock::Stage::decode);
        if (auto r = screen.read(frame, rgba); !r) return passed(std::move(r.error()));
        decoding.stop();
        ++screen_decodes;
        if (auto r = compositor.upload(rgba); !r) return passed(std::move(r.error()));
        uploaded = frame;
    }
    if (auto r = cameras.update(compositor, project, s); !r) return r;
    if (auto r = compositor.composite_with_mask_preview(project, s, preview); !r) return passed(std::move(r.error()));
    return {};
}

std::expected<void, DrawError> Composition::draw(render::Compositor& compositor, encode::video::VideoReader& screen,
                                                 webcam::CameraMovies& cameras,
                                                 const core::timeline::Project& project, Tick t,
                                                 const core::Graphic* preview) {
    CompositorTarget target(compositor);
    return draw(target, screen, cameras, project, t, preview);
}

std::expected<void, DrawError> Composition::draw(FrameTarget& compositor, encode::video::VideoReader& screen,
                                                 webcam::CameraMovies& cameras,
                                                 const core::timeline::Project& project, Tick t,
                                                 const core::Graphic* preview) {
    const core::SceneBlend blend = project.manifest.scene_blend(t);
    const auto* dissolve = std::get_if<core::SceneBlend::Dissolve>(&blend.value);
    if (!dissolve) return draw_at(compositor, screen, cameras, project, t, preview);

    if (peer != dissolve->peer) {
        if (auto r = draw_at(compositor, screen, cameras, project, dissolve->peer, nullptr); !r) return r;
        if (auto r = compositor.capture_dissolve_peer(); !r) return passed(std::move(r.error()));
        peer = dissolve->peer;
    }
    if (auto r = draw_at(compositor, screen, cameras, project, t, preview); !r) return r;
    if (auto r = compositor.blend_dissolve_peer(dissolve->amount); !r) return passed(std::move(r.error()));
    return {};
}

}  // namespace orvo::encode::composition
