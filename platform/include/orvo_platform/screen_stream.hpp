#pragma once
// The screen stream, with two backends behind it: X11, and the desktop portal's PipeWire
// stream on Wayland (screen_stream_pipewire.cpp), which keeps the same ticks and hands over
// the compositor's latest picture on the tick after it came.
//
// On X11: a thread that ticks at a fixed frame rate on
// absolute CLOCK_MONOTONIC deadlines and hands every tick to a handler as a
// `ScreenFrame`. A tick after a change (XDamage's region of the captured area,
// or the pointer's move or new image while the pointer is shown) or the first
// tick is `complete`, with its dirty rectangles in output pixels; a tick with
// no change is `idle`; a captured window that is not mapped gives `suspended`.
// A frame bears the tick time (1/rate s from the first tick) nearest the moment its
// picture was taken, so frames lie on one grid, a frame or more apart; a tick whose time
// a late tick's frame already bears gives none (counted as `overtaken`).
// Complete frames live in a small pool of MIT-SHM blocks that the server
// writes into; a changed tick that finds no free block is dropped and
// counted, and its changes go into the next frame. The sound outputs run as
// PulseAudio record streams from start to stop.

#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/screen_frame.hpp"
#include "orvo_platform/screencast_portal.hpp"
#include "orvo_platform/x11_grab.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvo::platform {

// The pool's frames the stream itself holds at most: one being scaled and handed over while the
// next tick's grab fills another.
inline constexpr std::size_t kFramesInStream = 2;

struct ScreenStreamConfig {
    // A display's rectangle in root coordinates, composed without the listed
    // top-level windows when there are any.
    struct Display {
        x11::Area area;
        std::vector<std::uint32_t> excluded;
    };
    // One window's own contents, whatever covers it.
    struct Window {
        std::uint32_t id = 0;
    };
    // The stream of a started portal cast (a monitor or a window the user chose).
    struct Portal {
        std::shared_ptr<const portal::CastSession> cast;
    };
    std::variant<Display, Window, Portal> source;
    // The part of the display or window shown, relative to its top left.
    std::optional<x11::Area> source_rect;
    // The frames' size; the source is scaled to fill it, its aspect not kept.
    std::uint32_t width = 0, height = 0;
    std::uint32_t frame_rate = 30;
    // Whether the pointer's image is drawn into the frames.
    bool shows_cursor = false;
    AudioOutputs audio;
    // How many complete frames may be held at once: those its receiver holds (a movie's queue and
    // the one it converts) and the stream's own (`kFramesInStream`).
    std::size_t pool_size = kQueuedFrames + kFramesInStream;
};

// What the stream did, since it started.
struct ScreenStreamCounters {
    std::uint64_t ticks = 0;          // deadlines the thread woke for
    std::uint64_t complete = 0;       // complete frames handed over
    std::uint64_t idle = 0;           // idle frames handed over
    std::uint64_t suspended = 0;      // suspended frames handed over
    std::uint64_t dropped = 0;        // changed ticks that found no free pool block
    std::uint64_t missed = 0;         // deadlines passed while a tick was still at work
    std::uint64_t superseded = 0;     // pictures of the compositor replaced by a newer one before a tick took them
    std::uint64_t overtaken = 0;      // ticks that gave no frame: a late tick's frame before them bears their time
    // Of a portal cast: the compositor's buffers with a picture (of those before the first tick
    // only the last), of them those that showed what the one before did, and of the others those
    // still waiting for a tick. A tick took each of the rest but the superseded ones.
    std::uint64_t pictures = 0;
    std::uint64_t repeated = 0;
    std::uint64_t unshown = 0;
    // Of a display or window on X11, over the complete frames: the longest from a tick's deadline
    // to the end of the grab of its picture, and the longest a grab took from being asked for.
    // Of a portal cast, the first: the longest from the compositor's time for a picture to its
    // arrival.
    std::int64_t slowest_late_ns = 0;
    std::int64_t slowest_grab_ns = 0;
};

// The counters as "KEY VALUE" lines, in the order above (`dropped` as pool_dropped), for a
// report a test or a person reads.
std::string counter_lines(const ScreenStreamCounters& counters);

// Called for every tick in tick order, one call at a time, on a thread of the stream's own (on
// X11 not the ticks' thread: a frame to be scaled is scaled there while the next tick grabs).
// A captured window that no longer exists (closed) ends the stream: one last frame with status
// `stopped`, and no error.
using ScreenFrameHandler = std::function<void(const ScreenFrame&)>;
// Called on the stream's thread when the stream stopped on its own with an error.
using ScreenStreamErrorHandler = std::function<void(const std::string&)>;

class ScreenStream {
public:
    // With a Display or Window source: opens its own connection to $DISPLAY (or `display`).
    // With a Portal source: connects to the cast's PipeWire remote. The error is the
    // server's or the library's text.
    static std::expected<ScreenStream, std::string> create(ScreenStreamConfig config, ScreenFrameHandler frames,
                                                           ScreenStreamErrorHandler errors,
                                                           const std::string* display = nullptr);
    ScreenStream(ScreenStream&&) noexcept;
    ScreenStream& operator=(ScreenStream&&) noexcept;
    // Stops a running stream.
    ~ScreenStream();

    // Starts the sound outputs and the thread; the first tick is at once.
    std::expected<void, std::string> start();
    // Why the sound outputs could not start, once `start` failed on them.
    const std::optional<SoundServerError>& sound_failure() const;
    // The sound server went away while the sound outputs ran: their sound ends there.
    bool sound_server_lost() const;
    // Ends the thread and the sound outputs; no handler runs after it returns.
    void stop();
    // Lets the sound outputs deliver what was taken up to `host_ns` (see AudioCapture::drain).
    void drain_sound(std::int64_t host_ns);
    // Shows or hides the pointer from the next tick on.
    void set_shows_cursor(bool shows);
    ScreenStreamCounters counters() const;

    struct State;

private:
    explicit ScreenStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orvo::platform
