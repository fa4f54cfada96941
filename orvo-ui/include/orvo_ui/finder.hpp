#pragma once
// Project bundles reaching the editor: folders named "*.orvoplenk" dropped on
// the window are parked in a hand-over list that the frame logic drains into
// the editor's queue; and the open dialog that picks project folders.

#include "orvo_platform/file_dialog.hpp"

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace orvo::ui::finder {

// Whether the path's last name ends in ".orvoplenk", in any case.
bool is_project_bundle(const std::filesystem::path& path);

// Parks the project bundles among the paths, in order, after those parked
// before; every other path is ignored. Any thread.
void receive(const std::vector<std::filesystem::path>& paths);

// Moves every parked path, in arrival order, to the back of the queue.
void drain(std::deque<std::filesystem::path>& queue);

// Asks the dialog for one or several folders under the title and gives the
// chosen project bundles; none when cancelled, when the dialog fails, or when
// called off the main thread. The dialog cannot offer bundles only, so a
// chosen plain folder is left out here; opening checks the rest.
std::vector<std::filesystem::path> pick_projects(platform::FileDialog& dialog, const std::string& title,
                                                 bool allow_multiple);

}  // namespace orvo::ui::finder
