#pragma once
// Deleting the timeline's selected item: the selection of the clip turned into
// one deletable item, its removal through the clip's edit entry points, and
// the Delete and Backspace keys while the timeline holds the keyboard focus.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace orvo::ui::timeline::deletion {

struct Target {
    enum class Kind : std::uint8_t { Segment, Audio, Annotation, Graphic, ZoomKey, Caption, Step };
    Kind kind = Kind::Segment;
    std::size_t index = 0;  // the item's index in its list; unused for Segment

    // The item Delete would remove now, by the clip's section and view.
    static std::optional<Target> selected(const clip::Clip& clip);

    // Removes the item; false (nothing changed) when it is no longer there,
    // the edit's error unchanged (the selection as it was) when refused.
    static std::expected<bool, clip::AppError> remove(const Target& target, clip::Clip& clip);

    friend bool operator==(const Target&, const Target&) = default;
};

// The delete button's hover text: what the target is, then the keys that
// delete it in parentheses ("Delete keyframe (Delete / Backspace)").
std::string hint(const tk::Context& ctx, const std::optional<Target>& target);

}  // namespace orvo::ui::timeline::deletion

namespace orvo::ui::timeline {

// Once a frame while has_focus holds: removes the selected item when Delete or
// Backspace (as bound) was pressed in this frame; true when an item went.
// With nothing selected no key is looked at.
std::expected<bool, clip::AppError> delete_shortcut(tk::Context& ctx, clip::Clip& clip);

}  // namespace orvo::ui::timeline
