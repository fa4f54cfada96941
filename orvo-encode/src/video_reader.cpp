#include "orvo_encode/video_reader.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/frame_fit.hpp"
#include "plenk_media/demux.hpp"

#include <algorithm>
#include <limits>

namespace orvo::encode::video {

namespace demux = plenk::media::isobmff::demux;
using plenk::media::isobmff::AvcConfig;
using plenk::video::h264::decode::Decoder;

struct VideoReader::Part {
    std::size_t first = 0;  // index of the part's first frame in the combined schedule
    std::unique_ptr<VideoReader> reader;
};

namespace {

constexpr std::uint64_t kMaxPartPixels = 16'777'216;

std::unexpected<MovieError> fail_reading(MovieErrc code) { return std::unexpected(MovieError::of(code)); }
std::unexpected<MovieError> container(const plenk::media::isobmff::Error& e) {
    return std::unexpected(MovieError::passed(MovieErrc::container, e.to_string()));
}
std::unexpected<MovieError> decoder(const plenk::video::h264::decode::Error& e) {
    return std::unexpected(MovieError::passed(MovieErrc::decoder, e.message()));
}

std::int32_t signed_fixed(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The track header matrix {a, b, u, c, d, v, x, y, w}: no rotation, no mirroring.
bool upright(const demux::Track& track) {
    const auto& m = track.matrix;
    return signed_fixed(m[0]) > 0 && signed_fixed(m[4]) > 0 && m[1] == 0 && m[3] == 0;
}

// A decoder of the stream described by avcc, with `threads` workers (the decoder's own choice
// for kDecoderDefaultThreads).
std::expected<Decoder, plenk::video::h264::decode::Error> new_decoder(std::span<const std::uint8_t> avcc,
                                                                      unsigned threads) {
    if (threads == kDecoderDefaultThreads) return Decoder::from_avcc(avcc);
    Decoder d = Decoder::with_threads(threads);
    if (auto r = d.configure_avcc(avcc); !r) return std::unexpected(r.error());
    return d;
}

}  // namespace

VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;
VideoReader::~VideoReader() = default;

std::expected<VideoReader, MovieError> VideoReader::from_source(std::unique_ptr<ByteSource> source, Tick duration,
                                                            unsigned decoder_threads) {
    auto movie = demux::open(*source);
    if (!movie) return container(movie.error());
    const auto track_index = movie->track_of_kind(demux::TrackKind::Video);
    if (!track_index) return fail_reading(MovieErrc::no_video_track);
    const demux::Track& track = movie->tracks[*track_index];

    const bool one_description = std::all_of(track.samples.begin(), track.samples.end(),
                                             [](const demux::Sample& s) { return s.description() == 1; });
    if (!one_description || track.has_mixed_descriptions()) return fail_reading(MovieErrc::multiple_sample_descriptions);

    const AvcConfig* avc = track.descriptions.empty() ? nullptr : track.descriptions[0].codec.get<AvcConfig>();
    if (avc == nullptr) return fail_reading(MovieErrc::expected_h264);
    const auto& visual = track.descriptions[0].video;
    if (!visual) return fail_reading(MovieErrc::missing_dimensions);
    if (visual->width == 0 || visual->height == 0 || visual->width % 2 != 0 || visual->height % 2 != 0)
        return fail_reading(MovieErrc::odd_dimensions);
    const bool square = !visual->pixel_aspect || visual->pixel_aspect->first == visual->pixel_aspect->second;
    if (!upright(track) || !square) return fail_reading(MovieErrc::not_upright_square_pixels);

    auto frames = schedule::plan(track, duration, movie->timescale);
    if (!frames) return std::unexpected(frames.error());

    VideoReader r;
    for (std::size_t i = 0; i < track.samples.size(); ++i)
        if (track.samples[i].sync()) r.sync_samples_.push_back(i);
    r.avcc_ = avc->to_bytes();
    r.decoder_threads_ = decoder_threads;
    auto dec = new_decoder(r.avcc_, decoder_threads);
    if (!dec) return decoder(dec.error());
    r.decoder_.emplace(std::move(*dec));
    r.width_ = visual->width;
    r.height_ = visual->height;
    r.track_ = *track_index;
    r.frames_ = std::move(*frames);
    r.movie_ = std::move(*movie);
    r.source_ = std::move(source);
    return r;
}

std::expected<VideoReader, MovieError> VideoReader::open(std::unique_ptr<ByteSource> source, Tick duration) {
    return from_source(std::move(source), duration);
}

std::expected<VideoReader, MovieError> VideoReader::screen(const core::timeline::Project& project,
                                                      std::unique_ptr<ByteSource> source,
                                                      const SourceOpener& opener, unsigned decoder_threads) {
    const auto& m = project.manifest;
    const auto& parts = m.screen_parts;
    auto main = from_source(std::move(source), parts.empty() ? m.duration : parts.front().at, decoder_threads);
    if (!main) return std::unexpected(std::move(main.error()).about(m.screen));
    main->set_asset(m.screen);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Tick end = i + 1 < parts.size() ? parts[i + 1].at : m.duration;
        auto part_source = opener(parts[i].asset);
        if (!part_source) return std::unexpected(std::move(part_source.error()).about(parts[i].asset));
        auto part = from_source(std::move(*part_source), end - parts[i].at, decoder_threads);
        if (!part) return std::unexpected(std::move(part.error()).about(parts[i].asset));
        part->set_asset(parts[i].asset);
        const std::size_t first = main->frames_.size();
        for (schedule::Frame f : part->frames_) {
            f.time = f.time + parts[i].at;
            main->frames_.push_back(f);
        }
        main->parts_.push_back(Part{first, std::make_unique<VideoReader>(std::move(*part))});
    }
    return main;
}

std::expected<void, MovieError> VideoReader::restart(std::size_t keyframe) {
    decoder_.reset();
    pending_.clear();
    next_sample_ = keyframe;
    ++counters_.restarts;
    counters_.last_restart_sample = keyframe;
    auto fresh = new_decoder(avcc_, decoder_threads_);
    if (!fresh) return decoder(fresh.error());
    decoder_.emplace(std::move(*fresh));
    return {};
}

std::expected<void, MovieError> VideoReader::take_decoder_error() {
    if (auto e = decoder_->take_error()) return decoder(*e);
    return {};
}

std::expected<void, MovieError> VideoReader::read(std::size_t index, std::span<std::uint8_t> rgba) {
    auto done = read_frame(index, rgba);
    if (!done) return std::unexpected(about_this(std::move(done.error())));
    return done;
}

std::expected<Picture, MovieError> VideoReader::read_picture(std::size_t index) {
    auto picture = decode_picture(index);
    if (!picture) return std::unexpected(about_this(std::move(picture.error())));
    return picture;
}

std::expected<void, MovieError> VideoReader::read_frame(std::size_t index, std::span<std::uint8_t> rgba) {
    const auto after = std::upper_bound(parts_.begin(), parts_.end(), index,
                                        [](std::size_t i, const Part& p) { return i < p.first; });
    if (after != parts_.begin()) {
        const Part& part = *(after - 1);
        VideoReader& inner = *part.reader;
        const std::size_t local = index - part.first;
        if (inner.width_ == width_ && inner.height_ == height_) return inner.read(local, rgba);
        const std::uint64_t pixels = std::uint64_t{inner.width_} * inner.height_;
        if (pixels > kMaxPartPixels || rgba.size() != std::uint64_t{width_} * 4 * height_)
            return fail_reading(MovieErrc::invalid_screen_frame_dimensions);
        scratch_.resize(pixels * 4);
        if (auto r = inner.read(local, scratch_); !r) return r;
        fit_frame(scratch_, inner.width_, inner.height_, rgba, width_, height_);
        return {};
    }
    if (index >= frames_.size()) return fail_reading(MovieErrc::frame_index_out_of_bounds);
    if (rgba.size() != std::uint64_t{width_} * height_ * 4) return fail_reading(MovieErrc::incorrect_frame_buffer_size);
    auto picture = decode_picture(index);
    if (!picture) return std::unexpected(picture.error());
    return decode_rgba(*picture, rgba);
}

std::expected<Picture, MovieError> VideoReader::decode_picture(std::size_t index) {
    // Frames past the first extra part belong to the parts' own movies.
    const std::size_t own = parts_.empty() ? frames_.size() : parts_.front().first;
    if (index >= own) return fail_reading(MovieErrc::frame_index_out_of_bounds);
    const schedule::Frame target = frames_[index];
    const auto sync_after = std::upper_bound(sync_samples_.begin(), sync_samples_.end(), target.sample);
    const std::size_t keyframe = sync_after == sync_samples_.begin() ? 0 : *(sync_after - 1);
    if (broken_ && keyframe <= broken_->sample && broken_->sample <= target.sample) return std::unexpected(broken_->error);
    if ((last_pts_ && *last_pts_ >= target.pts) || next_sample_ < keyframe || !decoder_) {
        if (auto r = restart(keyframe); !r) return std::unexpected(r.error());
    }

    const demux::Track& track = movie_.tracks[track_];
    for (;;) {
        if (!pending_.empty()) {
            Picture& p = pending_.front();
            if (p.pts < target.pts) {
                pending_.pop_front();
                continue;
            }
            if (p.pts > target.pts) return fail_reading(MovieErrc::decoder_skipped_timestamp);
            if (p.width != width_ || p.height != height_) return fail_reading(MovieErrc::decoded_dimensions_changed);
            last_pts_ = p.pts;
            Picture out = std::move(p);
            pending_.pop_front();
            return out;
        }
        // The decoder runs several samples ahead of the pictures it gives out: a sample that does
        // not decode ends the stream there, and the pictures before it come out of the flush.
        if (next_sample_ < track.samples.size() && !(broken_ && next_sample_ == broken_->sample)) {
            auto bytes = movie_.read_sample(*source_, track_, next_sample_);
            // A sample that cannot be read (a file cut short) ends the stream there as well: the
            // pictures before it still come out.
            if (!bytes) {
                if (next_sample_ <= target.sample) return container(bytes.error());
                broken_ = Broken{next_sample_, container(bytes.error()).error()};
                continue;
            }
            const std::int64_t pts = track.samples[next_sample_].pts();
            ++counters_.samples_fed;
            auto pictures = decoder_->decode(*bytes, pts);
            if (!pictures) {
                broken_ = Broken{next_sample_, decoder(pictures.error()).error()};
                if (next_sample_ <= target.sample) return std::unexpected(broken_->error);
                continue;
            }
            ++next_sample_;
            for (Picture& p : *pictures) pending_.push_back(std::move(p));
            if (auto e = take_decoder_error(); !e) return std::unexpected(e.error());
            continue;
        }
        for (Picture& p : decoder_->flush()) pending_.push_back(std::move(p));
        if (auto e = take_decoder_error(); !e) return std::unexpected(e.error());
        if (pending_.empty()) return fail_reading(MovieErrc::missing_frame_at_end);
    }
}

SourceOpener project_opener(const core::timeline::Project& project) {
    return [&project](std::string_view asset) -> std::expected<std::unique_ptr<ByteSource>, MovieError> {
        auto fd = project.open_asset(asset);
        if (!fd) return std::unexpected(MovieError::passed(MovieErrc::project, fd.error().to_string()));
        auto file = plenk::media::source::FileSource::adopt(fd->release());
        if (!file) return std::unexpected(MovieError::passed(MovieErrc::container, file.error().to_string()));
        return std::make_unique<plenk::media::source::FileSource>(std::move(*file));
    };
}

}  // namespace orvo::encode::video
