#pragma once
// Zoom shots the presenter picks while a take records. The front end's zoom
// panel holds a `LiveZoom` handle (every copy shares one state): it starts a
// shot on a rectangle of the captured picture, releases it, and shows a
// magnified thumbnail of the newest screen frame. Each shot eases in over
// 0.3 s, holds while kept, and eases out over 0.3 s after its release; when
// the take is saved, the shots and the automatic plan between them become
// the take's zoom keyframes.

#include "orvo_capture/geometry.hpp"
#include "orvo_capture/host_clock.hpp"
#include "orvo_core/auto_zoom.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_core/timeline/frame_state.hpp"
#include "orvo_platform/image_scale.hpp"
#include "orvo_platform/screen_frame.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvo::capture::live_zoom {

using core::timeline::Zoom;

// The ease-in, the ease-out and the shortest pause between a release and the next shot.
inline constexpr Tick kShotEase{76'204'800'000};  // 0.3 s

struct Shot {
    std::optional<Tick> released;  // none while held
    Tick start;
    Zoom target;  // fitted to the picture

    // What the shot shows at take time `t`: the whole picture before its start.
    Zoom pose(Tick t) const;

    friend bool operator==(const Shot&, const Shot&) = default;
};

// What the panel shows: the pose and the frame's host time.
struct ThumbnailKey {
    double x = 0, y = 0, scale = 0;
    std::int64_t frame_time = 0;
    friend bool operator==(const ThumbnailKey&, const ThumbnailKey&) = default;
};

struct Thumbnail {
    ThumbnailKey key;
    std::optional<platform::RgbaImage> image;  // none: the key given is still current
};

class LiveZoom {
public:
    // Host time in nanoseconds on the clock of the screen frames.
    using HostClock = std::int64_t (*)();

    LiveZoom(std::uint32_t panel_window, std::optional<std::uint32_t> second_window,
             HostClock clock = &host_time_ns);

    std::uint32_t panel_window() const { return panel_window_; }
    std::optional<std::uint32_t> second_window() const { return second_window_; }

    // A take starts: the state becomes {no frame, no shots, this geometry}.
    void attach(std::shared_ptr<pointer::Geometry> geometry);
    // The newest complete screen frame (kept by reference, not copied).
    void offer(platform::ScreenFrame frame);
    // While a take is attached: the pointer counts as outside the capture while set.
    void set_picking(bool picking);
    // The take's capture rectangle; none without a take.
    std::optional<pointer::Rect> bounds() const;
    // Starts a shot on a rectangle in fractions of the picture; false when
    // refused (a bad rectangle, no take or first frame yet, a shot held, or
    // within 0.3 s of the last release).
    bool select(double x, double y, double width, double height);
    // Releases the held shot.
    void release();
    // The panel's picture (at most 620 x 370) while a shot shows; none
    // otherwise, or when no frame or image can be had.
    std::optional<Thumbnail> thumbnail(const std::optional<ThumbnailKey>& shown) const;
    // The take ends: its shots (a held one included); the state is emptied.
    std::vector<Shot> finish();

    struct State;

private:
    std::uint32_t panel_window_;
    std::optional<std::uint32_t> second_window_;
    std::shared_ptr<State> state_;
};

// The take's zoom keyframes: each shot's ease-in, hold and ease-out, and the
// automatic plan of the events in the time between shots. Shots that start
// at or after `duration` are ignored with all later ones. The planner's
// settings error is given back unchanged.
std::expected<std::vector<core::ZoomKeyframe>, core::Error> keyframes(std::span<const core::Event> events,
                                                                     const core::AutoZoomSettings& settings,
                                                                     Tick duration, std::span<const Shot> shots);

}  // namespace orvo::capture::live_zoom
