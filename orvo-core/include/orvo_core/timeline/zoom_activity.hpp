#pragma once
// The automatic zoom planner: inputs of a recording (typing, scrolling, clicks
// with the area that reacted, pointer moves) are gathered into time bins, and
// the bins become zoom keyframes that close in on the activity while it lasts
// and rest on the whole crop between bursts of it.

#include "orvo_core/auto_zoom.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/style.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_time/tick.hpp"

#include <expected>
#include <optional>
#include <vector>

namespace orvo::core::timeline {

// The activity of one bin-wide stretch of time that saw inputs.
struct ActivityBin {
    ZoomTarget target;  // of the bin's latest input
    Tick first;         // time of its first input
    Tick last;          // time of its latest input
    Tick hold_end;      // until when its latest input keeps the view
    Point lo, hi;       // box of the extents of all its inputs
    Point latest_lo, latest_hi;  // extent of the latest input alone

    friend bool operator==(const ActivityBin&, const ActivityBin&) = default;
};

class ZoomActivity {
public:
    // A planner for a recording (or window) of the given length; Invalid with
    // messages::auto_zoom when the settings are outside their ranges.
    static std::expected<ZoomActivity, Error> with_settings(Tick duration, AutoZoomSettings settings);

    void observe_event(const Event& event);
    void observe(Tick at, EventKind kind, Point position);
    // Inputs must come in nondecreasing time; those before 0, at or after the
    // duration or outside the frame are ignored.
    void observe_input(Tick at, EventKind kind, const std::optional<ClickRegion>& region, Point position);

    // The keyframes for the style's crop, in time order, none instant. Every
    // scale lies between 1 and the largest scale of the settings.
    std::vector<ZoomKeyframe> keyframes(const Crop& crop) const;

    const AutoZoomSettings& settings() const { return settings_; }
    Tick duration() const { return duration_; }
    Tick bin_size() const { return bin_size_; }
    const std::vector<ActivityBin>& bins() const { return bins_; }

private:
    struct Region {
        Point lo, hi;
        Tick until;
    };
    ZoomActivity(Tick duration, AutoZoomSettings settings);

    AutoZoomSettings settings_;
    Tick duration_;
    Tick bin_size_;
    std::vector<ActivityBin> bins_;
    Tick cluster_floor_;
    std::optional<Region> region_;
    std::optional<Point> last_position_;
    std::optional<Tick> typing_at_;
};

}  // namespace orvo::core::timeline
