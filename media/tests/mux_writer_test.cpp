// The movie writer: sample tables, track checks, chapters, finishing, and the large-file path
// (64-bit chunk offsets and a large media data header) over a sparse test file.
#include "plenk_media/boxes.hpp"
#include "plenk_media/demux.hpp"
#include "plenk_media/endian.hpp"
#include "plenk_media/mux.hpp"

#include "bytes.hpp"
#include "sparse_file.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

namespace plenk::media::isobmff::mux {
namespace {

using namespace plenk::media::testing;

std::string error_text(const auto& result) { return result ? std::string("no error") : result.error().to_string(); }

TrackConfig video_config() {
    return TrackConfig::make(SampleEntry::video_entry("avc1", CodecConfig{AvcConfig{}}, 64, 48), 12800);
}
TrackConfig aac_config() { return TrackConfig::make(SampleEntry::aac({0x12, 0x10}, 2, 44100), 44100); }
TrackConfig pcm_config(double rate, std::uint32_t timescale) {
    SampleEntry e;
    e.fourcc = "lpcm";
    e.data_reference_index = 1;
    e.codec.value = PcmFormat{rate, 2, 16, false, false, true};
    e.audio = AudioParams{};
    e.audio->sample_rate = rate;
    e.audio->channels = 2;
    return TrackConfig::make(e, timescale);
}

// The top-level box types of a file and their sizes.
std::vector<std::pair<std::string, std::uint64_t>> top_level(const source::ByteSource& src) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (std::uint64_t p = 0; p + 8 <= src.len();) {
        std::uint8_t h[16] = {};
        EXPECT_TRUE(src.read_at(p, std::span(h, std::min<std::uint64_t>(16, src.len() - p))));
        std::uint64_t size = load_be32(h);
        if (size == 1) size = load_be64(h + 8);
        out.emplace_back(FourCc::from_bytes(h + 4).to_string(), size);
        if (size < 8) break;
        p += size;
    }
    return out;
}

const Bytes kFrame = {1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(Mp4Writer, TablesChunksAndRuns) {
    SparseFile file;
    auto w = Mp4Writer::create(file, {});
    ASSERT_TRUE(w);
    const std::size_t v = *w->add_track(video_config());
    const std::size_t a = *w->add_track(aac_config());
    ASSERT_TRUE(w->write_sample(v, {kFrame, 512, 0, true}));
    ASSERT_TRUE(w->write_sample(a, {Bytes{9, 9}, 1024, 0, true}));
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(w->write_sample(v, {kFrame, 512, i % 2 ? 1024 : 0, false}));
    const Tables& vt = w->tracks()[v].tables;
    EXPECT_EQ(vt.times, (std::vector<TimeRun>{{10, 512}}));
    EXPECT_EQ(vt.offsets.size(), 9u);
    EXPECT_EQ(vt.offsets[0], (OffsetRun{2, 0}));
    EXPECT_EQ(vt.sync, (std::vector<std::uint32_t>{1}));
    EXPECT_FALSE(vt.all_sync);
    // Header: 36-byte ftyp, 8-byte free, 8-byte mdat; media from 52.
    EXPECT_EQ(vt.chunks, (std::vector<Chunk>{{52, 1}, {52 + 9 + 2, 9}}));
    EXPECT_EQ(w->tracks()[a].tables.chunks, (std::vector<Chunk>{{61, 1}}));
    EXPECT_EQ(vt.decode_end, 5120u);
    EXPECT_EQ(vt.presentation_end, 5120u + 1024 - 512);
    EXPECT_EQ(error_text(w->write_sample(5, {kFrame, 1, 0, true})), "track index 5 out of range");
    EXPECT_EQ(w->tracks()[a].track_id, 2u);
}

TEST(Mp4Writer, TrackChecksAndPcm) {
    SparseFile file;
    auto w = Mp4Writer::create(file, {});
    ASSERT_TRUE(w);
    EXPECT_EQ(error_text(w->add_track(TrackConfig::make(video_config().entry, 0))), "muxer: timescale must be non-zero");
    EXPECT_EQ(error_text(w->add_track(pcm_config(48000, 44100))), "muxer: PCM track timescale must equal the sample rate");
    TrackConfig no_bits = pcm_config(48000, 48000);
    no_bits.entry.codec.get<PcmFormat>()->bits = 0;
    EXPECT_EQ(error_text(w->add_track(no_bits)), "muxer: PCM needs bits and channels");
    const auto pcm = w->add_track(pcm_config(48000.4, 48000));
    ASSERT_TRUE(pcm) << error_text(pcm);
    EXPECT_EQ(w->tracks()[*pcm].pcm_frame_size, 4u);
    EXPECT_EQ(error_text(w->write_sample(*pcm, {Bytes(4094, 1), 0, 0, true})), "muxer: PCM data is not a whole number of frames");
    ASSERT_TRUE(w->write_sample(*pcm, {Bytes(4096, 1), 0, 0, true}));
    const Tables& t = w->tracks()[*pcm].tables;
    EXPECT_EQ(t.sample_count, 1024u);
    EXPECT_EQ(t.times, (std::vector<TimeRun>{{1024, 1}}));
    EXPECT_TRUE(t.sizes.empty());
    // 1.5 MiB of frames in a row: chunks hold at most 262,144 frames.
    ASSERT_TRUE(w->write_sample(*pcm, {Bytes(1'572'864, 1), 0, 0, true}));
    EXPECT_EQ(t.chunks, (std::vector<Chunk>{{52, 262'144}, {52 + 1'048'576, 132'096}}));
}

TEST(Mp4Writer, FinishedFileReadsBack) {
    SparseFile file;
    WriterOptions options;
    options.timescale = 600;
    options.metadata = {{"\xC2\xA9nam", "Demo"}};
    options.chapters = {{"Second", 300}, {"First", 60}, {"Past the end", 6000}};
    auto w = Mp4Writer::create(file, options);
    ASSERT_TRUE(w);
    TrackConfig vc = video_config();
    vc.language = "eng";
    const std::size_t v = *w->add_track(vc);
    TrackConfig ac = aac_config();
    ac.media_start = 1024;
    ac.roll = -1;
    const std::size_t a = *w->add_track(ac);
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(w->write_sample(v, {kFrame, 512, 0, i % 5 == 0}));
        ASSERT_TRUE(w->write_sample(a, {Bytes{static_cast<std::uint8_t>(i + 1)}, 1024, 0, true}));
    }
    ASSERT_TRUE(w->finish());
    EXPECT_EQ(error_text(w->write_sample(v, {kFrame, 512, 0, true})), "muxer: the movie is already finished");
    EXPECT_EQ(error_text(w->finish()), "muxer: the movie is already finished");
    EXPECT_EQ(*file.position(), file.len());

    const auto boxes = top_level(file);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], (std::pair<std::string, std::uint64_t>{"ftyp", 36}));
    EXPECT_EQ(boxes[1].first, "moov");
    EXPECT_EQ(boxes[2], (std::pair<std::string, std::uint64_t>{"free", 8}));
    EXPECT_EQ(boxes[3].first, "mdat");
    EXPECT_EQ(boxes[3].second, 8u + 25 * (9 + 1) + 2 * 14 + 6 + 5);

    const auto movie = demux::open(file);
    ASSERT_TRUE(movie) << error_text(movie);
    EXPECT_EQ(movie->timescale, 600u);
    EXPECT_EQ(movie->duration, 600u);  // 25 frames of 512 at 12800
    ASSERT_EQ(movie->tracks.size(), 3u);
    const auto& video = movie->tracks[0];
    EXPECT_EQ(video.language, "eng");
    EXPECT_EQ(video.samples.size(), 25u);
    EXPECT_EQ(video.sync_indices, (std::vector<std::uint32_t>{0, 5, 10, 15, 20}));
    EXPECT_EQ(*movie->read_sample(file, 0, 24), kFrame);
    EXPECT_EQ(video.references, (std::vector<std::pair<FourCc, std::vector<std::uint32_t>>>{{"chap", {3}}}));
    const auto& audio = movie->tracks[1];
    EXPECT_EQ(*movie->read_sample(file, 1, 24), Bytes{25});
    ASSERT_EQ(audio.edits.size(), 1u);
    EXPECT_EQ(audio.edits[0].media_time, 1024);
    EXPECT_EQ(audio.edits[0].segment_duration, (25 * 1024 - 1024) * 600 / 44100);
    ASSERT_EQ(audio.sample_groups.size(), 1u);
    EXPECT_EQ(audio.sample_groups[0].descriptions, (std::vector<Bytes>{{0xFF, 0xFF}}));
    // Chapters: normalised, stored in the chpl list and as a text track starting with an empty edit.
    EXPECT_EQ(movie->chapters, (std::vector<chapters::Chapter>{{"First", 60}, {"Second", 300}}));
    const auto& text = movie->tracks[2];
    EXPECT_EQ(text.kind, demux::TrackKind::Text);
    EXPECT_FALSE(text.enabled);
    EXPECT_EQ(text.timescale, 600u);
    EXPECT_EQ(text.edits, (std::vector<demux::Edit>{{60, -1, 0x00010000}, {540, 0, 0x00010000}}));
    ASSERT_EQ(text.samples.size(), 2u);
    EXPECT_EQ(text.samples[0].duration(), 240u);
    EXPECT_EQ(text.samples[1].duration(), 300u);
    EXPECT_EQ(*movie->read_sample(file, 2, 0), chapters::text_sample("First"));
    EXPECT_EQ(movie->metadata.entries, (std::vector<std::pair<std::string, std::string>>{{"\xC2\xA9nam", "Demo"}}));
}

TEST(Mp4Writer, ChapterLongerThan32Bits) {
    SparseFile file;
    WriterOptions options;
    options.timescale = 1;
    options.chapters = {{"only", 0}};
    auto w = Mp4Writer::create(file, options);
    TrackConfig c = video_config();
    c.timescale = 1;
    const std::size_t v = *w->add_track(c);
    ASSERT_TRUE(w->write_sample(v, {kFrame, 0xFFFFFFFF, 0, true}));
    ASSERT_TRUE(w->write_sample(v, {kFrame, 1, 0, true}));
    EXPECT_EQ(error_text(w->finish()), "muxer: chapter longer than 2^32 movie ticks");
    EXPECT_EQ(error_text(w->write_sample(v, {kFrame, 1, 0, true})), "muxer: the writer failed earlier and cannot go on");
}

TEST(Mp4Writer, StartsAtTheFilePosition) {
    SparseFile file(1000);
    auto w = Mp4Writer::create(file, {});
    ASSERT_TRUE(w);
    const std::size_t v = *w->add_track(video_config());
    ASSERT_TRUE(w->write_sample(v, {kFrame, 512, 0, true}));
    // Chunk offsets count from the writer's start.
    EXPECT_EQ(w->tracks()[v].tables.chunks[0].offset, 52u);
    ASSERT_TRUE(w->finish());
    Bytes head(36);
    ASSERT_TRUE(file.read_at(1000, std::span(head)));
    EXPECT_EQ(FourCc::from_bytes(head.data() + 4), FourCc("ftyp"));
}

// Media data over 4 GiB: 64-bit chunk offsets, and the free and mdat headers become one large
// mdat header. The samples are 1 GiB of untouched zero pages; the sparse file keeps none of
// them, and finishing moves every byte of them.
TEST(Mp4Writer, LargeFile) {
    constexpr std::size_t kGiB = std::size_t{1} << 30;
    void* zeros = ::mmap(nullptr, kGiB, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    const std::span<const std::uint8_t> big(static_cast<const std::uint8_t*>(zeros), kGiB);
    SparseFile file;
    {
        auto w = Mp4Writer::create(file, {});
        ASSERT_TRUE(w);
        const std::size_t v = *w->add_track(video_config());
        const std::size_t a = *w->add_track(aac_config());
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(w->write_sample(v, {big, 512, 0, true}));
            ASSERT_TRUE(w->write_sample(a, {Bytes{static_cast<std::uint8_t>(0xA0 + i), 7}, 1024, 0, true}));
        }
        ASSERT_TRUE(w->finish());
    }
    ::munmap(zeros, kGiB);

    const auto boxes = top_level(file);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].first, "ftyp");
    EXPECT_EQ(boxes[1].first, "moov");
    EXPECT_EQ(boxes[2], (std::pair<std::string, std::uint64_t>{"mdat", 16 + 4 * (kGiB + 2)}));
    const auto movie = demux::open(file);
    ASSERT_TRUE(movie) << error_text(movie);
    const std::uint64_t media = 36 + boxes[1].second + 16;
    ASSERT_EQ(movie->tracks.size(), 2u);
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(movie->tracks[0].samples[i].offset(), media + i * (kGiB + 2));
        EXPECT_EQ(movie->tracks[0].samples[i].size(), kGiB);
        EXPECT_EQ(movie->tracks[1].samples[i].offset(), media + i * (kGiB + 2) + kGiB);
        EXPECT_EQ(*movie->read_sample(file, 1, i), (Bytes{static_cast<std::uint8_t>(0xA0 + i), 7}));
    }
    const Bytes moov = [&] {
        Bytes b(boxes[1].second);
        EXPECT_TRUE(file.read_at(36, std::span(b)));
        return b;
    }();
    // The video chunks all start below 4 GiB and keep 32-bit offsets; the audio track's last
    // chunk lies beyond, so that track switches to 64-bit offsets.
    const std::string co64 = "co64", stco = "stco";
    const auto wide = std::search(moov.begin(), moov.end(), co64.begin(), co64.end());
    const auto narrow = std::search(moov.begin(), moov.end(), stco.begin(), stco.end());
    EXPECT_NE(wide, moov.end());
    EXPECT_LT(narrow, wide);
    // What the file holds in memory: headers, tables and the audio bytes, nothing of the media.
    EXPECT_LT(file.kept_bytes(), 4096u);
}

// Finishing with the movie box after the media data: nothing written before moves, the media
// data box is sized where it lies (a 16-byte header in the free box's room past 4 GiB) and
// the movie box follows it. The large case uses untouched zero pages as in LargeFile.
TEST(Mp4Writer, MovieBoxAfterTheMediaData) {
    constexpr std::size_t kGiB = std::size_t{1} << 30;
    void* zeros = ::mmap(nullptr, kGiB, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    struct Case {
        std::span<const std::uint8_t> frame;
        int frames;
        std::vector<std::string> boxes;
        std::uint64_t mdat;  // the media data box's size
    };
    const std::span<const std::uint8_t> big(static_cast<const std::uint8_t*>(zeros), kGiB);
    const Case cases[] = {
        {kFrame, 25, {"ftyp", "free", "mdat", "moov"}, 8 + 25 * (9 + 1)},
        {big, 4, {"ftyp", "mdat", "moov"}, 16 + 4 * (kGiB + 1)},
    };
    for (const Case& c : cases) {
        SparseFile file;
        auto w = Mp4Writer::create(file, {});
        ASSERT_TRUE(w);
        const std::size_t v = *w->add_track(video_config());
        const std::size_t a = *w->add_track(aac_config());
        for (int i = 0; i < c.frames; ++i) {
            ASSERT_TRUE(w->write_sample(v, {c.frame, 512, 0, i % 5 == 0}));
            ASSERT_TRUE(w->write_sample(a, {Bytes{static_cast<std::uint8_t>(i + 1)}, 1024, 0, true}));
        }
        const std::uint64_t media_end = w->end();
        const std::vector<Chunk> chunks = w->tracks()[v].tables.chunks;
        ASSERT_TRUE(w->finish_after_media());
        EXPECT_EQ(error_text(w->finish_after_media()), "muxer: the movie is already finished");
        EXPECT_EQ(error_text(w->write_sample(v, {kFrame, 512, 0, true})), "muxer: the movie is already finished");
        EXPECT_EQ(*file.position(), file.len());

        const auto boxes = top_level(file);
        ASSERT_EQ(boxes.size(), c.boxes.size()) << c.frames;
        for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].first, c.boxes[i]) << i;
        EXPECT_EQ(boxes[boxes.size() - 2].second, c.mdat);
        EXPECT_EQ(file.len(), media_end + boxes.back().second) << "the movie box is the only addition";

        const auto movie = demux::open(file);
        ASSERT_TRUE(movie) << error_text(movie);
        ASSERT_EQ(movie->tracks.size(), 2u);
        const auto& video = movie->tracks[0];
        ASSERT_EQ(video.samples.size(), std::size_t(c.frames));
        EXPECT_EQ(video.samples[0].offset(), chunks[0].offset) << "the media did not move";
        EXPECT_EQ(video.sync_indices.front(), 0u);
        EXPECT_EQ(movie->duration, std::uint64_t(c.frames) * 512 * 1000 / 12800);
        for (int i = 0; i < c.frames; ++i) {
            EXPECT_EQ(*movie->read_sample(file, 1, std::size_t(i)), Bytes{static_cast<std::uint8_t>(i + 1)}) << i;
        }
        if (c.frame.size() == kFrame.size()) {
            EXPECT_EQ(*movie->read_sample(file, 0, 24), kFrame);
        }
    }
    ::munmap(zeros, kGiB);
}

TEST(Mp4Writer, EditsSetAfterTheSamplesEndTheTrackThere) {
    SparseFile file;
    WriterOptions options;
    options.timescale = 12800;
    auto w = Mp4Writer::create(file, options);
    ASSERT_TRUE(w);
    const std::size_t v = *w->add_track(video_config());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(w->write_sample(v, {kFrame, 512, 0, i == 0}));
    // The end turns out to lie inside the eighth sample.
    ASSERT_TRUE(w->set_edits(v, {EditEntry{7 * 512 + 100, 0}}));
    EXPECT_EQ(error_text(w->set_edits(3, {})), "track index 3 out of range");
    ASSERT_TRUE(w->finish_after_media());
    EXPECT_EQ(error_text(w->set_edits(v, {})), "muxer: the movie is already finished");

    const auto movie = demux::open(file);
    ASSERT_TRUE(movie) << error_text(movie);
    const auto& video = movie->tracks[0];
    EXPECT_EQ(video.samples.size(), 10u);
    EXPECT_EQ(video.edits, (std::vector<demux::Edit>{{7 * 512 + 100, 0, 0x00010000}}));
    EXPECT_EQ(movie->duration, 7u * 512 + 100);
}

// A movie cut short: the index taken after some samples finishes a copy of the file cut
// where that index ends, and the movie holds exactly those samples; the writer goes on
// unharmed by having given it.
TEST(Mp4Writer, IndexSoFarFinishesTheMovieWhereItWasTaken) {
    struct Case {
        int before, after;
    };
    for (const Case c : {Case{1, 0}, Case{6, 4}, Case{12, 12}}) {
        SparseFile file;
        WriterOptions options;
        options.timescale = 12800;
        auto w = Mp4Writer::create(file, options);
        ASSERT_TRUE(w);
        const std::size_t v = *w->add_track(video_config());
        const std::size_t a = *w->add_track(aac_config());
        auto write = [&](int i) {
            ASSERT_TRUE(w->write_sample(v, {kFrame, 512, 0, i % 5 == 0}));
            ASSERT_TRUE(w->write_sample(a, {Bytes{static_cast<std::uint8_t>(i + 1)}, 1024, 0, true}));
        };
        for (int i = 0; i < c.before; ++i) write(i);
        const auto index = w->index_so_far();
        ASSERT_TRUE(index) << error_text(index);
        EXPECT_EQ(index->media_end, w->end());
        for (int i = c.before; i < c.before + c.after; ++i) write(i);

        SparseFile cut;
        Bytes head(index->media_end);
        ASSERT_TRUE(file.read_at(0, head));
        ASSERT_TRUE(cut.write_at(0, head));
        ASSERT_TRUE(finish_from_index(cut, *index));
        const auto boxes = top_level(cut);
        ASSERT_EQ(boxes.size(), 4u);
        EXPECT_EQ(boxes[2], (std::pair<std::string, std::uint64_t>{"mdat", 8 + c.before * (9 + 1)}));
        EXPECT_EQ(boxes[3].first, "moov");
        const auto movie = demux::open(cut);
        ASSERT_TRUE(movie) << error_text(movie);
        ASSERT_EQ(movie->tracks.size(), 2u);
        EXPECT_EQ(movie->tracks[0].samples.size(), std::size_t(c.before));
        EXPECT_EQ(movie->duration, std::uint64_t(c.before) * 512);
        for (int i = 0; i < c.before; ++i)
            EXPECT_EQ(*movie->read_sample(cut, 1, std::size_t(i)), Bytes{static_cast<std::uint8_t>(i + 1)}) << i;

        ASSERT_TRUE(w->finish_after_media());
        const auto whole = demux::open(file);
        ASSERT_TRUE(whole) << error_text(whole);
        EXPECT_EQ(whole->tracks[0].samples.size(), std::size_t(c.before + c.after));
    }
    SparseFile empty;
    EXPECT_EQ(error_text(finish_from_index(empty, MovieIndex{})), "muxer: the movie index does not describe a media data box");
}

}  // namespace
}  // namespace plenk::media::isobmff::mux
