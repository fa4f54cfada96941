#include "orvo_mcp/server/media/canvas.hpp"

#include "../values.hpp"
#include "orvo_core/rule_messages.hpp"
#include "pictures.hpp"

namespace orvo::mcp::server::media {
namespace {

constexpr std::string_view kImageNeedsBackdrop = "image_file requires the image backdrop";
constexpr std::string_view kNoWallpaper = "no wallpaper imported";
constexpr std::string_view kScreenSize = "screen size must be 30\u2013100 percent";

bool keeps_axes(const core::Crop& c) { return c.left + c.right <= 95 && c.top + c.bottom <= 95; }

}  // namespace

ToolOutcome set_background(const OrvoServer& server, const Background& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        p.manifest.style.background_rgb = request.rgb;
        p.manifest.style.backdrop = core::Backdrop::solid;
        return answer("background_rgb", p.manifest.style.background_rgb);
    });
}

ToolOutcome set_canvas(const OrvoServer& server, const mcp::media::Canvas& request) {
    return server.edit([&server, &request](core::timeline::Project& p) -> ToolOutcome {
        core::Style style = p.manifest.style;
        if (request.rgb) {
            style.background_rgb = *request.rgb;
            style.backdrop = core::Backdrop::solid;
        }
        if (request.backdrop) style.backdrop = *request.backdrop;
        if (request.image_file) {
            // Refused before the file is read.
            if (request.backdrop && *request.backdrop != core::Backdrop::image) return refuse(kImageNeedsBackdrop);
            auto picture = imported_picture(server, *request.image_file);
            if (!picture) return std::unexpected(std::move(picture.error()));
            style.wallpaper = std::move(*picture);
            style.backdrop = core::Backdrop::image;
        }
        if (style.backdrop == core::Backdrop::image && !style.wallpaper) return refuse(kNoWallpaper);
        if (request.corner_radius_px) style.corner_radius_px = *request.corner_radius_px;
        if (request.show_screen) style.hide_screen = !*request.show_screen;
        if (request.show_annotations) style.hide_ink = !*request.show_annotations;
        if (request.show_clicks) style.show_clicks = *request.show_clicks;
        if (request.crop) {
            if (!keeps_axes(*request.crop)) return refuse(core::messages::crop);
            style.crop = *request.crop;
        }
        if (request.aspect) style.aspect = *request.aspect;
        if (request.screen_percent) {
            if (*request.screen_percent < 30 || *request.screen_percent > 100) return refuse(kScreenSize);
            style.screen_percent = *request.screen_percent;
        }
        if (request.cursor) {
            if (auto r = request.cursor->validate(); !r) return std::unexpected(history::rule_error(r.error()));
            style.cursor = *request.cursor;
        }
        if (request.click_ripples) style.click_ripples = *request.click_ripples;
        if (request.enable_zoom) style.disable_zoom = !*request.enable_zoom;
        if (auto r = p.set_style(std::move(style)); !r) return std::unexpected(history::rule_error(r.error()));
        return answer("backdrop", p.manifest.style.backdrop);
    });
}

}  // namespace orvo::mcp::server::media
