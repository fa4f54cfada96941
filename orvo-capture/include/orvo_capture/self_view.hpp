#pragma once
// The camera self view on the engine's side: a feed of the newest camera picture, made by
// a preview-only camera helper of its own outside a recording and by the recording camera
// helper during a take (only one process can use the camera at a time). The editor polls
// the feed once a frame and takes the newest picture.

#include "orvo_core/unique_fd.hpp"
#include "orvo_platform/process.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orvo::capture::self_view {

inline constexpr std::uint32_t kMaxEdge = 720;

struct PreviewFrame {
    std::vector<std::uint8_t> pixels;  // width x height x 4 bytes of RGBA, rows top first
    std::uint32_t width = 0, height = 0;
};

// The mailbox of depth one that reader threads fill and the editor empties.
struct FrameSlot {
    std::mutex mutex;
    std::optional<PreviewFrame> frame;
};

// Who makes the pictures.
enum class OwnerState : std::uint8_t {
    idle,     // nobody: the next poll starts a preview helper
    running,  // the feed's own preview helper
    leased,   // a recording camera
    failed,   // the last preview helper did not start or has ended; nothing until retry
};

// A socket end for the engine and the one the child gets as its standard input; the
// child's end must live until the command is spawned.
struct Connection {
    core::UniqueFd engine;
    core::UniqueFd child;
};

class RecorderLease;

class PreviewFeed {
public:
    // Idle, with no picture. Copies share the picture slot and the owner.
    PreviewFeed();

    // Drives the owner (see OwnerState); true while the feed is active or starting.
    bool poll(const std::optional<std::string>& camera);
    // The newest picture since the last take, if any.
    std::optional<PreviewFrame> take();
    // Failed becomes idle; other states stay.
    void retry();
    // Stops a running preview helper and keeps the feed leased while the lease lives.
    RecorderLease recording();
    // A new socket pair whose child end becomes the command's standard input, with a reader
    // thread ("orvo-self-view") on a duplicate of the engine's end feeding the slot.
    std::expected<Connection, std::error_code> connect(platform::SpawnRequest& command);

    OwnerState state() const;

    struct Owner;

private:
    friend class RecorderLease;
    std::shared_ptr<FrameSlot> frames_;
    std::shared_ptr<Owner> owner_;
};

class RecorderLease {
public:
    RecorderLease(RecorderLease&&) noexcept = default;
    RecorderLease& operator=(RecorderLease&&) noexcept;
    RecorderLease(const RecorderLease&) = delete;
    RecorderLease& operator=(const RecorderLease&) = delete;
    // The feed becomes idle, so the next poll brings the preview helper back.
    ~RecorderLease();

private:
    friend class PreviewFeed;
    RecorderLease(std::shared_ptr<FrameSlot> frames, std::shared_ptr<PreviewFeed::Owner> owner);
    void release();
    std::shared_ptr<FrameSlot> frames_;
    std::shared_ptr<PreviewFeed::Owner> owner_;
};

// The reader thread's body: frames from the stream into the slot until the stream ends, an
// error or a size of 0 or over 720; then the stream is closed.
void read_frames(core::UniqueFd stream, std::shared_ptr<FrameSlot> frames);

}  // namespace orvo::capture::self_view
