#pragma once
// Guide steps suggested from a project's clicks, drawings and scene openings,
// titled by their kind in the chosen language.

#include "orvo_core/guide.hpp"
#include "orvo_core/timeline/project.hpp"

#include <span>
#include <vector>

namespace orvo::mcp {

// One step per suggestion point of the project, titled by its kind ("Click" or
// "Натискання", ...), with an empty note, ordered by time (points at one time
// keep their order). Changes nothing.
std::vector<core::GuideStep> suggested_guide_steps(const core::timeline::Project& project, bool english);

// The same for a given list of suggestion points.
std::vector<core::GuideStep> guide_steps_from(std::span<const core::timeline::SuggestedStep> points, bool english);

}  // namespace orvo::mcp
