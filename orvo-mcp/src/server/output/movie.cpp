// The movie export: the saved edit rendered to an MP4 or a GIF beside --out.

#include "orvo_encode/render_project.hpp"
#include "orvo_mcp/server/output.hpp"

#include <memory>

namespace orvo::mcp::server::output {

ToolOutcome export_movie(const OrvoServer& server, const mcp::output::Export& request) {
    const std::string destination =
        !request.format ? server.out
                        : sibling(server.out, *request.format == mcp::output::MovieFormat::gif ? "gif" : "mp4");
    // The screen movie stays open: it is read by the render and tells the
    // destination check which file must not be written over.
    auto loaded = load_project(server);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    const encode::ExportOptions options{
        .long_edge = request.long_edge,
        .fps = request.fps ? std::optional<std::uint8_t>(request.fps->value) : std::nullopt,
        .qp = request.qp,
    };
    // Nobody is told of the progress; a cancelled call stops the export at its
    // next step, and the destination keeps what it held.
    const encode::Progress silent = [&server](float) { return unless_cancelled(server); };
    auto project = std::make_shared<const core::timeline::Project>(std::move(loaded->project));
    auto done = encode::render_project(std::move(project), std::move(loaded->screen), destination, options, silent);
    if (!done) {
        return std::unexpected(
            written_to(encode::app_error(std::move(done.error()).in_project(server.project)), destination));
    }
    return build::object({{"adapter", build::text(done->adapter)},
                          {"frames", build::integer(static_cast<std::int64_t>(done->frames))},
                          {"height", build::integer(done->height)},
                          {"output", build::text(destination)},
                          {"width", build::integer(done->width)}});
}

}  // namespace orvo::mcp::server::output
