#pragma once
// The WAV file of one captured sound source: 16-bit frames gathered in a
// buffer and written in blocks. The data stays within what the file's 32-bit
// RIFF and data sizes can describe: frames past that are not kept. The
// header's sizes follow every block written (at most about a second of
// sound), so a file left behind by a killed recorder plays up to its last
// second.

#include "orvo_capture/error.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/wav_writer.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

namespace orvo::capture::audio {

class CaptureWav {
public:
    // A new file (never one that exists) with its header; `data_bytes`, when given, lowers the
    // data limit to the whole frames within that many bytes (tests reach the limit that way).
    static std::expected<CaptureWav, Error> create(const std::filesystem::path& path, std::uint32_t rate,
                                                   std::uint16_t channels,
                                                   std::optional<std::uint64_t> data_bytes = std::nullopt);
    // Goes on with an open file whose header is at its start and whose data holds data_bytes.
    static CaptureWav resume(core::UniqueFd fd, std::uint32_t rate, std::uint16_t channels, std::uint64_t data_bytes);

    // The largest data size whose RIFF and data sizes fit in 32 bits, in whole frames.
    static std::uint64_t data_limit(std::uint16_t channels);

    std::uint32_t rate() const { return rate_; }
    std::uint16_t channels() const { return channels_; }
    std::uint64_t frames() const { return data_bytes_ / (2u * channels_); }
    bool full() const { return full_; }

    // Appends one frame (channels samples); false, and nothing kept, once the file is full.
    std::expected<bool, Error> add_frame(const std::int16_t* samples);
    // Fills in the header's sizes after writing what is buffered.
    std::expected<void, Error> finish();

private:
    CaptureWav(core::UniqueFd fd, encode::audio::WavWriter wav, std::uint32_t rate, std::uint16_t channels,
               std::uint64_t data_bytes, std::uint64_t limit);
    std::expected<void, Error> flush();

    core::UniqueFd fd_;
    encode::audio::WavWriter wav_;
    std::uint32_t rate_;
    std::uint16_t channels_;
    std::uint64_t data_bytes_;  // written and buffered
    std::uint64_t limit_;
    bool full_ = false;
    std::vector<std::int16_t> pending_;
};

}  // namespace orvo::capture::audio
