// The guide export: the steps of the edit as an illustrated HTML page or as
// WebVTT chapters beside --out. A project without steps is given the suggested
// ones for this call; project.json stays as it is.

#include "orvo_encode/guide.hpp"
#include "orvo_mcp/guide.hpp"
#include "orvo_mcp/server/history.hpp"
#include "orvo_mcp/server/output.hpp"

namespace orvo::mcp::server::output {

ToolOutcome export_guide(const OrvoServer& server, const mcp::output::Guide& request) {
    const bool chapters = request.format == mcp::output::GuideFormat::vtt;
    const std::string destination = sibling(server.out, chapters ? "vtt" : "html");
    const bool english = request.language == mcp::output::Language::en;
    auto loaded = load_project(server);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    core::timeline::Project& project = loaded->project;
    if (project.manifest.steps.empty()) {
        if (auto set = project.set_steps(suggested_guide_steps(project, english)); !set)
            return std::unexpected(history::rule_error(set.error()));
    }
    if (chapters) {
        loaded->screen.reset();
        if (auto written = encode::guide::write_chapters(project.manifest, destination, english); !written)
            return std::unexpected(written_to(encode::app_error(written.error()), destination));
    } else {
        // Nobody is told of the progress; a cancelled call stops the page.
        const encode::guide::Progress silent = [&server](std::uint8_t) { return unless_cancelled(server); };
        auto written = encode::guide::render_guide(project, std::move(loaded->screen), destination,
                                                   document_title(server.project.native()), english, silent);
        if (!written) {
            return std::unexpected(
                written_to(encode::app_error(std::move(written.error()).in_project(server.project)), destination));
        }
    }
    return build::object({{"output", build::text(destination)},
                          {"steps", build::integer(static_cast<std::int64_t>(project.manifest.guide_order().size()))}});
}

}  // namespace orvo::mcp::server::output
