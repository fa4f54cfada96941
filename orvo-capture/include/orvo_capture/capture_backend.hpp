#pragma once
// Which platform backend records the screen, and what the Wayland one needs around a take:
// the desktop portal's cast for a target (the desktop's dialog, or the restore token kept
// from an earlier take of that kind of source), the target resolved on the cast's stream,
// and the pointer telemetry from the stream's cursor metadata.
//
// The session picks the backend: the portal when WAYLAND_DISPLAY is set and the ScreenCast
// portal answers, else X11. ORVO_CAPTURE_BACKEND=x11|portal forces one.

#include "orvo_capture/devices.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_capture/geometry.hpp"
#include "orvo_capture/pointer_tap.hpp"
#include "orvo_capture/session_control.hpp"
#include "orvo_capture/target.hpp"
#include "orvo_platform/screen_frame.hpp"
#include "orvo_platform/screen_stream.hpp"
#include "orvo_platform/screencast_portal.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::capture::backend {

enum class Backend : std::uint8_t { x11, portal };

// The backend of this session; an error for an ORVO_CAPTURE_BACKEND it does not know, or
// one forced to the portal where none answers.
std::expected<Backend, Error> current();
// Whether this session records through the portal (not when the backend is in error).
bool on_portal();
// Why the screen cannot be recorded, once the chosen backend cannot: on a Wayland session
// without a ScreenCast portal, that the desktop has no screen sharing (and what provides
// it); else that there is no display to record.
Error no_screen_error();

// The kind of portal source a target is recorded from: a window for a window target, a
// monitor for the rest (a region is a monitor's stream cropped). On Wayland a window has
// no number of ours: the window target with number 0 is the one the user picks in the
// desktop's dialog; any other number is an X11 window and is refused there.
std::expected<platform::portal::SourceType, Error> source_type(const CaptureTarget& target);

// The restore tokens, one for each kind of source, in the storage folder's "screen-share.json".
std::optional<std::filesystem::path> restore_token_file();
std::optional<std::string> restore_token(platform::portal::SourceType type);
// The token and the size of the source it restores (the size that source had in that cast).
void keep_restore_token(platform::portal::SourceType type, const std::string& token, std::uint32_t width = 0,
                        std::uint32_t height = 0);
// The size kept with the token of that kind of source; none without a token or a size.
std::optional<std::pair<std::uint32_t, std::uint32_t>> kept_size(platform::portal::SourceType type);
// Whether a token exists for any kind of source (the screen-recording grant on Wayland).
bool has_restore_token();

// Starts the cast for the target, asking with the kept token first, and keeps the token the
// portal gives back. A dialog the user cancelled, or `cancel` set while it waits, is the
// setup's cancel.
std::expected<std::shared_ptr<const platform::portal::CastSession>, Error> start_cast(const CaptureTarget& target,
                                                                                      const std::atomic<bool>& cancel);

// The target resolved on the cast's stream: the source's own pixels as points from its
// top left (a region within it, checked against its size). A window's size is that of the
// picture in the stream's first frame: the portal gives the size of the buffers, which a
// compositor may make larger than the window.
std::expected<ResolvedTarget, Error> resolve_on_cast(const CaptureTarget& target,
                                                     const std::shared_ptr<const platform::portal::CastSession>& cast);

// Where the cast's monitor lies on the desktop: none for a window, or where the portal
// gives no position or no size.
std::optional<session::MonitorPlace> monitor_place(const platform::portal::CastSession& cast);

// Streams the configured source until its first frame with pixels, which goes to `take`
// (on the stream's thread); an error when the stream fails or gives none in time.
std::expected<void, Error> first_frame(platform::ScreenStreamConfig config,
                                       const std::function<void(const platform::ScreenFrame&)>& take);

// One pointer place the stream gave, in captured pixels (already relative to the region).
struct PointerSample {
    std::int64_t host_time_ns = 0;
    bool visible = false;
    double x = 0, y = 0;
};
// Keeps the pointer of each frame that differs from the last kept one.
class PointerSamples {
public:
    void offer(const platform::ScreenFrame& frame);
    std::vector<PointerSample> take();

private:
    std::mutex mutex_;
    std::vector<PointerSample> samples_;
};

// The telemetry of a take whose pointer came from the stream: moves (and leaves) as the
// X11 tap would record them, and, as no clicks, scrolls or keys come with them, the
// notice for a take without input monitoring. With the pointer in the picture (a portal
// without cursor metadata), no events and the notice that says so.
pointer::PointerOutcome telemetry_from_stream(std::vector<PointerSample> samples, bool pointer_in_picture,
                                              pointer::Geometry& geometry, const pointer::TapSetup& setup,
                                              const Devices& options);

}  // namespace orvo::capture::backend
