// orvoplenk captions: the project's captions, transcribed first when asked,
// written in edited time as a SubRip file.

#include "subcommands.hpp"

#include "orvo_core/bundle.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_core/write_failure.hpp"
#include "orvo_encode/transcribe.hpp"

#include <filesystem>
#include <utility>

namespace orvo::cli {

std::expected<std::optional<std::string>, AppError> run_captions(const Captions& captions) {
    auto project = core::timeline::Project::load(captions.project.c_str());
    if (!project) return std::unexpected(core::project_error(project.error(), captions.project));

    if (captions.transcribe || captions.model) {
        std::filesystem::path model;
        if (captions.model) {
            model = *captions.model;
        } else if (auto installed = encode::transcribe::recommended_model()) {
            model = std::move(*installed);
        } else {
            return std::unexpected(AppError{"Choose --model or install ggml-large-v3.bin in OrvoPlenk/Models", {}});
        }
        auto spoken = encode::transcribe::transcribe(*project, captions.track, model, captions.language);
        if (!spoken) return std::unexpected(app_error(spoken.error()));
        if (spoken->empty()) return std::unexpected(AppError{"No speech detected", {}});
        if (auto set = project->set_captions(std::move(*spoken), false); !set)
            return std::unexpected(app_error(set.error()));
        if (auto saved = project->save_manifest(captions.project.c_str()); !saved) {
            // The project's own disk, not the destination's, when that is what refused.
            AppError failed = app_error(saved.error());
            if (auto disk = core::destination_failure(failed, std::filesystem::path(captions.project) / core::kProjectFile))
                return std::unexpected(std::move(*disk));
            return std::unexpected(std::move(failed));
        }
    }

    if (auto written = encode::transcribe::write_srt(project->manifest, captions.out); !written)
        return std::unexpected(app_error(written.error()));
    return std::optional<std::string>{};
}

}  // namespace orvo::cli
