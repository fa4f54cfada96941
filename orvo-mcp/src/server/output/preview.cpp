// The still of one edited frame, composed with every visible layer, as JPEG
// image content with its size and times beside it.

#include "orvo_encode/guide.hpp"
#include "orvo_mcp/protocol/message.hpp"
#include "orvo_mcp/server/output.hpp"
#include "orvo_render/base64.hpp"
#include "../values.hpp"

namespace orvo::mcp::server::output {

ToolOutcome preview_frame(const OrvoServer& server, const mcp::output::Frame& request) {
    auto loaded = core::timeline::Project::load_with_screen(server.project.c_str());
    if (!loaded) return std::unexpected(core::app_error(loaded.error()));
    const core::timeline::Project& project = loaded->project;
    if (request.at < Tick{0} || request.at >= project.manifest.edited_duration()) return refuse(kFrameOutside);
    const std::uint32_t edge = request.long_edge.value_or(kDefaultPreviewEdge);
    if (edge % 2 != 0 || edge < 2 || edge > kMaxPreviewEdge) return refuse(kPreviewEdge);

    auto preview = encode::guide::Preview::make(project, std::move(loaded->screen), edge);
    if (!preview) return std::unexpected(encode::app_error(preview.error()));
    const Tick source = project.manifest.source_time(request.at);
    auto jpeg = preview->jpeg(project, source);
    if (!jpeg) return std::unexpected(encode::app_error(jpeg.error()));

    const json::Value about = build::object({
        {"dimensions", build::list({build::integer(preview->width()), build::integer(preview->height())})},
        {"output_at", build::integer(request.at.value)},
        {"source_at", build::integer(source.value)},
    });
    return build::list({
        build::object({{"data", build::text(render::base64::encode(*jpeg))},
                       {"mimeType", build::text("image/jpeg")},
                       {"type", build::text("image")}}),
        build::object({{"text", build::text(protocol::sorted_text(about))}, {"type", build::text("text")}}),
    });
}

}  // namespace orvo::mcp::server::output
