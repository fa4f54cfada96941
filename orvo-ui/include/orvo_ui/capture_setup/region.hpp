#pragma once
// Choosing the rectangle of one display that a region recording records: by
// dragging on a still of the display, by typing its bounds, or with the
// on-screen picker while the editor's window is out of the way.

#include "orvo_capture/region_picker.hpp"
#include "orvo_ui/capture_setup/gallery.hpp"
#include "orvo_ui/capture_setup/source_choices.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvo::ui::capture_setup::region {

// The on-screen picker and the main window it hides: transparent where a
// compositing manager draws the windows, else unmapped; given back (opaque
// again, focused and in front) when the selection is dropped.
class DirectSelection {
public:
    // `window` is the main window's context; none when there is no main window,
    // and then nothing is hidden or given back.
    static std::expected<DirectSelection, capture::Error> open(tk::Context* window, std::uint32_t display,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::optional<capture::Region> initial);
    DirectSelection(DirectSelection&& other) noexcept;
    DirectSelection& operator=(DirectSelection&& other) noexcept;
    ~DirectSelection();

    std::expected<capture::region_picker::PollOutcome, capture::Error> poll() { return picker_->poll(); }

private:
    DirectSelection() = default;
    void give_back();

    std::optional<capture::region_picker::RegionPicker> picker_;
    tk::Context* window_ = nullptr;
    float alpha_ = 1;
    bool unmapped_ = false;
};

// What the region editor keeps of the sheet.
struct EditorState {
    std::optional<capture::Region> region;
    std::optional<tk::Vec2> drag_origin;  // where the drag began, from the thumbnail's top left
    std::optional<DirectSelection> direct_selection;
    std::string error;  // the sheet's error line
};

// What the editor is drawn for.
struct EditorSource {
    const capture::Source* source = nullptr;  // the selected display
    std::size_t index = 0;                    // its index among the gallery's sources
    std::shared_ptr<const gallery::SourcePictures> pictures;
    bool hide_controls = false;
    bool loading = false;  // a catalog loader runs
};

// What the sheet must do after the editor's frame.
struct EditorResult {
    bool hide_identification = false;  // the on-screen picker was opened
};

// The thumbnail's scale: the smaller of the width and height ratios, the height a quarter
// of the window's content height kept within 80..182 points.
float thumbnail_scale(float available_width, float window_height, std::uint32_t width, std::uint32_t height);
// The region between two points on a thumbnail at `scale`, both clamped to it; none under 2 x 2.
std::optional<capture::Region> drag_region(tk::Vec2 origin, tk::Vec2 pointer, const tk::Rect& thumbnail, float scale,
                                           std::uint32_t width, std::uint32_t height);

// The thumbnail, the button row and the bounds fields; while `choices` hold a
// saved region, its bounds follow the editor's region.
EditorResult editor(tk::Ui& ui, EditorState& state, const EditorSource& on, gallery::Gallery& gallery,
                    SourceChoices& choices);

// Takes the on-screen picker's outcome once a frame (asking for the next look
// in 33 ms while it runs): a region replaces the editor's, a cancel keeps it,
// an error goes to the error line; a finished picker is dropped (the window
// comes back).
void poll_direct_selection(EditorState& state, tk::Context& ctx);

}  // namespace orvo::ui::capture_setup::region
