#pragma once
// Writing an MP4 movie: samples of any number of tracks go straight into one media data box
// as they arrive; the sample tables stay in memory in run-length form and become the movie
// box when the file is finished, which is then placed in front of the media data, or, for a
// recording whose finish must not take longer the longer it ran, after it.

#include "plenk_media/box_buf.hpp"
#include "plenk_media/chapter.hpp"
#include "plenk_media/container_error.hpp"
#include "plenk_media/sample_entry.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace plenk::media::isobmff::mux {

// The file the writer works on: positional reads and writes, and a position where the
// writer starts and leaves the file.
class File {
public:
    virtual ~File() = default;
    virtual std::expected<std::uint64_t, source::IoError> position() = 0;
    virtual std::expected<void, source::IoError> seek(std::uint64_t offset) = 0;
    virtual std::expected<void, source::IoError> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual std::expected<void, source::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) = 0;
};

// A file on disk, opened for reading and writing.
class DiskFile final : public File {
public:
    // Creates the file, or empties an existing one.
    static std::expected<DiskFile, source::IoError> create(const std::filesystem::path& path);

    DiskFile(DiskFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    DiskFile& operator=(DiskFile&& other) noexcept;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    ~DiskFile() override;

    std::expected<std::uint64_t, source::IoError> position() override;
    std::expected<void, source::IoError> seek(std::uint64_t offset) override;
    std::expected<void, source::IoError> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    std::expected<void, source::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override;
    // Makes the written data durable.
    std::expected<void, source::IoError> sync();

private:
    explicit DiskFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct EditEntry {
    std::uint64_t segment_duration = 0;  // movie timescale
    std::int64_t media_time = 0;         // media timescale; -1 for an empty edit
    std::uint32_t media_rate = 0x00010000;

    bool operator==(const EditEntry&) const = default;
};

struct TrackConfig {
    SampleEntry entry;
    std::uint32_t timescale = 0;
    std::string language = "und";
    std::vector<EditEntry> edits;           // explicit edit list
    std::optional<std::int64_t> media_start;  // builds an edit list when there are no explicit edits
    std::optional<std::string> name;          // handler name; absent: the default of the kind
    std::optional<std::int16_t> roll;         // announced in a 'roll' sample group

    static TrackConfig make(SampleEntry entry, std::uint32_t timescale);
};

struct WriterOptions {
    std::vector<std::pair<std::string, std::string>> metadata;  // keys U+00A9 + three characters are written
    std::vector<chapters::Chapter> chapters;                    // starts in the movie timescale
    std::uint32_t timescale = 1000;                             // movie timescale
    bool quicktime = false;                                     // QuickTime layout of the boxes
};

// One sample handed to the writer.
struct SampleData {
    std::span<const std::uint8_t> bytes;
    std::uint32_t duration = 0;  // media timescale
    std::int32_t composition_offset = 0;
    bool sync = false;
};

enum class WriterTrackKind : std::uint8_t { Video = 0, Audio = 1, Timecode = 2, ChapterText = 3, Metadata = 4 };

struct TimeRun {
    std::uint32_t count = 0;
    std::uint32_t delta = 0;
    bool operator==(const TimeRun&) const = default;
};

struct OffsetRun {
    std::uint32_t count = 0;
    std::int32_t offset = 0;
    bool operator==(const OffsetRun&) const = default;
};

struct Chunk {
    std::uint64_t offset = 0;  // from the writer's start position
    std::uint32_t count = 0;
    bool operator==(const Chunk&) const = default;
};

// The sample tables of one track in the form the movie box stores them.
struct Tables {
    std::vector<TimeRun> times;
    std::vector<OffsetRun> offsets;
    std::vector<std::uint32_t> sizes;  // not kept for PCM
    std::vector<std::uint32_t> sync;   // 1-based sample numbers
    std::vector<Chunk> chunks;
    std::uint64_t sample_count = 0;
    std::uint64_t decode_end = 0;
    std::uint64_t presentation_end = 0;
    bool all_sync = true;
};

struct WTrack {
    TrackConfig config;
    std::uint32_t track_id = 0;
    WriterTrackKind kind = WriterTrackKind::Video;
    std::uint32_t pcm_frame_size = 0;  // 0 unless PCM
    std::optional<std::uint32_t> chapter_ref;
    Tables tables;
};

// What a movie cut short needs to be finished later: where its media data box lies, where
// the media written so far ends, and the movie box of those samples with the media left
// where it is.
struct MovieIndex {
    std::uint64_t free_pos = 0;   // the reserved free box in front of the media data
    std::uint64_t mdat_pos = 0;   // the media data box's header
    std::uint64_t media_end = 0;  // the end of the last sample the movie box holds
    std::vector<std::uint8_t> moov;
};

// Sizes the media data box for the index's media and writes its movie box after it; bytes
// the file holds after that are the caller's to cut.
std::expected<void, Error> finish_from_index(File& file, const MovieIndex& index);

class Mp4Writer {
public:
    // Writes the file header at the file's current position.
    static std::expected<Mp4Writer, Error> create(File& file, WriterOptions options);

    Mp4Writer(Mp4Writer&&) noexcept = default;
    Mp4Writer& operator=(Mp4Writer&&) = delete;

    // The new track's index.
    std::expected<std::size_t, Error> add_track(TrackConfig config);
    std::expected<void, Error> write_sample(std::size_t track, const SampleData& sample);
    // Replaces a track's edit list before the movie is finished (a recording that learns
    // its end only after later samples were written trims them this way).
    std::expected<void, Error> set_edits(std::size_t track, std::vector<EditEntry> edits);
    // The movie box with every chunk offset raised by shift.
    std::expected<std::vector<std::uint8_t>, Error> build_moov(std::uint64_t shift, bool force64) const;
    // Adds the chapter track, sizes the media data and moves the movie box in front of it;
    // the file is left positioned at its end.
    std::expected<void, Error> finish();
    // Adds the chapter track, sizes the media data where it lies and appends the movie box
    // after it; nothing written before is moved. The file is left positioned at its end.
    std::expected<void, Error> finish_after_media();

    // The index of every sample written so far, for finishing the file after this writer
    // is gone; the movie is left as it is.
    std::expected<MovieIndex, Error> index_so_far() const;
    // The same with one more sample on the track, whose bytes are written where they will
    // lie when it is written (its length may still change); the writer's tables stay as
    // they are.
    std::expected<MovieIndex, Error> index_with(std::size_t track, const SampleData& pending);

    const std::vector<WTrack>& tracks() const { return tracks_; }
    std::uint64_t end() const { return end_; }

private:
    Mp4Writer(File& file, WriterOptions options) : file_(&file), options_(std::move(options)) {}

    std::expected<void, Error> usable() const;
    std::expected<void, Error> append(std::size_t track, const SampleData& sample);
    std::expected<void, Error> add_chapter_track();
    std::expected<void, Error> move_media(std::uint64_t by);
    std::expected<void, Error> write_media_size();
    std::expected<void, Error> conclude();

    File* file_;
    WriterOptions options_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t free_pos_ = 0;
    std::uint64_t mdat_pos_ = 0;
    std::vector<WTrack> tracks_;
    std::optional<std::size_t> last_track_;
    std::vector<chapters::Chapter> udta_chapters_;
    bool finished_ = false;
    bool failed_ = false;
};

// value * to / from rounded down; 0 when from is 0; the largest value when it does not fit.
std::uint64_t rescale(std::uint64_t value, std::uint32_t from, std::uint32_t to);
// position + count, or Mux when that passes 2^64 - 1.
std::expected<std::uint64_t, Error> advance(std::uint64_t position, std::uint64_t count);
// The edit list a track gets: its explicit edits, or one built from its media start.
std::vector<EditEntry> effective_edits(const WTrack& track, std::uint32_t movie_timescale);
// A track's length in the movie timescale; the movie's is the longest of them.
std::uint64_t track_duration(const WTrack& track, std::uint32_t movie_timescale);
std::uint64_t movie_duration(std::span<const WTrack> tracks, std::uint32_t movie_timescale);

// The boxes of the movie box.
void write_ftyp(BoxBuf& buf, bool quicktime);
void write_mvhd(BoxBuf& buf, std::uint32_t timescale, std::uint64_t duration, std::uint32_t next_track_id);
std::expected<void, Error> write_trak(BoxBuf& buf, const WTrack& track, std::uint32_t movie_timescale, bool quicktime,
                                      std::uint64_t shift, bool force64);
void write_udta(BoxBuf& buf, std::span<const std::pair<std::string, std::string>> metadata,
                std::span<const chapters::Chapter> chapters, std::uint32_t timescale);

}  // namespace plenk::media::isobmff::mux
