#pragma once
// The frame schedule of a recorded movie's video track: which coded sample is on screen at which
// moment of the recording, and which output frames of an export fall inside one of them.

#include "orvo_encode/movie_error.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <type_traits>
#include <utility>
#include <vector>

namespace plenk::media::isobmff::demux {
struct Track;
}

namespace orvo::encode::schedule {

// A callable (source time, amount) -> expected<void, MovieError>, borrowed for one call; it
// allocates nothing.
class FrameSink {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FrameSink>)
    FrameSink(F&& f)  // borrowed: a temporary lives to the end of the call it is passed to
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, Tick t, std::uint32_t amount) -> std::expected<void, MovieError> {
              return (*static_cast<std::remove_reference_t<F>*>(o))(t, amount);
          }) {}

    std::expected<void, MovieError> operator()(Tick t, std::uint32_t amount) const { return call_(object_, t, amount); }

private:
    void* object_;
    std::expected<void, MovieError> (*call_)(void*, Tick, std::uint32_t);
};

// One scheduled source frame.
struct Frame {
    std::size_t sample = 0;    // index in the track's sample table (decode order)
    std::int64_t pts = 0;      // the sample's presentation time, media units, as the movie gives it
    Tick time;                 // when it starts to be shown, source time
    std::uint32_t duration = 0;  // how long it is shown, media units

    // Calls sink once per output frame that starts inside the part of this frame that lies in
    // the kept span span_start..span_end, in increasing time. next is when this frame stops being
    // shown; output_start the output time of the span's start; total the edited duration; fps
    // the output rate (0: the source's own frames, amounts in units of 1/timescale s).
    std::expected<void, MovieError> present(Tick next, Tick span_start, Tick span_end, Tick output_start, Tick total,
                                       std::uint32_t timescale, std::uint8_t fps, FrameSink sink) const;

    bool operator==(const Frame&) const = default;
};

// The frames covering exactly `duration` of the track's presentation, starting at 0.
std::expected<std::vector<Frame>, MovieError> plan(const plenk::media::isobmff::demux::Track& track, Tick duration,
                                              std::uint32_t movie_timescale);

// The last frame whose time is not after t; 0 when t is before the first or there are none.
std::size_t frame_at(const std::vector<Frame>& frames, Tick t);

}  // namespace orvo::encode::schedule
