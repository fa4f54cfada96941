#pragma once
// A recorded H.264 movie read as RGBA frames addressed by their index in its frame schedule.
// The reader owns its movie index, byte source and decoder; sequential reads decode every
// sample once, a seek restarts the decoder at the sync sample before the wanted frame.

#include "orvo_encode/movie_error.hpp"
#include "orvo_encode/schedule.hpp"
#include "orvo_time/tick.hpp"
#include "plenk_media/byte_source.hpp"
#include "plenk_media/movie.hpp"
#include "plenk_video/h264/decoder.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::core::timeline {
struct Project;
}

namespace orvo::encode::video {

using plenk::media::source::ByteSource;
using plenk::video::h264::decode::Picture;

// Opens a named asset of a project (an extra screen movie) as a byte source.
using SourceOpener = std::function<std::expected<std::unique_ptr<ByteSource>, MovieError>(std::string_view asset)>;

// What the reader has done so far: how many samples it fed to a decoder and how often, and
// where, it started a fresh decoder.
struct ReadCounters {
    std::uint64_t samples_fed = 0;
    std::uint64_t restarts = 0;
    std::optional<std::size_t> last_restart_sample;

    bool operator==(const ReadCounters&) const = default;
};

// The decoder's own choice of worker threads: one per CPU the opening thread may run on, at
// most 16.
inline constexpr unsigned kDecoderDefaultThreads = 0;

class VideoReader {
public:
    // Opens the movie, checks its video track and plans it for `duration` of source time.
    // decoder_threads is the decoder's thread count (1: decoding on the calling thread alone);
    // kDecoderDefaultThreads leaves it to the decoder. The pictures are the same for any count.
    static std::expected<VideoReader, MovieError> from_source(std::unique_ptr<ByteSource> source, Tick duration,
                                                         unsigned decoder_threads = kDecoderDefaultThreads);
    // The same; the name under which finished recordings are checked.
    static std::expected<VideoReader, MovieError> open(std::unique_ptr<ByteSource> source, Tick duration);
    // The whole screen recording of a project: its screen movie (source) and each extra screen
    // part of the manifest, opened by opener, in one combined schedule. Every part's decoder
    // gets decoder_threads, as in from_source.
    static std::expected<VideoReader, MovieError> screen(const core::timeline::Project& project,
                                                    std::unique_ptr<ByteSource> source, const SourceOpener& opener,
                                                    unsigned decoder_threads = kDecoderDefaultThreads);

    VideoReader(VideoReader&&) noexcept;
    VideoReader& operator=(VideoReader&&) noexcept;
    ~VideoReader();

    // The last frame whose time is not after t; 0 before the first frame.
    std::size_t frame_at(Tick t) const { return schedule::frame_at(frames_, t); }

    // Decodes frame `index` into rgba, exactly width x height x 4 bytes. Frames of an extra part of
    // another size are fitted into this size, centred on transparent black.
    std::expected<void, MovieError> read(std::size_t index, std::span<std::uint8_t> rgba);

    // The decoded picture of frame `index` of this movie itself (extra parts are not consulted).
    std::expected<Picture, MovieError> read_picture(std::size_t index);

    const std::vector<schedule::Frame>& frames() const { return frames_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const ReadCounters& counters() const { return counters_; }
    // The index (decode order) of the next sample the decoder will be fed.
    std::size_t next_sample() const { return next_sample_; }
    // The project asset this reader shows (screen() names its movies itself): its reading errors
    // name it.
    void set_asset(std::string asset) { asset_ = std::move(asset); }

private:
    struct Part;

    VideoReader() = default;
    // A fresh decoder from the sync sample keyframe on.
    std::expected<void, MovieError> restart(std::size_t keyframe);
    std::expected<void, MovieError> take_decoder_error();
    std::expected<void, MovieError> read_frame(std::size_t index, std::span<std::uint8_t> rgba);
    std::expected<Picture, MovieError> decode_picture(std::size_t index);
    // The error, naming this reader's asset.
    MovieError about_this(MovieError error) const { return std::move(error).about(asset_); }

    std::optional<plenk::video::h264::decode::Decoder> decoder_;
    std::optional<std::int64_t> last_pts_;
    std::vector<Part> parts_;
    std::vector<std::uint8_t> scratch_;
    plenk::media::isobmff::demux::Mp4File movie_;
    std::vector<schedule::Frame> frames_;
    std::vector<std::size_t> sync_samples_;
    std::vector<std::uint8_t> avcc_;
    std::deque<Picture> pending_;
    // A sample that did not decode, and its error: the frames whose decoding needs it fail with
    // that error when they are read, the frames before it are still read.
    struct Broken {
        std::size_t sample = 0;
        MovieError error;
    };
    std::optional<Broken> broken_;
    std::unique_ptr<ByteSource> source_;
    std::size_t track_ = 0;
    std::size_t next_sample_ = 0;
    unsigned decoder_threads_ = kDecoderDefaultThreads;
    std::uint32_t width_ = 0, height_ = 0;
    ReadCounters counters_;
    std::string asset_;
};

// The length of a recording's video track.
std::expected<Tick, MovieError> media_duration(plenk::media::source::FileReader file);

// Converts one decoded picture to RGBA (its matrix and range decide the coefficients).
std::expected<void, MovieError> decode_rgba(const Picture& picture, std::span<std::uint8_t> rgba);

// An opener of a project's own assets, through its bundle folder. The project must outlive it.
SourceOpener project_opener(const core::timeline::Project& project);

}  // namespace orvo::encode::video
