#include "orvo_mcp/server/media/camera.hpp"

#include "../values.hpp"
#include "pictures.hpp"

#include "orvo_encode/segmentation.hpp"

#include <cmath>
#include <variant>

namespace orvo::mcp::server::media {
namespace {

constexpr std::string_view kUnknownTake = "unknown camera take";
constexpr std::string_view kPosition = "position must be normalized";
constexpr std::string_view kSize = "size must be in 0.10..0.60";
constexpr std::string_view kClipConflict = "cannot set and reset camera clip";

using Backdrop = mcp::media::CameraBackdrop;

bool unit(double v) { return v >= 0.0 && v <= 1.0; }  // false for NaN

std::expected<core::CameraBackground, core::AppError> background_of(const OrvoServer& server,
                                                                    const Backdrop& backdrop) {
    return std::visit(
        [&server](const auto& b) -> std::expected<core::CameraBackground, core::AppError> {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, Backdrop::Original>) {
                return core::CameraBackground::original();
            } else if constexpr (std::is_same_v<B, Backdrop::Transparent>) {
                return core::CameraBackground::transparent();
            } else if constexpr (std::is_same_v<B, Backdrop::Color>) {
                return core::CameraBackground::color(b.rgb);
            } else {
                auto picture = imported_picture(server, b.file);
                if (!picture) return std::unexpected(std::move(picture.error()));
                return core::CameraBackground::image(std::move(*picture));
            }
        },
        backdrop.value);
}

// {"camera", "overlay"} of a take; the embedded picture is never sent back.
ToolOutcome take_answer(const core::CameraRef& take) {
    auto track = value_of(*take.track);
    if (!track) return std::unexpected(std::move(track.error()));
    auto overlay = value_of(*take.overlay);
    if (!overlay) return std::unexpected(std::move(overlay.error()));
    if (const json::Value* background = build::get(*overlay, "background"); background && background->is_object()) {
        json::Value shown = *background;
        build::erase(shown, "data");
        build::set(*overlay, "background", std::move(shown));
    }
    return build::object({{"camera", std::move(*track)}, {"overlay", std::move(*overlay)}});
}

}  // namespace

std::size_t edit_camera_number(const core::Manifest& manifest, std::size_t take) {
    return manifest.camera ? take : take + 1;
}

ToolOutcome set_camera(const OrvoServer& server, const mcp::media::Camera& request) {
    return server.edit([&server, &request](core::timeline::Project& p) -> ToolOutcome {
        const auto takes = p.manifest.cameras();
        if (request.index >= takes.size()) return refuse(kUnknownTake);
        const std::size_t take = static_cast<std::size_t>(request.index);
        const std::size_t camera = edit_camera_number(p.manifest, take);
        core::CameraOverlay overlay = *takes[take].overlay;
        if (request.background) {
            auto background = background_of(server, *request.background);
            if (!background) return std::unexpected(std::move(background.error()));
            // A replaced background needs the person cut out; without a model every later
            // preview and export would fail on it, so it is refused with the renderer's words.
            if (!background->is_original()) {
                if (auto ready = encode::segmentation::model_ready(); !ready)
                    return std::unexpected(core::AppError{ready.error().to_string(), {}});
            }
            overlay.background = std::move(*background);
        }
        if (request.visible) overlay.visible = *request.visible;
        if (request.position) {
            if (!unit(request.position->x) || !unit(request.position->y)) return refuse(kPosition);
            overlay.position = *request.position;
        }
        if (request.size) {
            if (!(*request.size >= 0.10 && *request.size <= 0.60)) return refuse(kSize);
            overlay.size = *request.size;
        }
        if (request.circle) overlay.circle = *request.circle;
        if (request.presenter_mode) overlay.presenter_mode = *request.presenter_mode;
        const bool reset = request.reset_clip.value_or(false);
        if (reset && request.clip) return refuse(kClipConflict);
        if (reset || request.clip) {
            if (auto r = p.set_camera_clip_edit(camera, reset ? std::nullopt : request.clip); !r) {
                return std::unexpected(history::rule_error(r.error()));
            }
        }
        if (request.presenter_marks) {
            if (auto r = p.set_presenter_marks(core::Shared(*request.presenter_marks)); !r) {
                return std::unexpected(history::rule_error(r.error()));
            }
        }
        if (auto r = p.set_camera_layout(camera, std::move(overlay)); !r) {
            return std::unexpected(history::rule_error(r.error()));
        }
        const auto saved = p.manifest.cameras();
        if (take >= saved.size()) return refuse(kUnknownTake);
        return take_answer(saved[take]);
    });
}

}  // namespace orvo::mcp::server::media
