#pragma once
// The pickers of the recording options: the source-mode switch, the quality,
// start-delay and automatic-stop drop-downs and the row that arranges them,
// and the input switches. Each is drawn once a frame from the value it edits
// and writes a new value straight into it; none keeps state of its own
// beyond what the toolkit keeps for an open list or a drag field in use.

#include "orvo_i18n/text.hpp"
#include "orvo_ui/capture_setup/source_choices.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/settings/defaults.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace orvo::ui::capture_setup {

// Screen, Window and Region as three icon buttons; a click picks that mode.
void mode_picker(tk::Ui& ui, Mode& mode);

// The quality's fixed label, "1080p · 30 fps" and the like.
const Text& quality_text(core::CaptureQuality quality);
// The body of the select field "Recording quality".
tk::Response quality_picker(tk::Ui& ui, tk::ComboBox& combo, core::CaptureQuality& quality);
// The start delay in whole seconds (0: immediately): presets and a custom
// field of 0..60; the list stays open while the field is used.
tk::Response start_timer(tk::Ui& ui, tk::ComboBox& combo, std::uint64_t& seconds);
// The automatic stop (none: by hand).
tk::Response auto_stop(tk::Ui& ui, tk::ComboBox& combo, std::optional<std::uint64_t>& seconds);

// Below this width the quality field has a row of its own above the other two.
inline constexpr float kFormatColumns = 535;
// The quality, start-delay and automatic-stop fields with their labels.
void recording_format(tk::Ui& ui, RecordingOptions& options);

// Below this width an input switch leaves out its icon.
inline constexpr float kSwitchIcon = 180;
// A full-width row of the icon, the label and an on/off switch at the right
// end; `changed` is set in the frame it was toggled.
tk::Response input_switch(tk::Ui& ui, design::Icon icon, const Text& label, bool& flag);

struct SwitchItem {
    Text label;
    design::Icon icon;
    bool* flag = nullptr;
};
// The items in three equal columns, item i in column i; an absent item leaves its column empty.
void switches(tk::Ui& ui, const std::array<std::optional<SwitchItem>, 3>& items);

// The three input switches of the set-up sheet, over `devices`.
std::array<std::optional<SwitchItem>, 3> input_items(capture::Devices& devices);

}  // namespace orvo::ui::capture_setup
