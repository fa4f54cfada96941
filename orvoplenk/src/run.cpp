#include "orvo_cli/run.hpp"

#include "orvo_core/timeline/project.hpp"

#include <type_traits>
#include <variant>

namespace orvo::cli {
namespace {

using Outcome = std::expected<std::optional<std::string>, AppError>;

Outcome unavailable(Missing missing) { return std::unexpected(AppError::from(missing)); }

Outcome run_render(const Render& render) {
    auto loaded = core::timeline::Project::load_with_screen(render.project.c_str());
    if (!loaded) return std::unexpected(AppError::from(loaded.error()));
    // The loaded project and its open screen movie go to the export, which
    // this build lacks; both are released on return.
    return unavailable(Missing::movie_export);
}

}  // namespace

Outcome run(const Command& command) {
    return std::visit(
        [](const auto& c) -> Outcome {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Record>) return unavailable(Missing::recording);
            if constexpr (std::is_same_v<T, Stitch>) return unavailable(Missing::stitching);
            if constexpr (std::is_same_v<T, Import>) return unavailable(Missing::movie_import);
            if constexpr (std::is_same_v<T, Captions>) return unavailable(Missing::captions_export);
            if constexpr (std::is_same_v<T, Guide>) return unavailable(Missing::guide_export);
            if constexpr (std::is_same_v<T, Review>) return unavailable(Missing::review_export);
            if constexpr (std::is_same_v<T, ServeReview>) return unavailable(Missing::review_server);
            if constexpr (std::is_same_v<T, Render>) return run_render(c);
        },
        command);
}

}  // namespace orvo::cli
