#pragma once
// An opened movie: the file-level fields, and per track its descriptions and the complete
// sample index, with the small operations on them.

#include "plenk_media/chapter.hpp"
#include "plenk_media/codec_id.hpp"
#include "plenk_media/container_error.hpp"
#include "plenk_media/sample_entry.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plenk::media::source {
class ByteSource;
}

namespace plenk::media::isobmff::demux {

// One sample of the index. A long recording has millions of them, so the record is packed into
// 33 bytes: pts is kept as its offset from dts (33 bits signed, enough for every 32-bit
// composition offset of either sign) and the sync flag shares a byte with the offset's top bit.
class Sample {
public:
    // The composition offsets a sample can carry: pts - dts.
    static constexpr std::int64_t kMinCompositionOffset = -(std::int64_t{1} << 32);
    static constexpr std::int64_t kMaxCompositionOffset = (std::int64_t{1} << 32) - 1;

    Sample() = default;
    // pts = dts + composition_offset, saturating at the signed 64-bit limits. The offset must
    // lie within kMinCompositionOffset .. kMaxCompositionOffset; it is clamped into it.
    Sample(std::uint64_t offset, std::int64_t dts, std::int64_t composition_offset, std::uint32_t size,
           std::uint32_t duration, std::uint32_t description, bool sync);

    std::uint64_t offset() const { return load<std::uint64_t>(0); }
    std::int64_t dts() const { return load<std::int64_t>(8); }
    std::int64_t pts() const;
    std::int64_t composition_offset() const;
    std::uint32_t size() const { return load<std::uint32_t>(16); }
    std::uint32_t duration() const { return load<std::uint32_t>(20); }
    std::uint32_t description() const { return load<std::uint32_t>(24); }
    bool sync() const { return (bytes_[32] & kSyncBit) != 0; }

    bool operator==(const Sample&) const = default;

private:
    static constexpr std::uint8_t kSyncBit = 1, kOffsetHighBit = 2;

    template <class T>
    T load(std::size_t at) const {
        T v;
        std::memcpy(&v, bytes_.data() + at, sizeof v);
        return v;
    }
    template <class T>
    void store(std::size_t at, T v) {
        std::memcpy(bytes_.data() + at, &v, sizeof v);
    }

    // offset 0..8, dts 8..16, size, duration, description, low 32 bits of the composition
    // offset 28..32, flags (sync, bit 32 of the composition offset) at 32.
    std::array<std::uint8_t, 33> bytes_{};
};

struct Edit {
    std::uint64_t segment_duration = 0;  // movie timescale units
    std::int64_t media_time = 0;         // media timescale units; -1 marks an empty edit
    std::uint32_t media_rate = 0;        // 16.16, raw
    bool operator==(const Edit&) const = default;
};

struct SampleGroup {
    FourCc grouping_type;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // sample_count, group_description_index
    std::vector<Bytes> descriptions;                            // the entries of the matching 'sgpd'
    bool operator==(const SampleGroup&) const = default;
};

// The defaults of one track ID from 'mvex'/'trex'.
struct Trex {
    std::uint32_t default_sample_description_index = 0;
    std::uint32_t default_sample_duration = 0;
    std::uint32_t default_sample_size = 0;
    std::uint32_t default_sample_flags = 0;
    bool operator==(const Trex&) const = default;
};

struct Metadata {
    std::vector<std::pair<std::string, std::string>> entries;  // key, value in file order
    bool operator==(const Metadata&) const = default;
};

enum class TrackKind : std::uint8_t { Video = 0, Audio = 1, Timecode = 2, Text = 3, Other = 4 };

struct Track {
    std::string handler_name;
    std::string language = "und";
    std::vector<SampleEntry> descriptions;  // a sample's description n is entry n - 1
    std::vector<Sample> samples;            // decode order
    std::vector<Edit> edits;
    std::vector<std::pair<FourCc, std::vector<std::uint32_t>>> references;
    Bytes dependency_flags;  // the 'sdtp' bytes, one per sample
    std::vector<SampleGroup> sample_groups;
    std::vector<std::uint32_t> sync_indices;   // 0-based, ascending
    std::vector<std::uint32_t> display_order;  // sample indices by presentation time
    std::vector<std::optional<id::CodecId>> description_codecs;
    std::uint64_t duration = 0;         // media timescale units
    std::uint64_t header_duration = 0;  // 'tkhd', movie timescale units
    std::int64_t edit_offset = 0;       // add to pts to place a sample on the movie timeline
    std::uint32_t track_id = 0;
    FourCc handler;
    std::uint32_t timescale = 0;
    std::uint32_t width = 0, height = 0;
    std::array<std::uint32_t, 9> matrix = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    std::uint16_t alternate_group = 0;
    std::uint16_t volume = 0;  // 8.8
    bool enabled = true;
    bool pcm_chunks = false;  // samples are pieces of QuickTime PCM chunks
    TrackKind kind = TrackKind::Other;

    // Rebuilds sync_indices and display_order from the samples.
    void finish_indexes();
    // Some two consecutive samples point at different descriptions.
    bool has_mixed_descriptions() const;
};

struct Mp4File {
    FourCc major_brand;
    std::uint32_t minor_version = 0;
    std::vector<FourCc> compatible_brands;
    bool quicktime = false;
    bool fragmented = false;
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    std::uint64_t moov_offset = 0;
    std::size_t fragment_count = 0;
    std::vector<Track> tracks;
    Metadata metadata;
    std::vector<chapters::Chapter> chapters;

    std::optional<std::size_t> track_of_kind(TrackKind kind) const;
    // The bytes of one sample, read from the source the movie was opened from.
    std::expected<std::vector<std::uint8_t>, Error> read_sample(const source::ByteSource& source, std::size_t track,
                                                                std::size_t sample) const;
};

// How many index entries and constant-size sample bytes one open may still add, shared by
// all tracks.
struct SampleBudget {
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;

    static SampleBudget make(std::uint64_t file_length);
    std::expected<void, Error> take(std::uint64_t count);
};

}  // namespace plenk::media::isobmff::demux
