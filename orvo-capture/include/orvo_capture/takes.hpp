#pragma once
// The takes of one recording become the one project the user asked for. A single take folder
// is moved into place as it is; several are joined (screen and camera movies through the
// camera helper, sound mixed take by take into one WAV per asset, telemetry streamed with its
// times moved, presenter cues, ink, zoom and scenes placed one take after another) into
// "joined.orvoplenk" inside the takes folder, which is loaded back as a check and then moved
// into place. Nothing is cleaned up on failure: the takes folder keeps everything.

#include "orvo_capture/error.hpp"
#include "orvo_capture/join.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

namespace orvo::capture::takes {

// One loaded take: its kept part start .. end on the joining grid, in its own source time,
// and where it begins in the joined project.
struct Take {
    core::timeline::Project project;
    std::filesystem::path folder;
    Tick start, end, offset;
};

// The joining grid, 1/60000 s, in ticks.
inline constexpr std::int64_t kGridTicks = Tick::TICKS_PER_SECOND / camera::kJoinUnitsPerSecond;
inline constexpr std::uint32_t kJoinedRate = 48'000;

// The first grid point at or after t, and the last at or before it.
Tick grid_ceil(Tick t);
Tick grid_floor(Tick t);
// t in units of 1/60000 s, rounded to the nearest, halves upward.
std::int64_t grid_units(Tick t);
// The 48 kHz frame at t, rounded to the nearest, halves upward.
std::int64_t wav_frame(Tick t);

// Publishes the takes (folders in take order) as destination. live_zoom_takes are the
// indices of the takes during which live zoom shots were picked. The destination must not
// exist; it is never replaced.
std::expected<void, Error> publish(std::span<const std::filesystem::path> takes,
                                   std::span<const std::size_t> live_zoom_takes,
                                   const std::filesystem::path& takes_folder, const std::filesystem::path& destination,
                                   const camera::JoinLimits& join_limits = {});

}  // namespace orvo::capture::takes
