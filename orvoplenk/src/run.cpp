#include "orvo_cli/run.hpp"

#include "subcommands.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_core/write_failure.hpp"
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

// The file or folder a command writes; none for record (which says itself
// what it kept where) and serve-review.
std::optional<std::string> destination_of(const Command& command) {
    return std::visit(
        [](const auto& c) -> std::optional<std::string> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Record> || std::is_same_v<T, ServeReview>) {
                return std::nullopt;
            } else {
                return c.out;
            }
        },
        command);
}

Outcome run_command(const Command& command) {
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

}  // namespace

Outcome run(const Command& command) {
    auto done = run_command(command);
    if (done) return done;
    // A full disk, a read-only disk or a folder the user may not write in is
    // said as such, naming the destination.
    if (const auto destination = destination_of(command)) {
        if (auto disk = core::destination_failure(done.error(), *destination)) return std::unexpected(std::move(*disk));
    }
    return done;
}

}  // namespace orvo::cli
