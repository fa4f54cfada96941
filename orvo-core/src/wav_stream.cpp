#include "orvo_core/wav_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvo::core {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::size_t kFormatBytes = 16;
constexpr std::size_t kExtensibleBytes = 40;  // with the sub-type GUID at offset 24

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

WavEncoding encoding_of(std::uint16_t tag) {
    if (tag == kTagPcm) return WavEncoding::integer_pcm;
    if (tag == kTagFloat) return WavEncoding::float_pcm;
    return WavEncoding::other;
}

// Reads exactly into.size() bytes; a short read is `short_error`.
std::expected<void, WavError> read_exact(BufferedReader& reader, std::span<std::uint8_t> into, WavError short_error) {
    auto n = reader.read(into);
    if (!n) return std::unexpected(WavError::Io);
    if (*n != into.size()) return std::unexpected(short_error);
    return {};
}

std::expected<void, WavError> skip_exact(BufferedReader& reader, std::uint64_t n, WavError short_error) {
    auto done = reader.skip(n);
    if (!done) return std::unexpected(WavError::Io);
    if (*done != n) return std::unexpected(short_error);
    return {};
}

}  // namespace

std::string_view wav_error_text(WavError error) {
    switch (error) {
        case WavError::Io: return "reading the WAV file failed";
        case WavError::NotWave: return "not a RIFF WAVE file";
        case WavError::NoFormat: return "WAV file has no format chunk before its data";
        case WavError::NoData: return "WAV file has no data chunk";
        case WavError::Truncated: return "WAV data is cut short";
        case WavError::NotPcm16: return "WAV samples are not 16-bit PCM";
    }
    return "unknown WAV error";
}

std::expected<WavStream, WavError> WavStream::open(BufferedReader& reader) {
    std::array<std::uint8_t, 12> riff{};
    if (auto r = read_exact(reader, riff, WavError::NotWave); !r) return std::unexpected(r.error());
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        return std::unexpected(WavError::NotWave);
    }
    std::optional<WavFormat> format;
    std::uint64_t offset = riff.size();
    for (;;) {
        std::array<std::uint8_t, 8> head{};
        auto n = reader.read(head);
        if (!n) return std::unexpected(WavError::Io);
        if (*n != head.size()) return std::unexpected(*n == 0 ? WavError::NoData : WavError::Truncated);
        const std::uint32_t size = le32(head.data() + 4);
        const std::uint64_t padded = size + (size & 1u);
        offset += head.size();
        if (std::memcmp(head.data(), "fmt ", 4) == 0) {
            if (size < kFormatBytes) return std::unexpected(WavError::NoFormat);
            std::array<std::uint8_t, kExtensibleBytes> body{};
            const std::size_t take = std::min<std::size_t>(size, body.size());
            if (auto r = read_exact(reader, std::span(body).first(take), WavError::Truncated); !r) {
                return std::unexpected(r.error());
            }
            if (auto r = skip_exact(reader, padded - take, WavError::Truncated); !r) return std::unexpected(r.error());
            const std::uint16_t tag = le16(body.data());
            WavFormat f;
            f.encoding = encoding_of(tag);
            if (tag == kTagExtensible) {
                f.encoding = take >= kExtensibleBytes ? encoding_of(le16(body.data() + 24)) : WavEncoding::other;
            }
            f.channels = le16(body.data() + 2);
            f.sample_rate = le32(body.data() + 4);
            f.block_align = le16(body.data() + 12);
            f.bits_per_sample = le16(body.data() + 14);
            format = f;
        } else if (std::memcmp(head.data(), "data", 4) == 0) {
            if (!format) return std::unexpected(WavError::NoFormat);
            std::optional<std::uint64_t> remaining;
            if (size != 0 && size != 0xFFFFFFFFu) remaining = size;
            return WavStream(reader, *format, remaining, offset);
        } else if (auto r = skip_exact(reader, padded, WavError::NoData); !r) {
            return std::unexpected(r.error());
        }
        offset += padded;
    }
}

std::expected<std::size_t, WavError> WavStream::read_samples(std::span<std::int16_t> out) {
    if (!format_.is_pcm16()) return std::unexpected(WavError::NotPcm16);
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t done = 0;
    while (done < out.size()) {
        std::uint64_t want = std::min<std::uint64_t>((out.size() - done) * 2, bytes.size());
        if (remaining_) want = std::min(want, *remaining_);
        if (want == 0) break;
        auto n = reader_->read(std::span(bytes).first(static_cast<std::size_t>(want)));
        if (!n) return std::unexpected(WavError::Io);
        if (remaining_) {
            if (*n != want) return std::unexpected(WavError::Truncated);
            *remaining_ -= *n;
        }
        const std::size_t whole = *n / 2;
        for (std::size_t i = 0; i < whole; ++i) {
            out[done + i] = static_cast<std::int16_t>(le16(bytes.data() + 2 * i));
        }
        done += whole;
        if (*n % 2 != 0) {
            // A sample cut in half: the end of the input, or an odd declared size.
            return std::unexpected(WavError::Truncated);
        }
        if (*n < want) break;  // end of an unbounded stream
    }
    return done;
}

}  // namespace orvo::core
