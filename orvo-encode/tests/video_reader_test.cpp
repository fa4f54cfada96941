#include "orvo_encode/frame_fit.hpp"
#include "orvo_encode/video_reader.hpp"
#include "movie_fixture.hpp"
#include "orvo_core/timeline/project.hpp"
#include "plenk_media/demux.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace orvo::encode::video {
namespace {

using testing::ffmpeg;
using testing::file_source;
using testing::make_movie;
using testing::movie_length;
using testing::open_movie;
using testing::read_bytes;
using testing::settle_threads;
using testing::thread_count;
using testing::TempDir;

std::vector<std::uint8_t> read_frame(VideoReader& r, std::size_t index) {
    std::vector<std::uint8_t> rgba(std::size_t{r.width()} * r.height() * 4);
    auto ok = r.read(index, rgba);
    EXPECT_TRUE(ok.has_value()) << "frame " << index << ": " << ok.error().message();
    return rgba;
}

struct Oracle {
    const char* name;
    std::string size;
    int frames;
    testing::Args options;
    const char* zscale_in;  // matrixin and rangein of the oracle
    const char* planes;     // ffmpeg's name of the decoded layout (full range has its own)
};

// Each movie decodes to the planes ffmpeg decodes, frame for frame in presentation order, and to
// RGBA within 1 of zimg's exact point-sampled conversion.
TEST(VideoReaderMovies, PlanesAndColoursMatchFfmpeg) {
    const Oracle cases[] = {
        {"constant rate, no reordering", "202x118", 12, {"-bf", "0", "-g", "5"}, "matrixin=170m:rangein=limited", "yuv420p"},
        {"B-frames", "176x100", 16, {"-bf", "3", "-g", "9", "-x264-params", "b-pyramid=normal"}, "matrixin=170m:rangein=limited", "yuv420p"},
        {"variable rate", "130x66", 14,
         {"-bf", "2", "-vf", "settb=1/1000,setpts='N*33+floor(N/4)*21'", "-fps_mode", "passthrough",
          "-video_track_timescale", "1000"},
         "matrixin=170m:rangein=limited", "yuv420p"},
        {"BT.709 tagged", "96x64", 6, {"-bf", "0", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"},
         "matrixin=709:rangein=limited", "yuv420p"},
        {"full range", "96x64", 6, {"-bf", "0", "-color_range", "pc", "-x264-params", "fullrange=on"},
         "matrixin=170m:rangein=full", "yuvj420p"},
    };
    for (const Oracle& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto movie = make_movie(dir, "m.mp4", c.size, c.frames, 30, c.options);
        const auto planes = dir / "planes.yuv";
        const auto gbrp = dir / "rgb.gbrp";
        ASSERT_TRUE(ffmpeg({"-i", movie.string(), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", c.planes,
                            planes.string()}));
        ASSERT_TRUE(ffmpeg({"-i", movie.string(), "-fps_mode", "passthrough", "-vf",
                            std::string("zscale=filter=point:chromalin=center:") + c.zscale_in +
                                ":range=full:dither=none,format=gbrp",
                            "-f", "rawvideo", gbrp.string()}));
        auto reader = open_movie(movie);
        ASSERT_TRUE(reader.has_value()) << reader.error().message();
        const std::uint32_t w = reader->width(), h = reader->height();
        const std::size_t luma = std::size_t{w} * h, chroma = std::size_t{(w + 1) / 2} * ((h + 1) / 2);
        const auto yuv = read_bytes(planes);
        const auto rgb = read_bytes(gbrp);
        ASSERT_EQ(reader->frames().size(), static_cast<std::size_t>(c.frames));
        ASSERT_EQ(yuv.size(), (luma + 2 * chroma) * c.frames);
        ASSERT_EQ(rgb.size(), luma * 3 * c.frames);

        // Planes from a second reader, so that both walk the movie from the start.
        auto pictures = open_movie(movie);
        ASSERT_TRUE(pictures.has_value());
        for (std::size_t i = 0; i < reader->frames().size(); ++i) {
            auto p = pictures->read_picture(i);
            ASSERT_TRUE(p.has_value()) << p.error().message();
            const std::uint8_t* want = yuv.data() + i * (luma + 2 * chroma);
            ASSERT_EQ(p->width, w);
            ASSERT_TRUE(std::equal(p->y.begin(), p->y.begin() + luma, want)) << "luma of frame " << i;
            ASSERT_TRUE(std::equal(p->u.begin(), p->u.begin() + chroma, want + luma)) << "Cb of frame " << i;
            ASSERT_TRUE(std::equal(p->v.begin(), p->v.begin() + chroma, want + luma + chroma)) << "Cr of frame " << i;

            const auto rgba = read_frame(*reader, i);
            const std::uint8_t* g = rgb.data() + i * luma * 3;
            int worst = 0;
            for (std::size_t px = 0; px < luma; ++px) {
                worst = std::max({worst, std::abs(rgba[px * 4 + 0] - g[2 * luma + px]),
                                  std::abs(rgba[px * 4 + 1] - g[px]), std::abs(rgba[px * 4 + 2] - g[luma + px])});
                ASSERT_EQ(rgba[px * 4 + 3], 255);
            }
            ASSERT_LE(worst, 1) << "frame " << i;
        }
        EXPECT_EQ(pictures->counters().restarts, 0u);
        EXPECT_EQ(reader->counters().samples_fed, static_cast<std::uint64_t>(c.frames));
    }
}

TEST(VideoReaderMovies, SequentialReadsAndSeeks) {
    TempDir dir;
    const auto movie = make_movie(dir, "gop.mp4", "64x48", 180, 30, {"-bf", "0", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0"});
    auto reader = open_movie(movie);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    ASSERT_EQ(reader->frames().size(), 180u);

    // The decoder works on several pictures at once and hands a picture out some samples after
    // it was fed, so the checks compare the samples fed with the decoder's position.
    read_frame(*reader, 10);
    const std::size_t after_ten = reader->next_sample();
    ASSERT_LT(after_ten, 60u);
    EXPECT_EQ(reader->counters(), (ReadCounters{after_ten, 0, std::nullopt}));

    struct Step {
        std::size_t index;
        std::uint64_t restarts;
        std::optional<std::size_t> restart_at;
    };
    const Step steps[] = {
        {100, 1, 60},  // past the sync sample at 60: samples after_ten..59 are never fed
        {100, 2, 60},  // the same frame again decodes from its sync sample again
        {3, 3, 0},     // backward into the first group
        {20, 3, 0},    // forward inside the group: decoding simply goes on
    };
    std::vector<std::uint8_t> hundred;
    for (const Step& s : steps) {
        const std::uint64_t fed_before = reader->counters().samples_fed;
        const std::size_t position_before = reader->next_sample();
        const auto pixels = read_frame(*reader, s.index);
        if (s.index == 100) {
            if (hundred.empty()) hundred = pixels;
            EXPECT_EQ(pixels, hundred);
        }
        const ReadCounters& c = reader->counters();
        EXPECT_EQ(c.restarts, s.restarts) << s.index;
        EXPECT_EQ(c.last_restart_sample, s.restart_at) << s.index;
        EXPECT_GT(reader->next_sample(), s.index);
        const bool restarted = s.restarts > (&s == steps ? 0u : (&s - 1)->restarts);
        const std::size_t fed_from = restarted ? *s.restart_at : position_before;
        EXPECT_EQ(c.samples_fed - fed_before, reader->next_sample() - fed_from) << s.index;
    }

    // A whole sequential pass of a fresh reader feeds each sample once and never restarts.
    auto fresh = open_movie(movie);
    ASSERT_TRUE(fresh.has_value());
    for (std::size_t i = 0; i < fresh->frames().size(); ++i) read_frame(*fresh, i);
    EXPECT_EQ(fresh->counters(), (ReadCounters{180, 0, std::nullopt}));
    // The last frame again: a restart at the last sync sample, and flushing once more.
    read_frame(*fresh, 179);
    EXPECT_EQ(fresh->counters(), (ReadCounters{180 + 60, 1, 120}));
    EXPECT_EQ(read_frame(*fresh, 100), hundred);
}

TEST(VideoReaderMovies, ReadErrors) {
    TempDir dir;
    auto reader = open_movie(make_movie(dir, "m.mp4", "64x48", 4, 30, {"-bf", "0"}));
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    std::vector<std::uint8_t> short_buffer(64 * 48 * 4 - 1);
    auto r = reader->read(0, short_buffer);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "incorrect frame buffer size");
    EXPECT_EQ(reader->counters().samples_fed, 0u);
    std::vector<std::uint8_t> buffer(64 * 48 * 4);
    r = reader->read(4, buffer);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "frame index out of bounds");
}

TEST(VideoReaderMovies, HandedToAnotherThread) {
    TempDir dir;
    const auto path = make_movie(dir, "m.mp4", "64x48", 8, 30, {"-bf", "2", "-g", "8"});
    auto reader = open_movie(path);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    const auto first = read_frame(*reader, 0);
    std::vector<std::uint8_t> later;
    ReadCounters counters;
    std::thread worker([r = std::move(*reader), &later, &counters]() mutable {
        later = read_frame(r, 5);
        counters = r.counters();
    });
    worker.join();
    auto fresh = open_movie(path);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(read_frame(*fresh, 0), first);
    EXPECT_EQ(read_frame(*fresh, 5), later);
    EXPECT_EQ(counters.restarts, 0u);
}

TEST(VideoReaderMovies, LastSampleWithoutPicture) {
    // The last sample holds only a filler unit: no picture comes out for the last frame.
    TempDir dir;
    const auto path = make_movie(dir, "m.mp4", "64x48", 6, 30, {"-bf", "0"});
    auto bytes = read_bytes(path);
    {
        const auto source = file_source(path);
        const auto movie = plenk::media::isobmff::demux::open(*source);
        ASSERT_TRUE(movie.has_value());
        const auto& last = movie->tracks[*movie->track_of_kind(plenk::media::isobmff::demux::TrackKind::Video)]
                               .samples.back();
        ASSERT_GE(last.size(), 7u);
        const std::size_t at = last.offset(), n = last.size() - 4;
        for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(n >> (24 - 8 * b));
        bytes[at + 4] = 0x0C;
        std::fill(bytes.begin() + at + 5, bytes.begin() + at + last.size() - 1, std::uint8_t{0xFF});
        bytes[at + last.size() - 1] = 0x80;
    }
    dir.write("filler.mp4", std::string(bytes.begin(), bytes.end()));
    auto reader = open_movie(dir / "filler.mp4");
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    read_frame(*reader, 4);
    std::vector<std::uint8_t> rgba(64 * 48 * 4);
    auto r = reader->read(5, rgba);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "missing video frame at end of stream");
    // The reader stays usable: an earlier frame restarts and decodes.
    EXPECT_TRUE(reader->read(2, rgba).has_value());
}

// A sample that does not decode fails the frames whose decoding needs it, from it to the next sync
// sample, and only those: the frames before it decode the same, though the decoder, with many
// threads, is fed that sample before their pictures come out, and so do the frames after the next
// sync sample, in any order of reads.
TEST(VideoReaderMovies, ABrokenSampleFailsOnlyTheFramesThatNeedIt) {
    TempDir dir;
    const auto path = make_movie(dir, "m.mp4", "64x48", 40, 30, {"-bf", "0", "-g", "20", "-keyint_min", "20", "-sc_threshold", "0"});
    auto bytes = read_bytes(path);
    {
        const auto source = file_source(path);
        const auto movie = plenk::media::isobmff::demux::open(*source);
        ASSERT_TRUE(movie.has_value());
        const auto& broken = movie->tracks[*movie->track_of_kind(plenk::media::isobmff::demux::TrackKind::Video)].samples[12];
        // A NAL length beyond the sample.
        std::fill_n(bytes.begin() + std::ptrdiff_t(broken.offset()), broken.size(), std::uint8_t{0xFF});
    }
    dir.write("broken.mp4", std::string(bytes.begin(), bytes.end()));
    auto intact = VideoReader::from_source(file_source(path), movie_length(path), 1);
    ASSERT_TRUE(intact.has_value()) << intact.error().message();
    std::vector<std::vector<std::uint8_t>> want;
    for (std::size_t i = 0; i < 40; ++i) want.push_back(read_frame(*intact, i));
    for (const unsigned threads : {1u, 16u}) {
        SCOPED_TRACE(threads);
        for (const std::vector<std::size_t>& order :
             {std::vector<std::size_t>{0, 5, 11, 12, 19, 20, 39}, std::vector<std::size_t>{30, 15, 3, 12, 11, 25}}) {
            auto reader = VideoReader::from_source(file_source(dir / "broken.mp4"), movie_length(path), threads);
            ASSERT_TRUE(reader.has_value()) << reader.error().message();
            for (const std::size_t i : order) {
                std::vector<std::uint8_t> rgba(64 * 48 * 4);
                const auto r = reader->read(i, rgba);
                if (i >= 12 && i < 20) {
                    EXPECT_FALSE(r.has_value()) << "frame " << i;
                } else {
                    ASSERT_TRUE(r.has_value()) << "frame " << i << ": " << r.error().message();
                    EXPECT_TRUE(rgba == want[i]) << "frame " << i;
                }
            }
        }
    }
}

// Turns the first track header's matrix by a quarter turn.
void patch_rotation(std::vector<std::uint8_t>& bytes) {
    const std::string tkhd = "tkhd";
    const auto t = std::search(bytes.begin(), bytes.end(), tkhd.begin(), tkhd.end());
    ASSERT_NE(t, bytes.end());
    ASSERT_EQ(t[4], 0) << "version 0 header expected";
    // After the type: version and flags, four times and IDs, 16 bytes of layer, volume and zeros.
    const std::size_t at = static_cast<std::size_t>(t - bytes.begin()) + 4 + 40;
    const std::uint32_t quarter[4] = {0, 0x00010000, 0xFFFF0000, 0};  // a, b, c, d
    const std::size_t slots[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[at + slots[i] * 4 + b] = static_cast<std::uint8_t>(quarter[i] >> (24 - 8 * b));
}

// Replaces the visual width of the movie's first avc1 sample entry.
void patch_width(std::vector<std::uint8_t>& bytes, std::uint16_t width) {
    const std::string stsd = "stsd", avc1 = "avc1";
    const auto s = std::search(bytes.begin(), bytes.end(), stsd.begin(), stsd.end());
    ASSERT_NE(s, bytes.end());
    const auto a = std::search(s, bytes.end(), avc1.begin(), avc1.end());
    ASSERT_NE(a, bytes.end());
    // After the type: 6 reserved bytes, the data reference index and 16 bytes of zeros.
    const std::size_t at = static_cast<std::size_t>(a - bytes.begin()) + 4 + 24;
    bytes[at] = static_cast<std::uint8_t>(width >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(width & 0xFF);
}

TEST(VideoReaderMovies, RefusedMovies) {
    TempDir dir;
    const auto plain = make_movie(dir, "plain.mp4", "202x118", 3, 30, {"-bf", "0"});
    auto odd = read_bytes(plain);
    patch_width(odd, 201);
    dir.write("odd.mp4", std::string(odd.begin(), odd.end()));
    make_movie(dir, "sar.mp4", "96x64", 3, 30, {"-bf", "0", "-vf", "setsar=4/3"});
    auto rotated = read_bytes(plain);
    patch_rotation(rotated);
    dir.write("rotated.mp4", std::string(rotated.begin(), rotated.end()));
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "aac", dir.file("audio.mp4")});
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-frames:v", "3", "-c:v", "mpeg4", dir.file("mpeg4.mp4")});
    struct Case {
        const char* file;
        const char* want;
    };
    const Case cases[] = {
        {"odd.mp4", "H.264 4:2:0 export needs even dimensions"},
        {"sar.mp4", "expected upright square-pixel screen video"},
        {"rotated.mp4", "expected upright square-pixel screen video"},
        {"audio.mp4", "MP4 has no video track"},
        {"mpeg4.mp4", "expected H.264 screen video"},
    };
    for (const Case& c : cases) {
        auto r = VideoReader::from_source(file_source(dir / c.file), Tick::from_units(1, 30));
        ASSERT_FALSE(r.has_value()) << c.file;
        EXPECT_EQ(r.error().message(), c.want) << c.file;
    }
    // The unpatched movie opens, and a length beyond the movie fails with the schedule's text.
    EXPECT_TRUE(VideoReader::open(file_source(plain), Tick::from_units(3, 30)).has_value());
    auto too_long = VideoReader::open(file_source(plain), Tick::from_units(4, 30));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().message(), "project duration exceeds source or is shorter than one media tick");
}

TEST(VideoReaderMovies, MediaDuration) {
    TempDir dir;
    struct Case {
        const char* name;
        testing::Args options;
        Tick want;
    };
    const Case cases[] = {
        {"no edit list", {"-bf", "0", "-use_editlist", "0"}, Tick::from_units(30, 30)},
        {"B-frames with an edit", {"-bf", "2"}, Tick::from_units(30, 30)},
    };
    for (const Case& c : cases) {
        const auto movie = make_movie(dir, "m.mp4", "64x48", 30, 30, c.options);
        EXPECT_EQ(movie_length(movie), c.want) << c.name;
    }
    // An edit of no length.
    auto bytes = read_bytes(make_movie(dir, "m.mp4", "64x48", 30, 30, {"-bf", "2"}));
    const std::string elst = "elst";
    const auto e = std::search(bytes.begin(), bytes.end(), elst.begin(), elst.end());
    ASSERT_NE(e, bytes.end());
    ASSERT_EQ(e[4], 0) << "version 0 edit list expected";
    // After the type: version and flags, the entry count, then the first segment duration.
    std::fill(e + 12, e + 16, std::uint8_t{0});
    dir.write("zero-edit.mp4", std::string(bytes.begin(), bytes.end()));
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.3", "-c:a", "aac", dir.file("audio.mp4")});
    const std::pair<const char*, const char*> refused[] = {{"zero-edit.mp4", "invalid recorded video edit"},
                                                           {"audio.mp4", "recording has no video track"}};
    for (const auto& [name, want] : refused) {
        auto file = plenk::media::source::FileReader::open(dir / name);
        ASSERT_TRUE(file.has_value());
        auto d = media_duration(std::move(*file));
        ASSERT_FALSE(d.has_value()) << name;
        EXPECT_EQ(d.error().message(), want) << name;
    }
}

core::timeline::Project project_with_parts(Tick duration, std::vector<core::ScreenPart> parts) {
    core::Manifest m;
    m.duration = duration;
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    m.screen_parts = std::move(parts);
    auto p = core::timeline::Project::from_manifest(m, "");
    EXPECT_TRUE(p.has_value()) << p.error().to_string();
    return std::move(*p);
}

SourceOpener folder_opener(const TempDir& dir) {
    return [&dir](std::string_view name) -> std::expected<std::unique_ptr<ByteSource>, MovieError> {
        auto f = plenk::media::source::FileSource::open(dir / name);
        if (!f) return std::unexpected(MovieError::passed(MovieErrc::project, "cannot open " + std::string(name)));
        return std::make_unique<plenk::media::source::FileSource>(std::move(*f));
    };
}

TEST(VideoReaderScreen, ExtraPartsJoinTheSchedule) {
    TempDir dir;
    make_movie(dir, "screen.mp4", "288x180", 10, 10, {"-bf", "0"});
    make_movie(dir, "same.mp4", "288x180", 5, 10, {"-bf", "0"});
    make_movie(dir, "smaller.mp4", "192x108", 10, 10, {"-bf", "0"});
    const Tick second = Tick::from_units(1, 1);
    const auto project = project_with_parts(Tick::from_units(25, 10),
                                            {{second, "smaller.mp4"}, {Tick::from_units(20, 10), "same.mp4"}});
    auto screen = VideoReader::screen(project, file_source(dir / "screen.mp4"), folder_opener(dir));
    ASSERT_TRUE(screen.has_value()) << screen.error().message();
    const auto& frames = screen->frames();
    ASSERT_EQ(frames.size(), 25u);
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1].time, frames[i].time);
    EXPECT_EQ(frames[10].time, second);
    EXPECT_EQ(frames[10].sample, 0u);
    EXPECT_EQ(frames[20].time, Tick::from_units(2, 1));
    EXPECT_EQ(screen->frame_at(second), 10u);
    EXPECT_EQ(screen->frame_at(second - Tick{1}), 9u);

    // The smaller part is scaled by 1.5 into 288 x 162 with 9 transparent rows above and below.
    auto smaller = open_movie(dir / "smaller.mp4");
    ASSERT_TRUE(smaller.has_value());
    const auto part_frame = read_frame(*smaller, 3);
    std::vector<std::uint8_t> want(288 * 180 * 4);
    fit_frame(part_frame, 192, 108, want, 288, 180);
    const auto got = read_frame(*screen, 13);
    EXPECT_EQ(got, want);
    const std::size_t row = 288 * 4;
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 9 * row, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(got.end() - 9 * row, got.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_NE(got[9 * row + 3], 0);

    // A part of the same size is read as it is.
    auto same = open_movie(dir / "same.mp4");
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(read_frame(*screen, 22), read_frame(*same, 2));
    // And the main movie before the parts.
    auto main = open_movie(dir / "screen.mp4");
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(read_frame(*screen, 9), read_frame(*main, 9));
    // The pictures of the screen reader itself end where the first part begins.
    EXPECT_TRUE(screen->read_picture(9).has_value());
    auto beyond = screen->read_picture(10);
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error().message(), "frame index out of bounds");
}

TEST(VideoReaderScreen, OpenerErrorsFailTheReader) {
    TempDir dir;
    make_movie(dir, "screen.mp4", "64x48", 10, 10, {"-bf", "0"});
    const auto project = project_with_parts(Tick::from_units(2, 1), {{Tick::from_units(1, 1), "missing.mp4"}});
    auto screen = VideoReader::screen(project, file_source(dir / "screen.mp4"), folder_opener(dir));
    ASSERT_FALSE(screen.has_value());
    EXPECT_EQ(screen.error().message(), "cannot open missing.mp4");
    // A project without a bundle folder has no assets to open.
    auto assets = project_opener(project)("missing.mp4");
    ASSERT_FALSE(assets.has_value());
    EXPECT_EQ(assets.error().code, MovieErrc::project);
}

// Every error of the screen reader names the movie of the project it is about: the main movie,
// a part that cannot be opened or read, or the movie a frame belongs to.
TEST(VideoReaderScreen, ErrorsNameTheMovieTheyAreAbout) {
    TempDir dir;
    make_movie(dir, "screen.mp4", "64x48", 10, 10, {"-bf", "0"});
    make_movie(dir, "part.mp4", "64x48", 10, 10, {"-bf", "0"});
    dir.write("junk.mp4", "not a movie");
    const Tick second = Tick::from_units(1, 1);
    struct Case {
        const char* main;
        const char* part;
        std::string message, movie;
    };
    const std::vector<Case> cases{
        {"junk.mp4", "part.mp4", "no moov box found", "screen.mp4"},
        {"screen.mp4", "missing.mp4", "cannot open missing.mp4", "missing.mp4"},
        {"screen.mp4", "junk.mp4", "no moov box found", "junk.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.main) + " + " + c.part);
        const auto project = project_with_parts(Tick::from_units(2, 1), {{second, c.part}});
        auto screen = VideoReader::screen(project, file_source(dir / c.main), folder_opener(dir));
        ASSERT_FALSE(screen.has_value());
        EXPECT_EQ(screen.error().message(), c.message);
        EXPECT_EQ(screen.error().movie, c.movie);
    }
    const auto project = project_with_parts(Tick::from_units(2, 1), {{second, "part.mp4"}});
    auto screen = VideoReader::screen(project, file_source(dir / "screen.mp4"), folder_opener(dir));
    ASSERT_TRUE(screen.has_value()) << screen.error().message();
    std::vector<std::uint8_t> wrong(16);
    const std::pair<std::size_t, const char*> frames[] = {{3, "screen.mp4"}, {13, "part.mp4"}};
    for (const auto& [frame, movie] : frames) {
        const auto read = screen->read(frame, wrong);
        ASSERT_FALSE(read.has_value()) << frame;
        EXPECT_EQ(read.error().message(), "incorrect frame buffer size") << frame;
        EXPECT_EQ(read.error().movie, movie) << frame;
    }
}

// The frames read in order, then a few seeks backward and forward over sync samples.
std::vector<std::vector<std::uint8_t>> walk(VideoReader& r) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < r.frames().size(); ++i) out.push_back(read_frame(r, i));
    for (std::size_t i : {30u, 5u, 47u, 17u, 18u, 0u}) out.push_back(read_frame(r, i));
    return out;
}

// Any thread count of the decoder gives the same pixels, in order and after seeks, and on every
// part of a screen recording.
TEST(VideoReaderMovies, DecoderThreadCountsGiveTheSameFrames) {
    TempDir dir;
    const testing::Args options{"-bf", "3", "-g", "16", "-keyint_min", "16", "-sc_threshold", "0",
                                "-x264-params", "b-pyramid=normal:slices=3"};
    const auto path = make_movie(dir, "m.mp4", "320x180", 48, 30, options);
    auto one = VideoReader::from_source(file_source(path), movie_length(path), 1);
    ASSERT_TRUE(one.has_value()) << one.error().message();
    const auto want = walk(*one);
    EXPECT_GT(one->counters().restarts, 0u);
    for (unsigned threads : {2u, 3u, 8u, kDecoderDefaultThreads}) {
        SCOPED_TRACE(threads);
        auto reader = VideoReader::from_source(file_source(path), movie_length(path), threads);
        ASSERT_TRUE(reader.has_value()) << reader.error().message();
        EXPECT_TRUE(walk(*reader) == want);
        auto pictures = VideoReader::from_source(file_source(path), movie_length(path), threads);
        ASSERT_TRUE(pictures.has_value());
        auto p = pictures->read_picture(40);
        auto q = one->read_picture(40);
        ASSERT_TRUE(p.has_value() && q.has_value());
        EXPECT_EQ(p->y, q->y);
        EXPECT_EQ(p->u, q->u);
        EXPECT_EQ(p->v, q->v);
    }

    make_movie(dir, "screen.mp4", "320x180", 48, 30, options);
    make_movie(dir, "part.mp4", "192x108", 30, 30, options);
    const auto project = project_with_parts(Tick::from_units(48 + 30, 30), {{Tick::from_units(48, 30), "part.mp4"}});
    std::vector<std::vector<std::uint8_t>> screens[2];
    for (unsigned threads : {1u, 3u}) {
        auto screen = VideoReader::screen(project, file_source(dir / "screen.mp4"), folder_opener(dir), threads);
        ASSERT_TRUE(screen.has_value()) << screen.error().message();
        ASSERT_EQ(screen->frames().size(), 78u);
        auto& frames = screens[threads == 1 ? 0 : 1];
        for (std::size_t i : {0u, 47u, 48u, 77u, 60u, 10u}) frames.push_back(read_frame(*screen, i));
    }
    EXPECT_TRUE(screens[0] == screens[1]);
}

// The count asked for is the decoder's, also of the fresh decoder that a seek starts, and of
// every part of a screen recording; one thread decodes on the caller's thread alone.
TEST(VideoReaderMovies, DecoderThreadsAreTheOnesAskedFor) {
    TempDir dir;
    const auto path = make_movie(dir, "screen.mp4", "64x48", 40, 30, {"-bf", "0", "-g", "10"});
    make_movie(dir, "part.mp4", "64x48", 10, 30, {"-bf", "0"});
    const std::size_t base = thread_count();
    {
        auto single = VideoReader::from_source(file_source(path), movie_length(path), 1);
        ASSERT_TRUE(single.has_value());
        read_frame(*single, 35);
        read_frame(*single, 2);
        EXPECT_EQ(settle_threads(base), base);
    }
    {
        auto three = VideoReader::from_source(file_source(path), movie_length(path), 3);
        ASSERT_TRUE(three.has_value());
        EXPECT_EQ(settle_threads(base + 3), base + 3);
        read_frame(*three, 35);
        read_frame(*three, 2);
        EXPECT_EQ(three->counters().restarts, 2u);
        EXPECT_EQ(settle_threads(base + 3), base + 3);
    }
    EXPECT_EQ(settle_threads(base), base);
    const auto project = project_with_parts(Tick::from_units(50, 30), {{Tick::from_units(40, 30), "part.mp4"}});
    {
        auto screen = VideoReader::screen(project, file_source(path), folder_opener(dir), 2);
        ASSERT_TRUE(screen.has_value()) << screen.error().message();
        EXPECT_EQ(settle_threads(base + 4), base + 4);  // two for the movie, two for its part
    }
    EXPECT_EQ(settle_threads(base), base);
}

}  // namespace
}  // namespace orvo::encode::video
