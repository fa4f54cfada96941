#pragma once
// The settings dialog: a private copy of the user's settings, the interface
// language and colour mode being chosen, the page search, the device lists
// of the audio and camera pages, and one frame of the modal sheet with its
// rail, page and footer. Nothing is saved here: `show` tells the host
// whether the user applied or cancelled, and the host saves.

#include "orvo_core/app_error.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/file_dialog.hpp"
#include "orvo_ui/bindings/editor.hpp"
#include "orvo_ui/capture_setup/devices.hpp"
#include "orvo_ui/permissions/permissions.hpp"
#include "orvo_ui/settings/defaults.hpp"
#include "orvo_ui/settings/section.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvo::ui::settings {

// The result of one frame of the dialog.
enum class Outcome : std::uint8_t { Close = 0, Apply = 1, Keep = 2 };

// The sheet's width and the height of its rail and page for a window's content size.
float sheet_width(tk::Vec2 window);
float page_height(tk::Vec2 window);

// Where the last frame put the dialog's parts, in points.
struct DialogGeometry {
    float sheet_width = 0;
    float body_width = 0;
    float page_height = 0;
    tk::Rect rail;
    tk::Rect page;  // the page area between its gaps
    float gap = 0;
    std::vector<Section> listed;      // the rail's buttons, top to bottom
    std::vector<tk::Rect> separators; // the rail's group separators
    bool restore_shown = false;
};

// How the dialog lists devices; tests give stand-ins.
struct DeviceListers {
    capture_setup::DeviceLister microphones = capture_setup::microphone_listing;
    capture_setup::DeviceLister cameras = capture_setup::camera_listing;
};

class Dialog {
public:
    Defaults pending;
    std::string error;
    capture_setup::DeviceList microphones, cameras;
    std::string query;
    Language language = Language::Ukrainian;
    tk::ThemePreference theme = tk::ThemePreference::System;
    Section section = Section::Recording;
    std::optional<Action> awaiting_chord;
    // Where the record shortcut reaches, for the shortcuts page's note.
    bindings_editor::RecordShortcutReach record_shortcut_reach = bindings_editor::RecordShortcutReach::everywhere;
    // The file dialog of the folder rows and the webcam background picture; none: the desktop's (zenity).
    platform::FileDialog* file_picker = nullptr;
    DialogGeometry geometry;

    // A copy of the settings, the current language and the given colour mode,
    // on the Recording page; lists the microphones and cameras that are on.
    static Dialog create(const Defaults& defaults, tk::ThemePreference theme, DeviceListers listers = {});
    // The reason the settings could not be read, under the page.
    void load_error(const core::AppError& error);

    // One frame of the sheet.
    Outcome show(tk::Context& ctx, permissions::Permissions* permissions);
    // The search field and the page list.
    void sidebar(tk::Ui& ui);
    // The page shown: the selected one while it matches the search, else the first that does.
    std::optional<Section> visible_section() const;
    // One page's rows.
    void fields(tk::Ui& ui, Section page, permissions::Permissions* permissions);
    // Restores the page's defaults in the copy.
    void reset(Section page);

    void refresh_microphones() { microphones.refresh(listers_.microphones); }
    void refresh_cameras() { cameras.refresh(listers_.cameras); }

private:
    bool folder_row(tk::Ui& ui, const Text& label, std::optional<std::filesystem::path>& folder, const std::string& placeholder);
    void poll_devices(tk::Ui& ui);

    DeviceListers listers_;
    bool focus_search_ = false;
};

// One row: the title (and a one-line hint) with the control at the right
// end, or stacked when the row is too narrow; what the control returned.
tk::Response row(tk::Ui& ui, const Text& title, const std::string& hint, float control_width,
                 const std::function<tk::Response(tk::Ui&)>& control);
// A row with an on/off switch; whether the user changed the flag in this frame.
bool toggle(tk::Ui& ui, const Text& title, bool& flag);


}  // namespace orvo::ui::settings
