// The project the tour's editing steps run on: the remembered practice
// project, or a new sample project in the recordings folder.

#include "orvo_ui/sample/sample.hpp"
#include "orvo_ui/shell/editor.hpp"

#include <system_error>

namespace orvo::ui::shell {

namespace {

// Equal component by component, as paths compare.
bool same_folder(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || a->compare(*b) == 0;
}

}  // namespace

void Editor::tour_practice_project() {
    if (!in_editor_step(tour.step)) return;
    if (!clip) {
        if (auto folder = std::exchange(tour.project, std::nullopt)) {
            std::error_code ec;
            if (std::filesystem::is_directory(*folder, ec)) {
                if (auto r = open(*folder); !r) status = status_text(r.error());
            }
        }
    }
    if (!clip) {
        auto opened = [&]() -> Result {
            auto parent = defaults.capture.directory();
            if (!parent) return std::unexpected(std::move(parent.error()));
            auto made = sample::create(*parent);
            if (!made) return std::unexpected(std::move(made.error()));
            if (auto r = open(made->path()); !r) return r;  // the folder goes with `made`
            made->keep();
            return {};
        }();
        if (!opened) {
            status = status_text(opened.error());
            tour.apply(kHideTour, ctx);
            return;
        }
    }
    if (!same_folder(tour.project, project_folder)) {
        tour.project = project_folder;
        tour.dirty = true;
    }
}

}  // namespace orvo::ui::shell
