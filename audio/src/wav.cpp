#include "plenk_audio/wav.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_core/wav_stream.hpp"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fstream>

namespace plenk::audio {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

constexpr std::uint16_t FORMAT_PCM = 1;

}  // namespace

std::string_view wav_error_text(WavError error) {
    switch (error) {
    case WavError::Io: return "the WAV file cannot be read or written";
    case WavError::NotWave: return "not a RIFF/WAVE file";
    case WavError::NoFormat: return "the WAV file has no format chunk before its data";
    case WavError::NotPcm16: return "only 16-bit PCM WAV files are supported";
    case WavError::NoData: return "the WAV file has no data chunk";
    case WavError::Truncated: return "the WAV file ends inside a chunk";
    }
    return "unknown WAV error";
}

namespace {

WavError from_reader(orvo::core::WavError e) {
    using R = orvo::core::WavError;
    switch (e) {
    case R::Io: return WavError::Io;
    case R::NotWave: return WavError::NotWave;
    case R::NoFormat: return WavError::NoFormat;
    case R::NoData: return WavError::NoData;
    case R::Truncated: return WavError::Truncated;
    case R::NotPcm16: return WavError::NotPcm16;
    }
    return WavError::Io;
}

// Every sample of the stream, through the one WAV reader, as planar floats; a last frame cut
// short by the end of the data is dropped.
std::expected<WavAudio, WavError> read_all(orvo::core::BufferedReader& reader) {
    auto stream = orvo::core::WavStream::open(reader);
    if (!stream) return std::unexpected(from_reader(stream.error()));
    const orvo::core::WavFormat& format = stream->format();
    if (!format.is_pcm16() || format.sample_rate == 0) return std::unexpected(WavError::NotPcm16);
    const unsigned channels = format.channels;
    WavAudio audio;
    audio.sample_rate = format.sample_rate;
    audio.channels.resize(channels);
    std::vector<std::int16_t> block(std::size_t{4096} * channels);
    for (;;) {
        auto n = stream->read_samples(block);
        if (!n) return std::unexpected(from_reader(n.error()));
        const std::size_t frames = *n / channels;
        for (std::size_t i = 0; i < frames; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                audio.channels[c].push_back(static_cast<float>(block[i * channels + c]) / 32768.0f);
            }
        }
        if (*n < block.size()) return audio;
    }
}

}  // namespace

std::expected<WavAudio, WavError> parse_wav(std::span<const std::uint8_t> b) {
    orvo::core::MemoryInput input(b);
    orvo::core::BufferedReader reader(input);
    return read_all(reader);
}

std::expected<WavAudio, WavError> read_wav(const std::string& path) {
    orvo::core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(WavError::Io);
    orvo::core::FdInput input(std::move(fd));
    orvo::core::BufferedReader reader(input, 1 << 16);
    return read_all(reader);
}

namespace {

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

std::vector<std::uint8_t> wav_bytes(const WavAudio& audio) {
    const auto channels = static_cast<std::uint16_t>(audio.channels.size());
    const std::size_t frames = audio.frames();
    const auto data_size = static_cast<std::uint32_t>(frames * channels * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + data_size);
    put_tag(out, "RIFF");
    put32(out, 36 + data_size);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put32(out, 16);
    put16(out, FORMAT_PCM);
    put16(out, channels);
    put32(out, audio.sample_rate);
    put32(out, audio.sample_rate * channels * 2);
    put16(out, static_cast<std::uint16_t>(channels * 2));
    put16(out, 16);
    put_tag(out, "data");
    put32(out, data_size);
    for (std::size_t i = 0; i < frames; ++i) {
        for (const std::vector<float>& c : audio.channels) {
            const float v = i < c.size() && std::isfinite(c[i]) ? c[i] : 0.0f;
            const float s = std::clamp(std::round(v * 32768.0f), -32768.0f, 32767.0f);
            put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(s)));
        }
    }
    return out;
}

std::expected<void, WavError> write_wav(const std::string& path, const WavAudio& audio) {
    const std::vector<std::uint8_t> bytes = wav_bytes(audio);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return std::unexpected(WavError::Io);
    return {};
}

}  // namespace plenk::audio
