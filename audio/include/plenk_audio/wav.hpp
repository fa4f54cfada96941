#pragma once
// 16-bit PCM WAV files: reading into planar float samples and writing them back.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plenk::audio {

enum class WavError { Io, NotWave, NoFormat, NotPcm16, NoData, Truncated };

// The fixed English text of an error.
std::string_view wav_error_text(WavError error);

struct WavAudio {
    std::uint32_t sample_rate = 0;
    // One list per channel; samples scaled so that 32768 is 1.0.
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Parses RIFF/WAVE bytes with a 16-bit PCM format chunk (WAVE_FORMAT_PCM or an extensible
// format of PCM sub-type), read through orvo_core's streaming WAV reader (wav_stream.hpp), whose
// refusals map one to one onto WavError. Other chunks are skipped; a data chunk cut short by the
// end of the bytes is refused, except that a data size of 0 or 0xFFFFFFFF (a stream written to a
// pipe) runs to the end of the bytes.
std::expected<WavAudio, WavError> parse_wav(std::span<const std::uint8_t> bytes);
std::expected<WavAudio, WavError> read_wav(const std::string& path);

// 16-bit PCM bytes of planar samples (rounded, clamped to the 16-bit range).
std::vector<std::uint8_t> wav_bytes(const WavAudio& audio);
std::expected<void, WavError> write_wav(const std::string& path, const WavAudio& audio);

}  // namespace plenk::audio
