// orvoplenk guide: the project's guide steps, or suggested ones when it has
// none (not saved), as an illustrated HTML page or WebVTT chapters.

#include "subcommands.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_encode/guide.hpp"
#include "orvo_mcp/guide.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace orvo::cli {
namespace {

// WebVTT when the extension is exactly "vtt" in any ASCII case; everything
// else, no extension and one that is not UTF-8 included, is the HTML guide.
bool writes_chapters(const std::string& out) {
    const std::string extension = std::filesystem::path(out).extension().string();
    if (extension.size() != 4 || !core::utf8::is_valid(extension)) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(extension[1]) == 'v' && lower(extension[2]) == 't' && lower(extension[3]) == 't';
}

}  // namespace

std::expected<std::optional<std::string>, AppError> run_guide(const Guide& guide) {
    const bool english = is_english(guide.language);
    auto loaded = core::timeline::Project::load_with_screen(guide.project.c_str());
    if (!loaded) return std::unexpected(core::project_error(loaded.error(), guide.project));
    core::timeline::Project& project = loaded->project;
    if (project.manifest.steps.empty()) {
        if (auto set = project.set_steps(mcp::suggested_guide_steps(project, english)); !set)
            return std::unexpected(app_error(set.error()));
    }

    if (writes_chapters(guide.out)) {
        loaded->screen.reset();
        if (auto written = encode::guide::write_chapters(project.manifest, guide.out, english); !written)
            return std::unexpected(app_error(written.error()));
        return fmt::format("Wrote {}", guide.out);
    }
    // Nobody watches the progress of a command-line guide, and nothing stops it.
    const encode::guide::Progress progress = [](std::uint8_t) -> std::expected<void, encode::Error> { return {}; };
    auto steps = encode::guide::render_guide(project, std::move(loaded->screen), guide.out,
                                             mcp::document_title(guide.project), english, progress);
    if (!steps) return std::unexpected(app_error(std::move(steps.error()).in_project(guide.project)));
    return fmt::format("Wrote {} ({} steps)", guide.out, *steps);
}

}  // namespace orvo::cli
