#pragma once
// The client of the camera helper orvo-camera: the camera recording of one take, and the
// list of cameras. A recording starts the helper and waits for its "ready", tells it the
// host time (CLOCK_MONOTONIC nanoseconds) from which pictures count and the one at which
// the take ended, and at the end returns the host time of the movie's first picture, by
// which the take places the camera movie against the screen movie.

#include "orvo_capture/channel.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_capture/self_view.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_platform/process.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::capture::camera {

// How long the helper may take; tests shorten them.
struct CameraLimits {
    std::chrono::milliseconds ready{120'000};   // from the start to "ready"
    std::chrono::milliseconds finish{12'000};   // from the closed input to the helper's exit
};

class Camera {
public:
    // Starts the helper recording into output (a new file), with the camera of that id or
    // the default one, and returns once it reports "ready". With a self-view feed the feed
    // is leased for the recording's life and the helper also sends its pictures into it.
    static std::expected<Camera, Error> start(const std::filesystem::path& output,
                                              const std::optional<std::string>& camera_id,
                                              const std::atomic<bool>& cancel,
                                              self_view::PreviewFeed* self_view = nullptr, CameraLimits limits = {});

    Camera(Camera&&) noexcept = default;
    Camera& operator=(Camera&&) noexcept = default;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    // Kills and reaps the helper, closes its streams and gives the self view back.
    ~Camera();

    // "start {start}" or "start {start} {deadline}": pictures from start on are recorded.
    std::expected<void, Error> begin(std::int64_t start_ns, std::optional<std::int64_t> deadline_ns);
    // "stop {at}", then the command stream is closed; a second call writes nothing.
    std::expected<void, Error> stop(std::int64_t at_ns);
    // The user's text for a failed helper, from its standard error (read once).
    std::string error();
    // Waits for the helper to finish the movie; the host time of its first picture.
    std::expected<std::int64_t, Error> finish();

private:
    Camera() = default;
    void close_commands();

    std::optional<Receiver<std::string>> lines_;
    std::optional<platform::Child> child_;
    core::UniqueFd stderr_;
    core::UniqueFd commands_;  // invalid once stop or finish took it
    std::optional<self_view::RecorderLease> lease_;
    CameraLimits limits_;
};

struct CameraEntry {
    std::string id;
    std::string name;
    bool operator==(const CameraEntry&) const = default;
};

// Runs "orvo-camera --list": the cameras as (unique id, display name).
std::expected<std::vector<CameraEntry>, Error> cameras();

// A signed decimal 64-bit number: an optional sign, then digits only.
std::optional<std::int64_t> parse_host_time(std::string_view text);

// The first `limit` bytes of text cut back to its last whole UTF-8 character; empty when
// what is left is not valid UTF-8.
std::string whole_characters(std::string text, std::size_t limit);

}  // namespace orvo::capture::camera
