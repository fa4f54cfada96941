// The simulated camera: 640 x 480 at 30 frames a second on the host clock, the first
// picture 0.1 s after opening, each timed on that cadence. Each picture
// carries its frame number and host time as barcodes at the top, a still pattern in the
// middle and, at the bottom, a band of noise drawn anew for every frame.

#include "camera_sources.hpp"

#include <atomic>
#include <ctime>
#include <thread>

namespace orvo::platform {

namespace {

constexpr std::uint32_t kWidth = 640, kHeight = 480;
constexpr std::int64_t kFrameNs = 1'000'000'000 / 30;  // 33,333,333 ns
// Barcodes: 64 bits of host time over the first rows, 32 bits of frame number below, most
// significant bit first, a set bit light and a clear one dark.
constexpr std::uint32_t kTimeRows = 32, kTimeBits = 64, kTimeCell = kWidth / kTimeBits;
constexpr std::uint32_t kFrameRows = 32, kFrameBits = 32, kFrameCell = kWidth / kFrameBits;
constexpr std::uint8_t kLight = 235, kDark = 16;
constexpr std::uint32_t kNoiseTop = 400;
// Like a real device, the first picture comes a little after the camera opens.
constexpr std::int64_t kWarmUpNs = 100'000'000;

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until(std::int64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void draw_bits(CameraPicture& p, std::uint32_t top, std::uint32_t rows, std::uint64_t value, std::uint32_t bits,
               std::uint32_t cell) {
    for (std::uint32_t b = 0; b < bits; ++b) {
        const bool set = (value >> (bits - 1 - b)) & 1;
        for (std::uint32_t r = top; r < top + rows; ++r) {
            std::uint8_t* row = p.y.data() + std::size_t{r} * kWidth + std::size_t{b} * cell;
            std::fill(row, row + cell, set ? kLight : kDark);
        }
    }
}

// The still middle: eight vertical colour bars over a luma ramp.
CameraPicture still_pattern() {
    CameraPicture p = CameraPicture::with_size(kWidth, kHeight);
    static constexpr std::uint8_t bars_u[8] = {128, 44, 156, 72, 184, 100, 212, 128};
    static constexpr std::uint8_t bars_v[8] = {128, 142, 44, 58, 198, 212, 114, 128};
    for (std::uint32_t r = kTimeRows + kFrameRows; r < kNoiseTop; ++r) {
        for (std::uint32_t c = 0; c < kWidth; ++c) p.y[std::size_t{r} * kWidth + c] = static_cast<std::uint8_t>(40 + c * 160 / kWidth);
    }
    for (std::uint32_t r = (kTimeRows + kFrameRows) / 2; r < kNoiseTop / 2; ++r) {
        for (std::uint32_t c = 0; c < kWidth / 2; ++c) {
            const std::uint32_t bar = c * 8 / (kWidth / 2);
            p.u[std::size_t{r} * (kWidth / 2) + c] = bars_u[bar];
            p.v[std::size_t{r} * (kWidth / 2) + c] = bars_v[bar];
        }
    }
    return p;
}

class SimulatedCamera final : public CameraStream {
public:
    explicit SimulatedCamera(CameraHandler handler) : handler_(std::move(handler)), still_(still_pattern()) {
        thread_ = std::thread([this] { run(); });
    }
    ~SimulatedCamera() override {
        stop_.store(true);
        thread_.join();
    }
    bool host_clock() const override { return true; }

private:
    void run() {
        std::uint64_t noise = 0x9E3779B97F4A7C15ull;
        std::uint32_t frame = 0;
        std::int64_t next = now_ns() + kWarmUpNs;
        while (!stop_.load()) {
            sleep_until(next);
            if (stop_.load()) break;
            auto picture = std::make_shared<CameraPicture>(still_);
            // The moment the frame was due, as a sensor's clock times its exposures: a late
            // wake-up of this thread does not move the frame off its 1/30 s cadence.
            picture->host_time_ns = next;
            picture->duration_ns = kFrameNs;
            draw_bits(*picture, 0, kTimeRows, static_cast<std::uint64_t>(picture->host_time_ns), kTimeBits, kTimeCell);
            draw_bits(*picture, kTimeRows, kFrameRows, frame, kFrameBits, kFrameCell);
            for (std::size_t i = std::size_t{kNoiseTop} * kWidth; i < picture->y.size(); ++i) {
                noise ^= noise << 13;
                noise ^= noise >> 7;
                noise ^= noise << 17;
                picture->y[i] = static_cast<std::uint8_t>(48 + (noise >> 56) % 160);
            }
            handler_(std::move(picture));
            ++frame;
            // A handler slower than a frame skips the frames it overran.
            const std::int64_t now = now_ns();
            next += kFrameNs;
            if (next < now) next += (now - next) / kFrameNs * kFrameNs + kFrameNs;
        }
    }

    CameraHandler handler_;
    const CameraPicture still_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The mean of the middle of a barcode cell, on the middle row of its band.
int cell_level(const std::uint8_t* luma, std::size_t stride, std::uint32_t row, std::uint32_t cell, std::uint32_t index) {
    int sum = 0;
    const std::uint32_t left = index * cell + cell / 2 - 2;
    for (std::uint32_t r = row - 2; r <= row + 2; ++r) {
        for (std::uint32_t c = left; c < left + 4; ++c) sum += luma[r * stride + c];
    }
    return sum / 20;
}

}  // namespace

namespace camera_detail {
std::unique_ptr<CameraStream> open_simulated(CameraHandler handler) {
    return std::make_unique<SimulatedCamera>(std::move(handler));
}
}  // namespace camera_detail

std::optional<PatternStamp> read_pattern_stamp(const std::uint8_t* luma, std::size_t stride, std::uint32_t width,
                                               std::uint32_t height) {
    if (width != kWidth || height != kHeight || stride < width) return std::nullopt;
    constexpr int threshold = (kLight + kDark) / 2;
    std::uint64_t time = 0;
    for (std::uint32_t b = 0; b < kTimeBits; ++b) {
        time = time << 1 | (cell_level(luma, stride, kTimeRows / 2, kTimeCell, b) > threshold ? 1 : 0);
    }
    std::uint32_t frame = 0;
    for (std::uint32_t b = 0; b < kFrameBits; ++b) {
        frame = frame << 1 | (cell_level(luma, stride, kTimeRows + kFrameRows / 2, kFrameCell, b) > threshold ? 1 : 0);
    }
    return PatternStamp{frame, static_cast<std::int64_t>(time)};
}

}  // namespace orvo::platform
