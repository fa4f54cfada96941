#pragma once
// The recording controls' memory of the last source per mode: the last
// display, the last window and the last region with the display it lies on,
// and the mode itself, in the form the settings file keeps them.

#include "orvo_capture/catalog.hpp"
#include "orvo_capture/source_key.hpp"
#include "orvo_core/json_record.hpp"

#include <cstdint>
#include <cstddef>
#include <optional>
#include <vector>

namespace orvo::ui::capture_setup {

// Which kind of source is recorded; the order is also the position that the
// settings file may give in place of the name.
enum class Mode : std::uint8_t { display, window, region };

namespace source_choices {

struct SavedRegion {
    capture::SourceKey display;             // the display the region lies on
    std::optional<capture::Region> bounds;  // none: the display is chosen but no region on it yet

    friend bool operator==(const SavedRegion&, const SavedRegion&) = default;
};

// Each member absent while no source of that mode was ever chosen.
struct SourceChoices {
    std::optional<capture::SourceKey> display;
    std::optional<capture::SourceKey> window;
    std::optional<SavedRegion> region;

    // Records `source` as the mode's choice. In region mode the saved bounds
    // stay only on the same display and only while they fit it (at least 2 x 2,
    // inside its width and height without wrapping); they are returned then.
    std::optional<capture::Region> select(Mode mode, const capture::Source& source);
    // The mode's saved source among `visible` (indices into `sources`, in
    // display order): the first visible source with an equal key, none when
    // it is not visible; without a saved source the first visible one.
    std::optional<std::size_t> resolve(Mode mode, const std::vector<capture::Source>& sources,
                                       const std::vector<std::size_t>& visible) const;

    friend bool operator==(const SourceChoices&, const SourceChoices&) = default;
};

// Read from an object (unknown keys ignored, missing ones absent, a repeated
// one refused) or an array of the values in key order; written as an object
// with every key, absent values as null.
ORVO_JSON_CODEC(SavedRegion);
ORVO_JSON_CODEC(SourceChoices);

}  // namespace source_choices

using source_choices::SavedRegion;
using source_choices::SourceChoices;

// The mode's name, read from "display", "window", "region" or a one-member
// object of that name holding null; with TagForm::NameOrIndex (the settings
// file) also from its position 0 to 2.
core::json::Decoded read_mode(const core::json::Value& value, core::json::TagForm form, Mode& out);
void write_mode(core::json::Writer& writer, Mode mode);

}  // namespace orvo::ui::capture_setup
