#pragma once
// What can be recorded: the displays and windows of one snapshot as sources
// with names, persisted keys and targets, and still images of them.

#include "orvo_capture/error.hpp"
#include "orvo_capture/snapshot.hpp"
#include "orvo_capture/source_key.hpp"
#include "orvo_capture/target.hpp"
#include "orvo_core/style.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::platform::x11 {
class Connection;
}

namespace orvo::capture {

struct Source {
    std::optional<std::size_t> number;  // displays: 1, 2, ... in catalog order; none for windows
    std::string name;                   // in the language current at loading
    SourceKey key;
    CaptureTarget target;
    std::uint32_t width = 0, height = 0;  // points
};

struct StillImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

class SourceCatalog {
public:
    // Lists the sources of a snapshot: displays (main first, then by id) and
    // the windows that a user would pick, in the snapshot's order.
    static SourceCatalog from_snapshot(Snapshot snapshot);
    // On a Wayland desktop, where nothing can be listed: the screen and a window, each
    // chosen in the desktop's screen-share dialog when first used (its kept token restores
    // the choice after), their stills the first frame of such a cast.
    static SourceCatalog chosen_in_dialog();
    // Takes a snapshot of the display server and lists it; on the portal backend the
    // sources chosen in the desktop's dialog.
    static std::expected<SourceCatalog, Error> load();

    // Whether the sources are chosen in the desktop's dialog.
    bool in_dialog() const { return in_dialog_; }

    const std::vector<Source>& sources() const { return sources_; }
    const Snapshot& snapshot() const { return snapshot_; }

    // The pixel size a recording of the target would have, resolved without exclusions.
    std::expected<std::pair<std::uint32_t, std::uint32_t>, Error> capture_size(const CaptureTarget& target,
                                                                               core::CaptureQuality quality) const;
    // The process owning a window of the snapshot.
    std::optional<std::int32_t> window_owner(std::uint32_t window) const;
    // A still of a listed source: longer edge at most 640 for a display, 352 for a window.
    std::expected<StillImage, Error> thumbnail(std::size_t index, bool hide_own_windows) const;

private:
    std::vector<Source> sources_;
    Snapshot snapshot_;
    bool in_dialog_ = false;
};

// The sources of a fresh catalog.
std::expected<std::vector<Source>, Error> available_sources();

// A still of the target in a fresh snapshot (on the portal backend, the first frame of a
// cast of it), longer edge at most 640.
std::expected<StillImage, Error> preview(const CaptureTarget& target, bool hide_own_windows);

// One frame of a resolved target, reduced (never enlarged) so that its longer
// edge is at most `longer_edge` pixels.
std::expected<StillImage, Error> capture_still(const ResolvedTarget& target, std::uint32_t longer_edge);

// The top-level windows that a display capture of the filter leaves out,
// looked up afresh (an excluded application's newer windows included).
std::expected<std::vector<std::uint32_t>, Error> excluded_top_levels(const ContentFilter& filter);

// The display holding the pointer; none when it cannot be told.
std::optional<std::uint32_t> display_under_pointer();

// Takes a snapshot of the display server: its monitors and windows.
std::expected<Snapshot, Error> take_snapshot();

// A snapshot over the caller's own connection, which it leaves as it was (no
// capture set-up): for programs that only look.
std::expected<Snapshot, Error> take_snapshot(const platform::x11::Connection& connection);
// Where global point (0, 0) lies in root coordinates (the main display's top
// left), over the caller's connection.
std::expected<RootOrigin, Error> root_origin(const platform::x11::Connection& connection);

}  // namespace orvo::capture
