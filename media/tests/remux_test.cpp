// plenk-mp4 remux of movies that Debian's ffmpeg writes with chapters and a title: every track
// goes through the reader and the writer, and ffmpeg and ffprobe see the same movie.
#include "plenk_media/byte_source.hpp"
#include "plenk_media/endian.hpp"

#include "probe_tools.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace plenk::media::isobmff::demux {
namespace {

using orvo::test_support::TempDir;
using namespace testing::probe;

constexpr const char* kChapters = ";FFMETADATA1\ntitle=Remux check\n"
                                  "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=400\ntitle=Opening\n"
                                  "[CHAPTER]\nTIMEBASE=1/1000\nSTART=400\nEND=1000\ntitle=Second part\n";

struct Source {
    const char* name;
    const char* encode;
};

const Source kSources[] = {
    {"h264_aac.mp4", "-c:v libx264 -bf 2 -g 6 -c:a aac"},
    {"h264_aac_48k.mov", "-c:v libx264 -bf 3 -g 12 -c:a aac -ar 48000"},
};

std::vector<std::string> top_level_types(const std::string& path) {
    const auto bytes = orvo::test_support::read_file(path);
    std::vector<std::string> out;
    for (std::uint64_t p = 0; p + 8 <= bytes.size();) {
        std::uint64_t size = load_be32(bytes.data() + p);
        if (size == 1) size = load_be64(bytes.data() + p + 8);
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(p + 4), bytes.begin() + static_cast<std::ptrdiff_t>(p + 8));
        if (size < 8) break;
        p += size;
    }
    return out;
}

class Remux : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        const auto meta = dir_ / "chapters.txt";
        const std::string text = kChapters;
        orvo::test_support::write_file(meta, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        in_ = (dir_ / GetParam().name).string();
        out_ = (dir_ / "out.mp4").string();
        auto source = encode_and_open(in_, words("-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100") +
                                               Args{"-i", meta.string()} +
                                               words("-map 0 -map 1 -map_metadata 2 -map_chapters 2 -t 1 -shortest") +
                                               words(GetParam().encode));
        ASSERT_TRUE(source);
        in_movie_ = std::move(*source);
        must_run({PLENK_MP4_TOOL, "remux", in_, out_});
        auto src = source::FileSource::open(out_);
        ASSERT_TRUE(src);
        auto movie = open(*src);
        ASSERT_TRUE(movie) << movie.error().to_string();
        out_movie_ = std::move(*movie);
    }

    TempDir dir_;
    std::string in_, out_;
    Mp4File in_movie_, out_movie_;
};

TEST_P(Remux, DecodesWithoutMessages) {
    const auto run =
        orvo::test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", out_, "-f", "null", "-"}, Stderr::join);
    EXPECT_TRUE(run.ok());
    EXPECT_EQ(run.out, "");
}

TEST_P(Remux, PacketsEqualTheSource) {
    for (const bool ignore_editlist : {false, true}) {
        const auto before = probe_packets(in_, ignore_editlist);
        const auto after = probe_packets(out_, ignore_editlist);
        // Streams 0 and 1 are the video and the audio in both.
        for (const int stream : {0, 1}) {
            ASSERT_TRUE(before.count(stream) && after.count(stream));
            const auto& a = before.at(stream);
            const auto& b = after.at(stream);
            ASSERT_EQ(a.size(), b.size()) << "stream " << stream;
            for (std::size_t k = 0; k < a.size(); ++k) {
                SCOPED_TRACE("stream " + std::to_string(stream) + " packet " + std::to_string(k));
                EXPECT_EQ(a[k].pts, b[k].pts);
                EXPECT_EQ(a[k].dts, b[k].dts);
                EXPECT_EQ(a[k].duration, b[k].duration);
                EXPECT_EQ(a[k].size, b[k].size);
                EXPECT_EQ(a[k].sync, b[k].sync);
            }
        }
    }
}

TEST_P(Remux, ChaptersTitleAndLayout) {
    const auto chapters = records(must_run({"ffprobe", "-v", "error", "-show_chapters", "-of", "default=noprint_wrappers=1", out_}), "id");
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].at("TAG:title"), "Opening");
    EXPECT_EQ(chapters[0].at("start_time"), "0.000000");
    EXPECT_EQ(chapters[1].at("TAG:title"), "Second part");
    EXPECT_EQ(chapters[1].at("start_time"), "0.400000");
    EXPECT_EQ(must_run({"ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of",
                        "default=noprint_wrappers=1:nokey=1", out_}),
              "Remux check\n");

    const auto order = top_level_types(out_);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "ftyp");
    EXPECT_EQ(order[1], "moov");
    EXPECT_EQ(order.back(), "mdat");
    EXPECT_LE(order.size(), 4u);
    if (order.size() == 4) {
        EXPECT_EQ(order[2], "free");
    }

    // The source's chapter track is replaced by the writer's own; the movie timescale and the
    // edit lists carry over.
    ASSERT_EQ(in_movie_.tracks.size(), 3u);
    ASSERT_EQ(out_movie_.tracks.size(), 3u);
    EXPECT_EQ(out_movie_.timescale, in_movie_.timescale);
    EXPECT_EQ(out_movie_.tracks[2].handler_name, "Chapters");
    EXPECT_EQ(out_movie_.chapters, in_movie_.chapters);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out_movie_.tracks[i].edits, in_movie_.tracks[i].edits);
        EXPECT_EQ(out_movie_.tracks[i].timescale, in_movie_.tracks[i].timescale);
        EXPECT_EQ(out_movie_.tracks[i].descriptions[0].codec, in_movie_.tracks[i].descriptions[0].codec);
    }
    EXPECT_EQ(out_movie_.tracks[0].references, (std::vector<std::pair<FourCc, std::vector<std::uint32_t>>>{{"chap", {3}}}));
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, Remux, ::testing::ValuesIn(kSources), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

}  // namespace
}  // namespace plenk::media::isobmff::demux
