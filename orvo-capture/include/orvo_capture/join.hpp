#pragma once
// Joining movies through the camera helper: "orvo-camera --join-video output" reads a list of
// pieces (movie path, start and length in 1/60000 s) as JSON on its standard input and writes
// one movie that plays them one after another. The record below is the list's one form, for
// the client that writes it and the helper that reads it.

#include "orvo_capture/error.hpp"
#include "orvo_core/json_record.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace orvo::capture::camera {

// The joining grid: pieces are placed in units of 1/60000 s.
inline constexpr std::int64_t kJoinUnitsPerSecond = 60'000;

// One piece of a joined movie. The keys are written in this order: "length", "path", "start".
struct JoinSlice {
    std::int64_t length = 0;  // 1/60000 s
    std::string path;         // the source movie
    std::int64_t start = 0;   // 1/60000 s into the source; may be negative

    bool operator==(const JoinSlice&) const = default;
};
ORVO_JSON_CODEC(JoinSlice);

// How long a join may run before the helper is killed: base plus per_length times the
// joined length; the helper is polled every poll. Tests shorten them.
struct JoinLimits {
    std::chrono::milliseconds base{60'000};
    std::int64_t per_length = 4;
    std::chrono::milliseconds poll{80};
};

// The time a join of these slices may take.
std::chrono::milliseconds join_limit(std::span<const JoinSlice> slices, const JoinLimits& limits = {});

// Runs the helper's join into output and waits for it (within join_limit, else the helper is
// killed and "the movie joiner did not finish" is the error).
std::expected<void, Error> join_video(const std::filesystem::path& output, std::span<const JoinSlice> slices,
                                      const JoinLimits& limits = {});

}  // namespace orvo::capture::camera
