#pragma once
// Guide steps suggested from a project's clicks, drawings and scene openings,
// titled by their kind in the chosen language, and the title of the pages made
// from a project.

#include "orvo_core/guide.hpp"
#include "orvo_core/timeline/project.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::mcp {

// One step per suggestion point of the project, titled by its kind ("Click" or
// "Натискання", ...), with an empty note, ordered by time (points at one time
// keep their order). Changes nothing.
std::vector<core::GuideStep> suggested_guide_steps(const core::timeline::Project& project, bool english);

// The same for a given list of suggestion points.
std::vector<core::GuideStep> guide_steps_from(std::span<const core::timeline::SuggestedStep> points, bool english);

// The title of a guide or review page: the project folder's file stem (after
// any trailing slashes), or "OrvoPlenk" when it has none that is UTF-8.
std::string document_title(std::string_view project_folder);

}  // namespace orvo::mcp
