#pragma once
// Guide steps suggested from a project's clicks, drawings and scene openings,
// titled by their kind in the chosen language.

#include "orvo_core/guide.hpp"
#include "orvo_core/timeline/project.hpp"

#include <vector>

namespace orvo::mcp {

// One step per suggestion point of the project, titled by its kind ("Click" or
// "Натискання", ...), with an empty note, ordered by time (points at one time
// keep their order). Changes nothing.
std::vector<core::GuideStep> suggested_guide_steps(const core::timeline::Project& project, bool english);

}  // namespace orvo::mcp
