#pragma once
// The tour's bar across the top of the editing screen during its in-editor
// steps: the step's counter, icon, title and text, shortcuts into the edit
// (the first click or stroke, an inspector section) and the walk's buttons.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/inspector/section.hpp"
#include "orvo_ui/playback/playback.hpp"
#include "orvo_ui/shell/onboarding.hpp"
#include "orvo_ui/toolkit/app.hpp"

#include "orvo_core/timeline/project.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::onboarding {

// "Screen · Microphone · System audio": what the project holds.
std::string track_summary(const core::Manifest& manifest);
// The source time of the first recorded click inside a kept span, in output order.
std::optional<Tick> first_click(const core::timeline::Project& project);
// The first time a stroke shows inside a kept span: its last point's time, or the span's start when it is
// still visible there.
std::optional<Tick> first_stroke(const core::Manifest& manifest);

// The inspector sections a step offers as shortcuts, in order.
std::vector<inspector::Section> section_buttons(std::uint64_t step, const core::Manifest& manifest);

// What the bar drew in its last frame, for reading.
struct BarGeometry {
    tk::Rect panel;
    std::vector<std::pair<std::string, tk::Rect>> buttons;  // by label
    std::string summary;
};
const BarGeometry& last_bar();

// Once a frame while the editing screen shows and no dialog is open.
void editor_bar(shell::Tour& tour, tk::Context& ctx, clip::Clip& clip, bool& inspector_visible,
                playback::Playback& playback);

}  // namespace orvo::ui::onboarding
