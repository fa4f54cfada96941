#include "orvo_ui/camera/camera.hpp"

#include "texts.hpp"

#include <imgui.h>

#include <algorithm>
#include <memory>

namespace orvo::ui::camera {

namespace {

constexpr tk::Color32 kAccent = tk::Color32::rgb(0xFFA18C);
constexpr float kHandle = 8;
constexpr float kResizeArea = 21;

// The overlay's centre (from the canvas's top left) and side when a drag starts.
struct DragStart {
    double cx = 0, cy = 0, side = 0;
};

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

std::string start_key(std::uint32_t id) { return "camera_drag_" + std::to_string(id); }

}  // namespace

tk::Rect overlay_box(const tk::Rect& canvas, const core::CameraOverlay& overlay) {
    const double w = canvas.width(), h = canvas.height(), s = std::min(w, h);
    const double side = overlay.size * s;
    const double margin = 0.035 * s + side / 2;
    const double cx = canvas.min.x + margin + (w - 2 * margin) * overlay.position.x;
    const double cy = canvas.min.y + margin + (h - 2 * margin) * overlay.position.y;
    const float half = static_cast<float>(side / 2);
    return {{static_cast<float>(cx) - half, static_cast<float>(cy) - half},
            {static_cast<float>(cx) + half, static_cast<float>(cy) + half}};
}

void preview(tk::Ui& ui, const tk::Rect& canvas, clip::Clip& clip, bool& playing, bool& inspector_shown) {
    const core::Manifest& m = clip.project.manifest;
    const Tick edited = m.edited_duration();
    const Tick t = m.source_time(clip.playhead.min(edited - Tick{1}));
    const std::optional<std::size_t> shown = m.camera_at(t);
    if (!shown) return;
    const std::size_t camera = *shown;
    const std::vector<core::CameraRef> cameras = m.cameras();
    if (!(canvas.width() > 0 && canvas.height() > 0)) return;
    const core::CameraOverlay overlay = *cameras[camera].overlay;
    const core::CameraTrack& track = *cameras[camera].track;
    if (!overlay.visible || !track.media_time(track.clip(m.duration), t)) return;

    tk::Context& ctx = ui.ctx();
    const double amount = clip.project.frame_state_at(t).presenter;
    const core::CameraOverlay enlarged = overlay.expanded(amount);
    const double ratio = enlarged.size / overlay.size;
    const double w = canvas.width(), h = canvas.height(), s = std::min(w, h);
    const tk::Rect box = overlay_box(canvas, enlarged);
    const bool editing = clip.section == inspector::Section::Camera;

    const std::uint32_t move_id = tk::id_of("move_webcam");
    // Beneath, so that the corner handle registered after it takes the pointer where both lie.
    tk::Response move = tk::interact_beneath(ui, move_id, box, tk::Sense::ClickAndDrag);
    if (move.hovered || move.dragged) {
        ctx.set_cursor(move.dragged ? tk::CursorIcon::Grabbing : tk::CursorIcon::Grab);
        move.on_hover_text(std::string(texts::kDragToMove.get()));
    }
    ctx.record_access({move_id, tk::AccessRole::Other, std::string(texts::kDragToMove.get()), editing, std::nullopt,
                       "", box.min, box.max});

    std::optional<tk::Response> resize;
    const std::uint32_t resize_id = tk::id_of("resize_webcam");
    if (editing) {
        ImDrawList* painter = ui.painter();
        painter->AddRect(im(box.min), im(box.max), kAccent.packed(), 2, 0, 1.0f);
        const tk::Vec2 corner = box.max;
        painter->AddRectFilled({corner.x - kHandle / 2, corner.y - kHandle / 2},
                               {corner.x + kHandle / 2, corner.y + kHandle / 2}, kAccent.packed(), 2);
        const tk::Rect area{{corner.x - kResizeArea / 2, corner.y - kResizeArea / 2},
                            {corner.x + kResizeArea / 2, corner.y + kResizeArea / 2}};
        resize = tk::interact(ui, resize_id, area, tk::Sense::Drag);
        if (resize->hovered || resize->dragged) {
            // The cursor set has no diagonal resize shape; the crosshair stands for it.
            ctx.set_cursor(tk::CursorIcon::Crosshair);
            resize->on_hover_text(std::string(texts::kDragToResize.get()));
        }
        ctx.record_access({resize_id, tk::AccessRole::Other, std::string(texts::kDragToResize.get()), false,
                           std::nullopt, "", area.min, area.max});
    }

    if (move.clicked || move.drag_started || (resize && resize->drag_started)) {
        clip.camera = camera;
        clip.section = inspector::Section::Camera;
        playing = false;
    }
    if (move.clicked || move.drag_stopped) inspector_shown = true;

    const tk::Vec2 centre = box.center();
    const DragStart now{centre.x - canvas.min.x, centre.y - canvas.min.y, static_cast<double>(box.width())};
    std::optional<core::CameraOverlay> next;
    const auto follow = [&](const tk::Response& r, std::uint32_t id, bool resizing) {
        const std::string key = start_key(id);
        if (r.drag_started) ctx.set_temp(key, std::make_shared<const DragStart>(now));
        const std::shared_ptr<const DragStart> start = ctx.temp<DragStart>(key);
        if (r.dragged && start && r.press_origin) {
            const ImVec2 pointer = ImGui::GetIO().MousePos;
            const double dx = pointer.x - r.press_origin->x, dy = pointer.y - r.press_origin->y;
            core::CameraOverlay o = overlay;
            double cx = start->cx + dx, cy = start->cy + dy;
            if (resizing) {
                o.size = std::clamp((start->side + (dx + dy) / 2) / (s * ratio), 0.1, 0.6);
                const double growth = (o.size * s * ratio - start->side) / 2;
                cx = start->cx + growth;
                cy = start->cy + growth;
            }
            core::CameraOverlay placed = o.expanded(amount);
            placed.place_center(w, h, cx, cy);
            o.position = placed.position;
            if (o != overlay) next = o;
        }
        if (r.drag_stopped) ctx.set_temp<DragStart>(key, nullptr);
    };
    follow(move, move_id, false);
    if (resize) follow(*resize, resize_id, true);

    if (next) {
        clip.camera = camera;
        (void)clip.camera_layout(*next);
        ctx.request_repaint();
    }
}

}  // namespace orvo::ui::camera
