// The review export: the saved edit as a new review folder beside --out,
// never over an existing one.

#include "orvo_mcp/guide.hpp"
#include "orvo_mcp/server/output.hpp"
#include "orvo_share/review_export.hpp"

#include <atomic>
#include <filesystem>
#include <memory>

namespace orvo::mcp::server::output {

ToolOutcome export_review(const OrvoServer& server, const mcp::output::Review& request) {
    const std::string folder = sibling(server.out, "orvoview");
    auto loaded = load_project(server);
    if (!loaded) return std::unexpected(std::move(loaded.error()));

    share::Options review;
    review.feedback = request.feedback;
    for (const mcp::output::ReviewResource& link : request.resources) {
        review.resources.push_back(share::Resource{link.label, link.url});
    }
    const Language language = request.language == mcp::output::Language::en ? Language::English : Language::Ukrainian;
    const encode::ExportOptions video{.long_edge = request.long_edge, .fps = {}, .qp = {}};
    // Nobody reads the progress, and nothing cancels a started review.
    std::atomic<bool> cancel{false};
    std::atomic<std::uint8_t> progress{0};
    const share::CompletionStep done = []() -> std::expected<void, share::Error> { return {}; };
    auto project = std::make_shared<const core::timeline::Project>(std::move(loaded->project));
    auto exported = share::export_review(std::move(project), std::move(loaded->screen), folder,
                                         document_title(server.project.native()), language, video, review,
                                         share::Job{cancel, progress}, done);
    // The folder name always has the review extension, so the engine's
    // request for a new folder means that one stands there already.
    if (!exported && exported.error().is(share::Fault::NewFolder)) {
        return std::unexpected(core::AppError{std::string(share::fault_text(share::Fault::DestinationExists)), {}});
    }
    if (!exported) {
        return std::unexpected(written_to(share::app_error(std::move(exported.error()).in_project(server.project)), folder));
    }
    return build::object({{"folder", build::text(folder)},
                          {"frames", build::integer(static_cast<std::int64_t>(exported->frames))},
                          {"index", build::text((std::filesystem::path(folder) / "index.html").native())}});
}

}  // namespace orvo::mcp::server::output
