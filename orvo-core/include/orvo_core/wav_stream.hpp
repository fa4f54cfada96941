#pragma once
// Streaming reader of WAV files: the RIFF header up to the sample data, then
// 16-bit PCM samples in blocks, never the whole file at once.

#include "orvo_core/buffered_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace orvo::core {

enum class WavError : std::uint8_t { Io, NotWave, NoFormat, NoData, Truncated, NotPcm16 };

// The fixed English text of an error.
std::string_view wav_error_text(WavError error);

enum class WavEncoding : std::uint8_t { integer_pcm, float_pcm, other };

struct WavFormat {
    WavEncoding encoding = WavEncoding::other;  // an extensible format counts by its sub-type
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t block_align = 0;

    // Integer PCM of 16 bits with a block of two bytes per channel.
    bool is_pcm16() const {
        return encoding == WavEncoding::integer_pcm && bits_per_sample == 16 && channels > 0 &&
               block_align == channels * 2u;
    }
};

class WavStream {
public:
    // Reads the header through the sample data's chunk header. Chunks other
    // than "fmt " and "data" are skipped; the format chunk must come first. A
    // data size of 0 or 0xFFFFFFFF (a stream written to a pipe) runs to the
    // end of the input.
    static std::expected<WavStream, WavError> open(BufferedReader& reader);

    const WavFormat& format() const { return format_; }
    // Bytes of sample data left to read as the header declares them; none when
    // the data runs to the end of the input.
    std::optional<std::uint64_t> data_bytes_left() const { return remaining_; }
    // Where the sample data starts: the bytes from the start of the file
    // through the data chunk's header.
    std::uint64_t data_offset() const { return data_offset_; }
    // Before any sample is read: the sample data's length in a file of
    // file_size bytes, as declared, or from data_offset() to the end of the
    // file when the data runs to the end.
    std::uint64_t data_bytes_in(std::uint64_t file_size) const {
        if (remaining_) return *remaining_;
        return file_size > data_offset_ ? file_size - data_offset_ : 0;
    }

    // Reads up to out.size() interleaved 16-bit samples (NotPcm16 for any other
    // format); fewer only at the end of the data. Input that ends inside the
    // declared data, or data that ends inside a sample, is Truncated.
    std::expected<std::size_t, WavError> read_samples(std::span<std::int16_t> out);

private:
    WavStream(BufferedReader& reader, WavFormat format, std::optional<std::uint64_t> remaining,
              std::uint64_t data_offset)
        : reader_(&reader), format_(format), remaining_(remaining), data_offset_(data_offset) {}

    BufferedReader* reader_;
    WavFormat format_;
    std::optional<std::uint64_t> remaining_;  // bytes of data left; none: to the end
    std::uint64_t data_offset_;
};

}  // namespace orvo::core
