#include "orvo_mcp/guide.hpp"

#include "orvo_mcp/server/guide.hpp"
#include "orvo_core/utf8.hpp"
#include "values.hpp"

#include <algorithm>
#include <filesystem>

namespace orvo::mcp {

std::vector<core::GuideStep> guide_steps_from(std::span<const core::timeline::SuggestedStep> points, bool english) {
    std::vector<core::GuideStep> steps;
    steps.reserve(points.size());
    for (const core::timeline::SuggestedStep& point : points) {
        const Text title = core::timeline::step_title(point.kind);
        steps.push_back(core::GuideStep{point.at, std::string(english ? title.en : title.uk), {}});
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const core::GuideStep& a, const core::GuideStep& b) { return a.at < b.at; });
    return steps;
}

std::vector<core::GuideStep> suggested_guide_steps(const core::timeline::Project& project, bool english) {
    return guide_steps_from(project.suggested_steps(), english);
}

std::string document_title(std::string_view project_folder) {
    // Shell completion writes folders with a slash at the end.
    while (project_folder.size() > 1 && project_folder.back() == '/') project_folder.remove_suffix(1);
    const std::string stem = std::filesystem::path(project_folder).stem().string();
    if (stem.empty() || !core::utf8::is_valid(stem)) return "OrvoPlenk";
    return stem;
}

namespace server::guide {

ToolOutcome suggest_guide_steps(const OrvoServer& server, const output::Suggest& request) {
    const bool english = request.language == output::Language::en;
    return OrvoServer::read(server.project, [english](const core::timeline::Project& p) -> ToolOutcome {
        return answer("steps", suggested_guide_steps(p, english));
    });
}

}  // namespace server::guide
}  // namespace orvo::mcp
