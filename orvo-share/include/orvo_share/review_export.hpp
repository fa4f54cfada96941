#pragma once
// A loaded project as a new review folder "NAME.orvoview" holding exactly video.mp4 (the edit
// rendered without burned-in captions), review.json (the review data) and index.html (the
// viewer page with the same data). Everything is written into a hidden folder beside the
// destination, synced, and published by one rename that replaces nothing.

#include "orvo_core/timeline/project.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/export.hpp"
#include "orvo_encode/render_project.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_share/error.hpp"
#include "orvo_share/page.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace orvo::share {

// The job shared with the caller: the caller sets cancel to stop it and reads progress (0-100).
struct Job {
    std::atomic<bool>& cancel;
    std::atomic<std::uint8_t>& progress;
};

// The caller's last step once every file is written; its error ends the export.
using CompletionStep = std::function<std::expected<void, Error>()>;

// The review data of the project as the export writes it: title cut to 256 characters,
// duration in milliseconds (at least 1), the caption pieces of the edit (none when captions
// are hidden) and one chapter per guide step in the edit.
Page review_page(const core::Manifest& manifest, std::string_view title, Language language, const Options& review);

// The page's JSON bytes, refused with Fault::PageTooLarge beyond `limit` bytes.
std::expected<std::string, Error> review_data(const Page& page, std::size_t limit = kMaxPageBytes);

// Exports the project, whose screen movie is open at `screen` (closed on every path), to
// `destination`. page_limit is the largest review data accepted (lowered only by tests).
std::expected<encode::RenderedExport, Error> export_review(std::shared_ptr<const core::timeline::Project> project,
                                                           core::UniqueFd screen,
                                                           const std::filesystem::path& destination,
                                                           std::string_view title, Language language,
                                                           const encode::ExportOptions& video, const Options& review,
                                                           const Job& job, const CompletionStep& complete,
                                                           std::size_t page_limit = kMaxPageBytes);

}  // namespace orvo::share
