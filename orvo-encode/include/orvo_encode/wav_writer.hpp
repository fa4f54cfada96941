#pragma once
// Streaming 16-bit PCM WAV output into an open file: the header first with
// its sizes left open, samples as they come, the sizes filled in at the end.

#include "orvo_encode/error.hpp"
#include "orvo_encode/mixer.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace orvo::encode::audio {

class WavWriter final : public PcmSink {
public:
    // Writes the header at the file's current position (the file stays the caller's).
    static std::expected<WavWriter, Error> create(int fd, std::uint32_t sample_rate, std::uint16_t channels);
    // Goes on with a file whose header starts at header_at and whose data
    // already holds data_bytes bytes; nothing is read or written yet.
    static WavWriter resume(int fd, std::uint64_t header_at, std::uint32_t sample_rate, std::uint16_t channels,
                            std::uint64_t data_bytes) {
        WavWriter w(fd, header_at, sample_rate, channels);
        w.data_bytes_ = data_bytes;
        return w;
    }

    std::uint32_t sample_rate() const override { return rate_; }
    // Interleaved samples, a whole number of frames.
    std::expected<void, Error> write(std::span<const std::int16_t> samples) override;
    // Fills in the RIFF and data sizes; data beyond 4 GiB is refused.
    std::expected<void, Error> finish();

    std::uint64_t data_bytes() const { return data_bytes_; }

private:
    WavWriter(int fd, std::uint64_t start, std::uint32_t rate, std::uint16_t channels)
        : fd_(fd), start_(start), rate_(rate), channels_(channels) {}

    int fd_;
    std::uint64_t start_;  // file position of the header
    std::uint32_t rate_;
    std::uint16_t channels_;
    std::uint64_t data_bytes_ = 0;
};

}  // namespace orvo::encode::audio
