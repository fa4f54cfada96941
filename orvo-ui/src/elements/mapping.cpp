#include "mapping.hpp"

#include "orvo_ui/elements/placement.hpp"
#include "orvo_ui/preview_zoom/preview_zoom.hpp"

namespace orvo::ui::elements {

Tick playhead_source_time(const clip::Clip& clip) {
    const core::Manifest& m = clip.project.manifest;
    const Tick edited = m.edited_duration();
    const Tick last = edited > Tick::zero() ? edited - Tick{1} : Tick::zero();
    return m.source_time(std::min(clip.playhead, last));
}

const tk::Rect& Mapping::points_of(core::GraphicKind::Type type) const {
    return placement::on_screen(type) ? frame : canvas;
}

const tk::Rect& Mapping::clip_of(core::GraphicKind::Type type) const {
    return placement::on_screen(type) ? screen : canvas;
}

Mapping mapping(const clip::Clip& clip, const tk::Rect& preview) {
    const core::Style& style = clip.project.manifest.style;
    const core::PixelSize source{clip.screen().width(), clip.screen().height()};
    const core::PixelSize canvas{clip.canvas.first, clip.canvas.second};
    Mapping out;
    out.canvas = preview;
    out.screen = preview_zoom::screen_area(preview, style, source, canvas);
    const core::timeline::Zoom zoom = clip.project.frame_state_at(playhead_source_time(clip)).zoom;
    const core::Crop& crop = style.crop;
    const double kx = 1.0 - (crop.left + crop.right) / 100.0, ky = 1.0 - (crop.top + crop.bottom) / 100.0;
    if (!(kx > 0) || !(ky > 0)) {
        out.frame = {out.screen.center(), out.screen.center()};
        return out;
    }
    const double fw = out.screen.width() * zoom.scale / kx, fh = out.screen.height() * zoom.scale / ky;
    const tk::Vec2 c = out.screen.center();
    const tk::Vec2 origin{static_cast<float>(c.x - zoom.x * fw), static_cast<float>(c.y - zoom.y * fh)};
    out.frame = {origin, {static_cast<float>(origin.x + fw), static_cast<float>(origin.y + fh)}};
    return out;
}

tk::Vec2 on_preview(const tk::Rect& r, core::Point p) {
    return {static_cast<float>(r.min.x + p.x * r.width()), static_cast<float>(r.min.y + p.y * r.height())};
}

core::Point normalised(const tk::Rect& r, tk::Vec2 p) {
    return {(static_cast<double>(p.x) - r.min.x) / r.width(), (static_cast<double>(p.y) - r.min.y) / r.height()};
}

}  // namespace orvo::ui::elements
