#include "orvo_mcp/guide.hpp"

#include <algorithm>

namespace orvo::mcp {

std::vector<core::GuideStep> suggested_guide_steps(const core::timeline::Project& project, bool english) {
    std::vector<core::GuideStep> steps;
    for (const core::timeline::SuggestedStep& point : project.suggested_steps()) {
        const Text title = core::timeline::step_title(point.kind);
        steps.push_back(core::GuideStep{point.at, std::string(english ? title.en : title.uk), {}});
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const core::GuideStep& a, const core::GuideStep& b) { return a.at < b.at; });
    return steps;
}

}  // namespace orvo::mcp
