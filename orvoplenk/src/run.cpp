#include "orvo_cli/run.hpp"

#include "subcommands.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/render_project.hpp"

#include <fmt/format.h>

#include <memory>
#include <type_traits>
#include <variant>

namespace orvo::cli {
namespace {

using Outcome = std::expected<std::optional<std::string>, AppError>;

Outcome run_render(const Render& render) {
    auto loaded = core::timeline::Project::load_with_screen(render.project.c_str());
    if (!loaded) return std::unexpected(core::project_error(loaded.error(), render.project));
    const encode::ExportOptions options{.long_edge = render.long_edge, .fps = render.fps, .qp = render.qp};
    // Nobody watches the progress of a command-line render, and nothing stops it.
    const encode::Progress progress = [](float) -> std::expected<void, encode::Error> { return {}; };
    auto project = std::make_shared<const core::timeline::Project>(std::move(loaded->project));
    auto done = encode::render_project(std::move(project), std::move(loaded->screen), render.out, options, progress);
    if (!done) return std::unexpected(app_error(std::move(done.error()).in_project(render.project)));
    return fmt::format("Wrote {} ({} frames, {}\u00d7{}, {})", render.out, done->frames, done->width, done->height,
                       done->adapter);
}

}  // namespace

Outcome run(const Command& command) {
    return std::visit(
        [](const auto& c) -> Outcome {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Record>) return run_record(c);
            if constexpr (std::is_same_v<T, Stitch>) return run_stitch(c);
            if constexpr (std::is_same_v<T, Import>) return run_import(c);
            if constexpr (std::is_same_v<T, Captions>) return run_captions(c);
            if constexpr (std::is_same_v<T, Guide>) return run_guide(c);
            if constexpr (std::is_same_v<T, Review>) return run_review(c);
            if constexpr (std::is_same_v<T, ServeReview>) return run_serve_review(c);
            if constexpr (std::is_same_v<T, Render>) return run_render(c);
        },
        command);
}

}  // namespace orvo::cli
