#pragma once
// WAV files built in memory for tests, with any format fields.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvo::core::testing {

struct WavSpec {
    std::uint16_t tag = 1;  // 1 integer PCM, 3 float, 0xFFFE extensible
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    std::uint16_t sub_tag = 1;  // of an extensible format
};

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Byte by byte: g++ 12 at -O1 misreads a range insert into a vector that may be empty as an overflow.
inline void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// A RIFF/WAVE file with the given data bytes; a "LIST" chunk before the format
// chunk shows that unknown chunks are skipped.
inline std::vector<std::uint8_t> wav_file(const WavSpec& spec, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    put_tag(out, "RIFF");
    put32(out, 0);
    put_tag(out, "WAVE");
    put_tag(out, "LIST");
    put32(out, 3);
    out.insert(out.end(), {'a', 'b', 'c', 0});  // odd size, one pad byte
    const bool extensible = spec.tag == 0xFFFE;
    put_tag(out, "fmt ");
    put32(out, extensible ? 40 : 16);
    put16(out, spec.tag);
    put16(out, spec.channels);
    put32(out, spec.rate);
    const std::uint32_t block = spec.channels * (spec.bits / 8u);
    put32(out, spec.rate * block);
    put16(out, block);
    put16(out, spec.bits);
    if (extensible) {
        put16(out, 22);
        put16(out, spec.bits);
        put32(out, 0);
        put16(out, spec.sub_tag);
        for (int i = 0; i < 14; ++i) out.push_back(0);
    }
    put_tag(out, "data");
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

inline std::vector<std::uint8_t> pcm16_bytes(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> out;
    for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

inline std::vector<std::uint8_t> pcm16_wav(std::span<const std::int16_t> samples, std::uint32_t rate,
                                           std::uint16_t channels = 1) {
    return wav_file(WavSpec{1, channels, rate, 16, 1}, pcm16_bytes(samples));
}

}  // namespace orvo::core::testing
