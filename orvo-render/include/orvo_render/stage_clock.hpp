#pragma once
// Time spent in each stage of an export, summed over the whole process. Off unless a
// measuring program (the export benchmark) turns it on; while off, a `StageTimer` reads
// no clock. With `gpu_wait`, the compositor waits for the GPU at the end of its stages, so
// that GPU work is counted where it was issued instead of in the read-back that would
// otherwise wait for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvo::render::stage_clock {

// The last three are waits, not work: the export thread waiting for the screen frame read
// ahead and for a free frame buffer, and the encoder's worker waiting for a frame to encode.
enum class Stage : std::size_t {
    decode,
    upload,
    composite,
    blur,
    read_back,
    rgba_to_yuv,
    video_encode,
    audio,
    decode_wait,
    buffer_wait,
    encode_idle
};
inline constexpr std::size_t kStages = 11;
inline constexpr std::array<std::string_view, kStages> kStageNames{
    "decode", "upload",      "composite",   "blur",       "read_back",  "rgba_to_yuv",
    "video_encode", "audio", "decode_wait", "buffer_wait", "encode_idle"};

struct Totals {
    std::array<std::uint64_t, kStages> nanoseconds{};
    double seconds(Stage s) const { return static_cast<double>(nanoseconds[static_cast<std::size_t>(s)]) * 1e-9; }
};

// Turns measuring on or off and clears the totals.
void start(bool on, bool gpu_wait);
bool measuring();
bool gpu_wait();
Totals totals();
void add(Stage stage, std::uint64_t nanoseconds);
std::uint64_t now_ns();

// Adds the time from its construction to its destruction (or `stop`) to a stage.
class StageTimer {
public:
    explicit StageTimer(Stage stage) : stage_(stage), start_(measuring() ? now_ns() : 0) {}
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;
    ~StageTimer() { stop(); }
    void stop() {
        if (start_ != 0) add(stage_, now_ns() - start_);
        start_ = 0;
    }

private:
    Stage stage_;
    std::uint64_t start_;
};

}  // namespace orvo::render::stage_clock
