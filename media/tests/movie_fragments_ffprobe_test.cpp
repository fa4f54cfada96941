// Fragmented movies that Debian's ffmpeg writes at test time, against their plain twins, against
// ffprobe's packets, and against the durations their fragment boxes carry.
#include "plenk_media/boxes.hpp"
#include "plenk_media/endian.hpp"

#include "probe_tools.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace plenk::media::isobmff::demux {
namespace {

using orvo::test_support::TempDir;
using namespace testing::probe;

constexpr const char* kInput = "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100 -t 1.2 "
                               "-c:v libx264 -bf 2 -g 6 -c:a aac -shortest";

struct Flavour {
    const char* name;
    const char* movflags;
};

const Flavour kFlavours[] = {
    {"empty_moov", "frag_keyframe+empty_moov"},
    {"dash", "+dash"},
    {"cmaf", "cmaf"},
};

// Every sample duration of the fragments, per track ID, read straight from the trex, tfhd and
// trun fields: the per-sample field, else the fragment default, else the track default.
std::map<std::uint32_t, std::vector<std::uint32_t>> fragment_durations(const std::vector<std::uint8_t>& file) {
    std::map<std::uint32_t, std::uint32_t> trex_default;
    std::map<std::uint32_t, std::vector<std::uint32_t>> out;
    for (BoxIter top(file); auto item = top.next();) {
        if (!*item) break;
        const Box& b = **item;
        if (b.type == FourCc("moov")) {
            if (const auto mvex = find(b.payload, "mvex")) {
                for (BoxIter it(*mvex); auto t = it.next();) {
                    if (*t && (*t)->type == FourCc("trex")) trex_default[load_be32((*t)->payload.data() + 4)] = load_be32((*t)->payload.data() + 12);
                }
            }
        }
        if (b.type != FourCc("moof")) continue;
        for (BoxIter trafs(b.payload); auto traf = trafs.next();) {
            if (!*traf || (*traf)->type != FourCc("traf")) continue;
            const auto tfhd = *find((*traf)->payload, "tfhd");
            const std::uint32_t flags = load_be32(tfhd.data()) & 0xFFFFFF, id = load_be32(tfhd.data() + 4);
            std::size_t at = 8 + ((flags & 1) ? 8 : 0) + ((flags & 2) ? 4 : 0);
            const std::uint32_t fallback = (flags & 8) ? load_be32(tfhd.data() + at) : trex_default[id];
            for (BoxIter runs((*traf)->payload); auto run = runs.next();) {
                if (!*run || (*run)->type != FourCc("trun")) continue;
                const auto p = (*run)->payload;
                const std::uint32_t g = load_be32(p.data()) & 0xFFFFFF, count = load_be32(p.data() + 4);
                std::size_t q = 8 + ((g & 1) ? 4 : 0) + ((g & 4) ? 4 : 0);
                const std::size_t fields = std::popcount(g & 0xF00);
                for (std::uint32_t i = 0; i < count; ++i, q += 4 * fields) {
                    out[id].push_back((g & 0x100) ? load_be32(p.data() + q) : fallback);
                }
            }
        }
    }
    return out;
}

class FragmentedMovie : public ::testing::TestWithParam<Flavour> {
protected:
    void SetUp() override {
        plain_path_ = (dir_ / "plain.mp4").string();
        path_ = (dir_ / (std::string(GetParam().name) + ".mp4")).string();
        auto plain = encode_and_open(plain_path_, words(kInput));
        auto fragmented = encode_and_open(path_, words(kInput) + Args{"-movflags", GetParam().movflags});
        ASSERT_TRUE(plain && fragmented);
        plain_ = std::move(*plain);
        movie_ = std::move(*fragmented);
    }

    TempDir dir_;
    std::string plain_path_, path_;
    Mp4File plain_, movie_;
};

TEST_P(FragmentedMovie, SamplesMatchThePlainTwin) {
    EXPECT_TRUE(movie_.fragmented);
    EXPECT_GT(movie_.fragment_count, 1u);
    ASSERT_EQ(movie_.tracks.size(), plain_.tracks.size());
    for (std::size_t i = 0; i < movie_.tracks.size(); ++i) {
        const auto& ours = movie_.tracks[i].samples;
        const auto& twin = plain_.tracks[i].samples;
        ASSERT_EQ(ours.size(), twin.size()) << "track " << i;
        for (std::size_t k = 0; k < ours.size(); ++k) {
            EXPECT_EQ(ours[k].size(), twin[k].size()) << "track " << i << " sample " << k;
            EXPECT_EQ(ours[k].sync(), twin[k].sync()) << "track " << i << " sample " << k;
        }
        EXPECT_EQ(movie_.tracks[i].sync_indices, plain_.tracks[i].sync_indices);
    }
}

TEST_P(FragmentedMovie, PacketsMatchFfprobe) {
    const auto packets = probe_packets(path_);
    const auto samples = tool_samples(path_);
    bool shifted = false;
    for (std::size_t i = 0; i < movie_.tracks.size(); ++i) {
        const Track& t = movie_.tracks[i];
        const auto& ours = samples.at(t.track_id);
        const auto& theirs = packets.at(static_cast<int>(i));
        ASSERT_EQ(ours.size(), theirs.size());
        // ffprobe moves every pts of a track with negative composition offsets up by the largest of them.
        std::int64_t shift = 0;
        for (const Sample& s : t.samples) shift = std::max(shift, -s.composition_offset());
        shifted = shifted || shift > 0;
        for (std::size_t k = 0; k < ours.size(); ++k) {
            SCOPED_TRACE("track " + std::to_string(i) + " sample " + std::to_string(k));
            EXPECT_EQ(ours[k].dts, theirs[k].dts);
            EXPECT_EQ(ours[k].pts + shift, theirs[k].pts);
            EXPECT_EQ(ours[k].size, theirs[k].size);
            EXPECT_EQ(ours[k].offset, theirs[k].offset);
            EXPECT_EQ(ours[k].sync, theirs[k].sync);
        }
    }
    // Only the CMAF flavour stores negative composition offsets (version 1 runs).
    EXPECT_EQ(shifted, std::string(GetParam().name) == "cmaf");
}

TEST_P(FragmentedMovie, DurationsComeFromTheFragmentBoxes) {
    const auto expected = fragment_durations(orvo::test_support::read_file(path_));
    for (const Track& t : movie_.tracks) {
        ASSERT_TRUE(expected.count(t.track_id));
        const auto& want = expected.at(t.track_id);
        ASSERT_EQ(t.samples.size(), want.size());
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(t.samples[k].duration(), want[k]) << "track " << t.track_id << " sample " << k;
            if (k + 1 < want.size()) {
                EXPECT_EQ(t.samples[k + 1].dts(), t.samples[k].dts() + want[k]);
            }
            sum += want[k];
        }
        EXPECT_GE(t.duration, sum);
        EXPECT_GE(movie_.duration, sum * movie_.timescale / t.timescale);
    }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, FragmentedMovie, ::testing::ValuesIn(kFlavours),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plenk::media::isobmff::demux
