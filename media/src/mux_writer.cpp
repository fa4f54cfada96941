// The movie writer: samples into the media data box, run-length sample tables, and the
// finishing steps that put the movie box in front of the media data or after it.
#include "plenk_media/endian.hpp"
#include "plenk_media/mux.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenk::media::isobmff::mux {
namespace {

// The largest value of a 32-bit field, as wide as the sizes and counts it is compared with.
constexpr std::uint64_t kU32MaxWide = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMoveBlock = 1'048'576;

Error io(const source::IoError& e) { return Error::io(e); }

Error too_many_samples() { return Error::mux("more than 2^32 - 1 samples in one track"); }

std::uint32_t last_value(const TimeRun& r) { return r.delta; }
std::int32_t last_value(const OffsetRun& r) { return r.offset; }
void set_value(TimeRun& r, std::uint32_t v) { r.delta = v; }
void set_value(OffsetRun& r, std::int32_t v) { r.offset = v; }

template <class RunT, class V>
void push_run(std::vector<RunT>& runs, std::uint64_t count, V value) {
    if (!runs.empty() && runs.back().count < kU32MaxWide && static_cast<V>(last_value(runs.back())) == value) {
        const std::uint64_t g = std::min<std::uint64_t>(count, kU32MaxWide - runs.back().count);
        runs.back().count += static_cast<std::uint32_t>(g);
        count -= g;
    }
    while (count > 0) {
        const std::uint64_t g = std::min(count, kU32MaxWide);
        RunT r;
        r.count = static_cast<std::uint32_t>(g);
        set_value(r, value);
        runs.push_back(r);
        count -= g;
    }
}


void push_chunks(std::vector<Chunk>& chunks, std::uint64_t offset, std::uint64_t count, std::uint64_t size,
                 bool contiguous, std::uint64_t limit) {
    if (contiguous && !chunks.empty()) {
        const std::uint64_t room = limit > chunks.back().count ? limit - chunks.back().count : 0;
        const std::uint64_t g = std::min(room, count);
        chunks.back().count += static_cast<std::uint32_t>(g);
        offset += g * size;
        count -= g;
    }
    while (count > 0) {
        const std::uint64_t g = std::min(limit, count);
        chunks.push_back({offset, static_cast<std::uint32_t>(g)});
        offset += g * size;
        count -= g;
    }
}

std::uint64_t pcm_chunk_frames(std::uint64_t frame_size) { return std::max<std::uint64_t>(1, kMoveBlock / std::max<std::uint64_t>(frame_size, 1)); }

WriterTrackKind kind_of(const SampleEntry& e) {
    if (e.codec.is<CodecConfig::Tmcd>()) return WriterTrackKind::Timecode;
    if (e.video) return WriterTrackKind::Video;
    if (!e.audio) return WriterTrackKind::Metadata;
    return WriterTrackKind::Audio;
}

// The PCM frame size of a track (0 for other codecs), or the reason it is refused.
std::expected<std::uint32_t, Error> validate_track(const SampleEntry& entry, std::uint32_t timescale) {
    if (timescale == 0) return std::unexpected(Error::mux("timescale must be non-zero"));
    const auto* pcm = entry.codec.get<CodecConfig::Pcm>();
    if (pcm == nullptr) return 0u;
    if (pcm->bits == 0 || pcm->channels == 0) return std::unexpected(Error::mux("PCM needs bits and channels"));
    if (!(std::fabs(pcm->sample_rate - timescale) <= 0.5)) {
        return std::unexpected(Error::mux("PCM track timescale must equal the sample rate"));
    }
    const std::uint64_t size = (std::uint64_t{pcm->bits} + 7) / 8 * pcm->channels;
    return static_cast<std::uint32_t>(std::min(size, kU32MaxWide));
}

}  // namespace

TrackConfig TrackConfig::make(SampleEntry entry, std::uint32_t timescale) {
    TrackConfig c;
    c.entry = std::move(entry);
    c.timescale = timescale;
    return c;
}

std::expected<Mp4Writer, Error> Mp4Writer::create(File& file, WriterOptions options) {
    Mp4Writer w(file, std::move(options));
    const auto p = file.position();
    if (!p) return std::unexpected(io(p.error()));
    BoxBuf head;
    write_ftyp(head, w.options_.quicktime);
    const std::uint64_t ftyp_len = head.size();
    head.leaf("free", {});
    head.leaf("mdat", {});
    const auto bytes = head.take();
    if (!bytes) return std::unexpected(bytes.error());
    if (*p > std::numeric_limits<std::uint64_t>::max() - bytes->size()) {
        return std::unexpected(Error::mux("the writer's position leaves no room for a file"));
    }
    if (auto ok = file.write_at(*p, *bytes); !ok) return std::unexpected(io(ok.error()));
    w.start_ = *p;
    w.free_pos_ = *p + ftyp_len;
    w.mdat_pos_ = w.free_pos_ + 8;
    w.end_ = *p + bytes->size();
    return w;
}

std::expected<void, Error> Mp4Writer::usable() const {
    if (finished_) return std::unexpected(Error::mux("the movie is already finished"));
    if (failed_) return std::unexpected(Error::mux("the writer failed earlier and cannot go on"));
    return {};
}

std::expected<std::size_t, Error> Mp4Writer::add_track(TrackConfig config) {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    const auto frame = validate_track(config.entry, config.timescale);
    if (!frame) return std::unexpected(frame.error());
    WTrack t;
    t.kind = kind_of(config.entry);
    t.config = std::move(config);
    t.track_id = static_cast<std::uint32_t>(tracks_.size() + 1);
    t.pcm_frame_size = *frame;
    tracks_.push_back(std::move(t));
    return tracks_.size() - 1;
}

std::expected<void, Error> Mp4Writer::set_edits(std::size_t track, std::vector<EditEntry> edits) {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    if (track >= tracks_.size()) return std::unexpected(Error::no_such_track(track));
    tracks_[track].config.edits = std::move(edits);
    return {};
}

std::expected<void, Error> Mp4Writer::write_sample(std::size_t track, const SampleData& sample) {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    if (track >= tracks_.size()) return std::unexpected(Error::no_such_track(track));
    if (tracks_[track].kind == WriterTrackKind::ChapterText) {
        return std::unexpected(Error::mux("timecode and chapter track samples are written automatically"));
    }
    return append(track, sample);
}

std::expected<void, Error> Mp4Writer::append(std::size_t track, const SampleData& sample) {
    WTrack& t = tracks_[track];
    Tables& tb = t.tables;
    const bool pcm = t.pcm_frame_size != 0;
    std::uint64_t count = 1;
    std::uint32_t duration = sample.duration;
    if (pcm) {
        if (sample.bytes.size() % t.pcm_frame_size != 0) return std::unexpected(Error::mux("PCM data is not a whole number of frames"));
        if (sample.bytes.empty()) return {};
        count = sample.bytes.size() / t.pcm_frame_size;
        duration = 1;
    } else if (sample.bytes.size() > kU32MaxWide) {
        return std::unexpected(Error::mux("sample larger than 4 GiB"));
    }
    if (tb.sample_count + count > kU32MaxWide) return std::unexpected(too_many_samples());

    const std::uint64_t before = end_;
    if (auto ok = file_->write_at(end_, sample.bytes); !ok) {
        failed_ = true;
        return std::unexpected(io(ok.error()));
    }
    const auto next = advance(end_, sample.bytes.size());
    if (!next) {
        failed_ = true;
        return std::unexpected(next.error());
    }
    end_ = *next;
    const bool contiguous = last_track_ == track;
    last_track_ = track;

    const std::int32_t offset = pcm ? 0 : sample.composition_offset;
    push_run(tb.times, count, duration);
    push_run(tb.offsets, count, offset);
    if (!pcm) {
        tb.sizes.push_back(static_cast<std::uint32_t>(sample.bytes.size()));
        if (sample.sync) {
            tb.sync.push_back(static_cast<std::uint32_t>(tb.sample_count + 1));
        } else {
            tb.all_sync = false;
        }
    }
    tb.sample_count += count;
    tb.decode_end += count * duration;
    const __int128 presented = static_cast<__int128>(tb.decode_end) + offset;
    if (presented > 0) tb.presentation_end = std::max(tb.presentation_end, static_cast<std::uint64_t>(presented));
    push_chunks(tb.chunks, before - start_, count, pcm ? t.pcm_frame_size : sample.bytes.size(), contiguous,
                pcm ? pcm_chunk_frames(t.pcm_frame_size) : kU32MaxWide);
    return {};
}

std::expected<void, Error> Mp4Writer::add_chapter_track() {
    const std::uint32_t ts = options_.timescale == 0 ? 1 : options_.timescale;
    const std::uint64_t duration = movie_duration(tracks_, ts);
    udta_chapters_ = chapters::normalize_chapters(options_.chapters, duration);
    if (udta_chapters_.empty() || tracks_.empty()) return {};
    const auto& list = udta_chapters_;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint64_t next = i + 1 < list.size() ? list[i + 1].start : duration;
        if ((next > list[i].start ? next - list[i].start : 0) > kU32MaxWide) {
            return std::unexpected(Error::mux("chapter longer than 2^32 movie ticks"));
        }
    }
    SampleEntry entry;
    entry.fourcc = FourCc("text");
    entry.data_reference_index = 1;
    entry.codec.value = CodecConfig::Unknown{FourCc("text"), chapters::text_sample_entry_payload()};
    TrackConfig config = TrackConfig::make(std::move(entry), ts);
    if (list[0].start > 0) {
        config.edits = {EditEntry{list[0].start, -1, 0x00010000}, EditEntry{duration - list[0].start, 0, 0x00010000}};
    }
    WTrack chapter;
    chapter.config = std::move(config);
    chapter.track_id = static_cast<std::uint32_t>(tracks_.size() + 1);
    chapter.kind = WriterTrackKind::ChapterText;
    for (WTrack& t : tracks_) {
        if (t.kind == WriterTrackKind::Video || t.kind == WriterTrackKind::Audio) {
            t.chapter_ref = chapter.track_id;
            break;
        }
    }
    tracks_.push_back(std::move(chapter));
    const std::size_t index = tracks_.size() - 1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint64_t next = i + 1 < list.size() ? list[i + 1].start : duration;
        const auto bytes = chapters::text_sample(list[i].title);
        const SampleData s{bytes, static_cast<std::uint32_t>(next > list[i].start ? next - list[i].start : 0), 0, true};
        if (auto ok = append(index, s); !ok) return ok;
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, Error> Mp4Writer::build_moov(std::uint64_t shift, bool force64) const {
    const std::uint32_t ts = options_.timescale == 0 ? 1 : options_.timescale;
    BoxBuf buf;
    const std::size_t moov = buf.start("moov");
    write_mvhd(buf, options_.timescale, movie_duration(tracks_, ts), static_cast<std::uint32_t>(tracks_.size() + 1));
    for (const WTrack& t : tracks_) {
        if (auto ok = write_trak(buf, t, options_.timescale, options_.quicktime, shift, force64); !ok) {
            return std::unexpected(ok.error());
        }
    }
    write_udta(buf, options_.metadata, udta_chapters_, ts);
    buf.end(moov);
    return buf.take();
}

std::expected<void, Error> Mp4Writer::move_media(std::uint64_t by) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(kMoveBlock, end_ - free_pos_)));
    for (std::uint64_t hi = end_; hi > free_pos_;) {
        const std::uint64_t n = std::min(kMoveBlock, hi - free_pos_);
        const std::uint64_t lo = hi - n;
        const std::span<std::uint8_t> part(block.data(), static_cast<std::size_t>(n));
        if (auto ok = file_->read_at(lo, part); !ok) return std::unexpected(io(ok.error()));
        if (auto ok = file_->write_at(lo + by, part); !ok) return std::unexpected(io(ok.error()));
        hi = lo;
    }
    return {};
}

namespace {

// The media data box's size written into its header; a box of more than 4 GiB takes the
// reserved free box's room for a 16-byte header.
std::expected<void, Error> size_media(File& file, std::uint64_t free_pos, std::uint64_t mdat_pos, std::uint64_t end) {
    const std::uint64_t media = end - mdat_pos;
    if (media > kU32MaxWide) {
        const auto header = large_box_header("mdat", end - free_pos);
        if (auto ok = file.write_at(free_pos, header); !ok) return std::unexpected(io(ok.error()));
    } else {
        std::uint8_t size[4];
        store_be32(size, static_cast<std::uint32_t>(media));
        if (auto ok = file.write_at(mdat_pos, size); !ok) return std::unexpected(io(ok.error()));
    }
    return {};
}

}  // namespace

std::expected<void, Error> Mp4Writer::write_media_size() { return size_media(*file_, free_pos_, mdat_pos_, end_); }

std::expected<MovieIndex, Error> Mp4Writer::index_so_far() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    auto moov = build_moov(0, false);
    if (!moov) return std::unexpected(moov.error());
    return MovieIndex{free_pos_, mdat_pos_, end_, std::move(*moov)};
}

std::expected<MovieIndex, Error> Mp4Writer::index_with(std::size_t track, const SampleData& pending) {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    if (track >= tracks_.size()) return std::unexpected(Error::no_such_track(track));
    const std::vector<WTrack> tracks = tracks_;
    const std::uint64_t end = end_;
    const std::optional<std::size_t> last = last_track_;
    auto appended = append(track, pending);
    auto index = appended ? index_so_far() : std::unexpected(appended.error());
    tracks_ = tracks;
    end_ = end;
    last_track_ = last;
    failed_ = false;
    return index;
}

std::expected<void, Error> finish_from_index(File& file, const MovieIndex& index) {
    if (index.mdat_pos < index.free_pos + 8 || index.media_end < index.mdat_pos + 8) {
        return std::unexpected(Error::mux("the movie index does not describe a media data box"));
    }
    if (auto ok = size_media(file, index.free_pos, index.mdat_pos, index.media_end); !ok) return ok;
    if (auto ok = file.write_at(index.media_end, index.moov); !ok) return std::unexpected(io(ok.error()));
    return {};
}

std::expected<void, Error> Mp4Writer::conclude() {
    if (auto ok = file_->seek(end_); !ok) return std::unexpected(io(ok.error()));
    failed_ = false;
    finished_ = true;
    return {};
}

std::expected<void, Error> Mp4Writer::finish() {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    // Any failure from here on leaves a file that is partly rearranged.
    failed_ = true;
    if (auto ok = add_chapter_track(); !ok) return ok;
    if (auto ok = write_media_size(); !ok) return ok;

    auto moov = build_moov(0, false);
    if (!moov) return std::unexpected(moov.error());
    std::uint64_t length = moov->size();
    moov = build_moov(length, false);
    if (!moov) return std::unexpected(moov.error());
    while (moov->size() != length) {
        length = moov->size();
        moov = build_moov(length, true);
        if (!moov) return std::unexpected(moov.error());
    }
    const auto new_end = advance(end_, length);
    if (!new_end) return std::unexpected(new_end.error());
    if (auto ok = move_media(length); !ok) return ok;
    if (auto ok = file_->write_at(free_pos_, *moov); !ok) return std::unexpected(io(ok.error()));
    end_ = *new_end;
    return conclude();
}

std::expected<void, Error> Mp4Writer::finish_after_media() {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    failed_ = true;
    if (auto ok = add_chapter_track(); !ok) return ok;
    if (auto ok = write_media_size(); !ok) return ok;
    // The media stays where it is, so the chunk offsets need no shift.
    const auto moov = build_moov(0, false);
    if (!moov) return std::unexpected(moov.error());
    const auto new_end = advance(end_, moov->size());
    if (!new_end) return std::unexpected(new_end.error());
    if (auto ok = file_->write_at(end_, *moov); !ok) return std::unexpected(io(ok.error()));
    end_ = *new_end;
    return conclude();
}

}  // namespace plenk::media::isobmff::mux
