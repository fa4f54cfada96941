#pragma once
// One buffer of captured sound as an audio source hands it over: its frame
// count, its format description, its presentation time and its sample data,
// one block (interleaved) or one block per channel. Any part may be missing;
// the consumer checks each.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvo::platform {

// The sample format of a device's default configuration.
enum class SampleFormat : std::uint8_t { f32, i16, i24, i32, u8, other };

// Its name for messages: "f32", "i16", …
const char* sample_format_name(SampleFormat format);

struct AudioFormat {
    std::optional<double> sample_rate;
    std::optional<std::uint32_t> channels;
    std::uint32_t bits_per_channel = 0;
    bool is_float = false;
    bool big_endian = false;
    bool non_interleaved = false;  // one block per channel
};

// value / timescale seconds on the source's clock.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
};

struct AudioBuffer {
    std::int64_t frames = 0;
    std::optional<AudioFormat> format;
    MediaTime time;
    // The blocks of sample bytes; a block without data is an empty span.
    std::optional<std::vector<std::span<const std::uint8_t>>> blocks;
};

}  // namespace orvo::platform
