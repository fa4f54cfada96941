// orvoplenk review: the edited project as a review folder with its links and,
// when asked, feedback.

#include "subcommands.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_mcp/guide.hpp"
#include "orvo_share/review_export.hpp"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace orvo::cli {

std::expected<std::optional<std::string>, AppError> run_review(const Review& review) {
    // Each link is "label|address", split at its first bar; the export checks both parts.
    share::Options options;
    options.feedback = review.feedback;
    for (const std::string& link : review.link) {
        const auto bar = link.find('|');
        if (bar == std::string::npos) return std::unexpected(AppError{"Expected 'label|https://\u2026'", {}});
        options.resources.push_back(share::Resource{link.substr(0, bar), link.substr(bar + 1)});
    }

    auto loaded = core::timeline::Project::load_with_screen(review.project.c_str());
    if (!loaded) return std::unexpected(core::project_error(loaded.error(), review.project));
    auto project = std::make_shared<const core::timeline::Project>(std::move(loaded->project));

    // Nobody watches the progress of a command-line review, and nothing stops it.
    std::atomic<bool> cancel{false};
    std::atomic<std::uint8_t> progress{0};
    const share::Job job{cancel, progress};
    const share::CompletionStep done = []() -> std::expected<void, share::Error> { return {}; };
    const encode::ExportOptions video{.long_edge = review.long_edge, .fps = {}, .qp = {}};
    const Language language = is_english(review.language) ? Language::English : Language::Ukrainian;
    auto exported = share::export_review(std::move(project), std::move(loaded->screen), review.out,
                                         mcp::document_title(review.project), language, video, options, job, done);
    if (!exported) {
        // A movie of the project that cannot be read is named with the project.
        if (auto* inner = std::get_if<encode::Error>(&exported.error().value))
            static_cast<void>(std::move(*inner).in_project(review.project));
        return std::unexpected(share::app_error(exported.error()));
    }
    return fmt::format("Wrote {} ({} frames)", (std::filesystem::path(review.out) / "index.html").string(),
                       exported->frames);
}

}  // namespace orvo::cli
