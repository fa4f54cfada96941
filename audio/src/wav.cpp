#include "plenk_audio/wav.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace plenk::audio {
namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

bool tag_is(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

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

std::expected<WavAudio, WavError> parse_wav(std::span<const std::uint8_t> b) {
    if (b.size() < 12 || !tag_is(b, 0, "RIFF") || !tag_is(b, 8, "WAVE")) return std::unexpected(WavError::NotWave);
    unsigned channels = 0;
    WavAudio audio;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        std::uint32_t size = le32(b, at + 4);
        const std::size_t body = at + 8;
        // A writer on a pipe cannot go back to fill in the data size: 0 or all ones then means
        // "to the end of the file".
        if (tag_is(b, at, "data") && (size == 0 || size == 0xFFFFFFFF)) {
            size = static_cast<std::uint32_t>(std::min<std::size_t>(b.size() - body, 0xFFFFFFFE));
        }
        if (size > b.size() - body) return std::unexpected(WavError::Truncated);
        if (tag_is(b, at, "fmt ")) {
            if (size < 16) return std::unexpected(WavError::NotPcm16);
            std::uint16_t format = le16(b, body);
            channels = le16(b, body + 2);
            audio.sample_rate = le32(b, body + 4);
            const std::uint16_t bits = le16(b, body + 14);
            if (format == FORMAT_EXTENSIBLE && size >= 40) format = le16(b, body + 24);
            if (format != FORMAT_PCM || bits != 16 || channels == 0 || audio.sample_rate == 0) {
                return std::unexpected(WavError::NotPcm16);
            }
        } else if (tag_is(b, at, "data")) {
            if (channels == 0) return std::unexpected(WavError::NoFormat);
            const std::size_t frames = size / (2 * std::size_t{channels});
            audio.channels.assign(channels, std::vector<float>(frames));
            for (std::size_t i = 0; i < frames; ++i) {
                for (unsigned c = 0; c < channels; ++c) {
                    const auto v = static_cast<std::int16_t>(le16(b, body + 2 * (i * channels + c)));
                    audio.channels[c][i] = static_cast<float>(v) / 32768.0f;
                }
            }
            return audio;
        }
        at = body + size + (size & 1);
    }
    return std::unexpected(WavError::NoData);
}

std::expected<WavAudio, WavError> read_wav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(WavError::Io);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(WavError::Io);
    return parse_wav(bytes);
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
