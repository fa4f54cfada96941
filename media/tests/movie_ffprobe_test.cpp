// The movie reader against files that Debian's ffmpeg writes at test time, checked with ffprobe:
// stream parameters from the sample descriptions, and the sample index through the plenk-mp4
// tool against ffprobe's packets (edit lists ignored, so both show the stored times).
#include "plenk_media/demux.hpp"

#include "probe_tools.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace plenk::media::isobmff::demux {
namespace {


using orvo::test_support::TempDir;
using namespace testing::probe;

std::vector<std::uint8_t> file_bytes(const std::string& path) { return orvo::test_support::read_file(path); }

// What a case expects of one stream beyond ffprobe's fields.
struct Media {
    const char* name;       // file name, its extension choosing the flavour
    const char* inputs;     // ffmpeg input options
    const char* encode;     // ffmpeg codec options
    bool pcm_chunks;        // the audio track is QuickTime PCM, grouped by chunk
};

const Media kMedia[] = {
    {"h264_aac.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100",
     "-c:v libx264 -bf 2 -g 6 -c:a aac", false},
    {"h264_aac.mov", "-f lavfi -i testsrc2=size=64x48:rate=30 -f lavfi -i sine=sample_rate=48000",
     "-c:v libx264 -bf 3 -c:a aac -ac 2", false},
    {"hevc_opus.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000",
     "-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params log-level=none -c:a libopus", false},
    {"av1_flac.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100",
     "-c:v libaom-av1 -cpu-used 8 -c:a flac -strict -2", false},
    {"vp9_ac3.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000",
     "-c:v libvpx-vp9 -pix_fmt yuv420p10le -deadline realtime -c:a ac3", false},
    {"alac.mov", "-f lavfi -i sine=sample_rate=44100", "-c:a alac", false},
    {"alac.mp4", "-f lavfi -i sine=sample_rate=32000 -ac 2", "-c:a alac", false},
    {"flac24.mp4", "-f lavfi -i sine=sample_rate=96000", "-c:a flac -sample_fmt s32 -strict -2", false},
    {"twos.mov", "-f lavfi -i sine=sample_rate=44100 -ac 2", "-c:a pcm_s16be", true},
    {"sowt.mov", "-f lavfi -i sine=sample_rate=22050", "-c:a pcm_s16le", true},
    {"in24.mov", "-f lavfi -i sine=sample_rate=48000 -ac 2", "-c:a pcm_s24be", true},
    {"fl32.mov", "-f lavfi -i sine=sample_rate=32000", "-c:a pcm_f32be", true},
};

class RealMovie : public ::testing::TestWithParam<Media> {
protected:
    void SetUp() override {
        path_ = (dir_ / GetParam().name).string();
        auto movie = encode_and_open(path_, words(GetParam().inputs) + Args{"-t", "0.3"} + words(GetParam().encode) +
                                                      Args{"-shortest"});
        ASSERT_TRUE(movie);
        movie_ = std::move(*movie);
    }

    TempDir dir_;
    std::string path_;
    Mp4File movie_;
};

// ffprobe's names of the profiles that the records number.
std::string profile_name(const Track& t) {
    const CodecConfig& c = t.descriptions[0].codec;
    if (const auto* avc = c.get<AvcConfig>()) {
        switch (avc->profile) {
            case 66: return (avc->profile_compatibility & 0x40) ? "Constrained Baseline" : "Baseline";
            case 77: return "Main";
            case 100: return "High";
            default: return "?";
        }
    }
    if (const auto* hevc = c.get<HevcConfig>()) return hevc->profile_idc == 1 ? "Main" : hevc->profile_idc == 2 ? "Main 10" : "?";
    if (const auto* av1 = c.get<Av1Config>()) return av1->seq_profile == 0 ? "Main" : av1->seq_profile == 1 ? "High" : "Professional";
    if (const auto* vpc = c.get<VpcConfig>()) return "Profile " + std::to_string(vpc->profile);
    return "?";
}

std::string codec_name(const Track& t) {
    const SampleEntry& e = t.descriptions[0];
    const CodecConfig& c = e.codec;
    if (c.is<AvcConfig>()) return "h264";
    if (c.is<HevcConfig>()) return "hevc";
    if (c.is<Av1Config>()) return "av1";
    if (c.is<VpcConfig>()) return "vp9";
    if (c.is<AacConfig>()) return "aac";
    if (c.is<OpusConfig>()) return "opus";
    if (c.is<FlacConfig>()) return "flac";
    if (c.is<CodecConfig::Ac3>()) return "ac3";
    if (c.is<CodecConfig::Alac>()) return "alac";
    if (const auto* pcm = c.get<PcmFormat>()) {
        return std::string("pcm_") + (pcm->is_float ? "f" : pcm->is_signed ? "s" : "u") + std::to_string(pcm->bits) +
               (pcm->bits == 8 ? "" : pcm->big_endian ? "be" : "le");
    }
    return "unknown";
}

// The bit depth a record carries, if any; and ffprobe's view of it.
std::optional<int> record_depth(const Track& t) {
    const CodecConfig& c = t.descriptions[0].codec;
    if (const auto* hevc = c.get<HevcConfig>()) return hevc->bit_depth_luma;
    if (const auto* av1 = c.get<Av1Config>()) return av1->twelve_bit ? 12 : av1->high_bitdepth ? 10 : 8;
    if (const auto* vpc = c.get<VpcConfig>()) return vpc->bit_depth;
    if (const auto* flac = c.get<FlacConfig>()) return flac->bits_per_sample;
    if (const auto* pcm = c.get<PcmFormat>()) return pcm->bits;
    return std::nullopt;
}

int probed_depth(const Fields& s) {
    if (s.count("pix_fmt")) return s.at("pix_fmt").find("p10") != std::string::npos ? 10 : s.at("pix_fmt").find("p12") != std::string::npos ? 12 : 8;
    if (s.at("bits_per_raw_sample") != "N/A" && s.at("bits_per_raw_sample") != "0") return std::stoi(s.at("bits_per_raw_sample"));
    return std::stoi(s.at("bits_per_sample"));
}

// The rate and channel count of a sound stream: from the codec record where it carries them
// (an MP4 sound entry's own fields are templates: two channels, and no rate above 65,535 Hz),
// else from the entry.
double stream_rate(const SampleEntry& e) {
    if (e.codec.is<OpusConfig>()) return 48000.0;  // Opus always decodes at 48 kHz
    if (const auto* aac = e.codec.get<AacConfig>()) return aac->sample_rate;
    if (const auto* flac = e.codec.get<FlacConfig>()) return flac->sample_rate;
    return e.audio->sample_rate;
}

std::uint32_t stream_channels(const SampleEntry& e) {
    if (const auto* aac = e.codec.get<AacConfig>()) return aac->channel_config;
    if (const auto* opus = e.codec.get<OpusConfig>()) return opus->output_channel_count;
    if (const auto* flac = e.codec.get<FlacConfig>()) return flac->channels;
    if (const auto* ac3 = e.codec.get<CodecConfig::Ac3>()) {
        // dac3: fscod 2, bsid 5, bsmod 3, acmod 3, lfeon 1 bits.
        const std::uint32_t bits = (std::uint32_t{ac3->dac3.at(0)} << 16) | (ac3->dac3.at(1) << 8) | ac3->dac3.at(2);
        const std::uint32_t acmod = (bits >> 11) & 7, lfe = (bits >> 10) & 1;
        constexpr std::uint32_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
        return kChannels[acmod] + lfe;
    }
    if (const auto* alac = e.codec.get<CodecConfig::Alac>()) return alac->cookie.at(9);  // numChannels
    return e.audio->channels;
}

TEST_P(RealMovie, StreamParametersMatchFfprobe) {
    const auto streams = probe_streams(path_);
    ASSERT_EQ(streams.size(), movie_.tracks.size());
    EXPECT_EQ(movie_.quicktime, std::string(GetParam().name).ends_with(".mov"));
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const Fields& s = streams[i];
        const Track& t = movie_.tracks[i];
        SCOPED_TRACE(s.at("codec_name"));
        ASSERT_EQ(t.descriptions.size(), 1u);
        EXPECT_EQ(codec_name(t), s.at("codec_name"));
        const SampleEntry& e = t.descriptions[0];
        if (t.kind == TrackKind::Audio) {
            ASSERT_TRUE(e.audio);
            EXPECT_EQ(stream_rate(e), std::stod(s.at("sample_rate")));
            EXPECT_EQ(stream_channels(e), std::stoul(s.at("channels")));
            if (const auto* pcm = e.codec.get<PcmFormat>()) {
                EXPECT_EQ(pcm->sample_rate, e.audio->sample_rate);
                EXPECT_EQ(pcm->channels, e.audio->channels);
            }
        } else {
            ASSERT_TRUE(e.video);
            EXPECT_EQ(e.video->width, 64);
            EXPECT_EQ(e.video->height, 48);
            EXPECT_EQ(profile_name(t), s.at("profile"));
            if (const auto* avc = e.codec.get<AvcConfig>()) {
                EXPECT_EQ(std::to_string(avc->level), s.at("level"));
            }
            if (const auto* hevc = e.codec.get<HevcConfig>()) {
                EXPECT_EQ(std::to_string(hevc->level_idc), s.at("level"));
            }
            if (const auto* av1 = e.codec.get<Av1Config>()) {
                EXPECT_EQ(std::to_string(av1->seq_level_idx_0), s.at("level"));
            }
            if (const auto* vpc = e.codec.get<VpcConfig>()) {
                // ffprobe does not show VP9 levels: compare with the bytes of the vpcC box.
                const auto bytes = file_bytes(path_);
                const std::string tag = "vpcC";
                const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
                ASSERT_NE(at, bytes.end());
                EXPECT_EQ(vpc->level, *(at + 4 + 5));
                EXPECT_EQ(vpc->profile, *(at + 4 + 4));
            }
        }
        if (const auto depth = record_depth(t)) {
            EXPECT_EQ(*depth, probed_depth(s));
        }
    }
}

TEST_P(RealMovie, SampleTablesMatchFfprobePackets) {
    const auto packets = probe_packets(path_);
    const auto samples = tool_samples(path_);
    ASSERT_EQ(samples.size(), movie_.tracks.size());
    for (std::size_t i = 0; i < movie_.tracks.size(); ++i) {
        const Track& t = movie_.tracks[i];
        ASSERT_TRUE(samples.count(t.track_id));
        const std::vector<Packet>& ours = samples.at(t.track_id);
        const std::vector<Packet>& theirs = packets.at(static_cast<int>(i));
        ASSERT_EQ(ours.size(), t.samples.size());
        if (!t.pcm_chunks) {
            EXPECT_FALSE(GetParam().pcm_chunks && t.kind == TrackKind::Audio);
            ASSERT_EQ(ours.size(), theirs.size());
            for (std::size_t k = 0; k < ours.size(); ++k) EXPECT_EQ(ours[k], theirs[k]) << "track " << i << " sample " << k;
            continue;
        }
        // QuickTime PCM: each of our samples is a chunk that ffprobe shows as several packets
        // laid end to end; bytes, offsets and durations must add up.
        EXPECT_TRUE(GetParam().pcm_chunks);
        EXPECT_LT(ours.size(), theirs.size());
        std::size_t k = 0;
        for (const Packet& chunk : ours) {
            ASSERT_LT(k, theirs.size());
            EXPECT_EQ(chunk.offset, theirs[k].offset);
            EXPECT_EQ(chunk.dts, theirs[k].dts);
            EXPECT_EQ(chunk.pts, chunk.dts);
            EXPECT_EQ(chunk.sync, 1);
            std::int64_t bytes = 0, duration = 0;
            for (; k < theirs.size() && theirs[k].offset < chunk.offset + chunk.size; ++k) {
                EXPECT_EQ(theirs[k].offset, chunk.offset + bytes);
                bytes += theirs[k].size;
                duration += theirs[k].duration;
            }
            EXPECT_EQ(bytes, chunk.size);
            EXPECT_EQ(duration, chunk.duration);
        }
        EXPECT_EQ(k, theirs.size());
    }
}

TEST_P(RealMovie, SamplesReadBackWhole) {
    auto src = source::FileSource::open(path_);
    ASSERT_TRUE(src);
    for (std::size_t i = 0; i < movie_.tracks.size(); ++i) {
        const Track& t = movie_.tracks[i];
        for (const std::size_t k : {std::size_t{0}, t.samples.size() - 1}) {
            const auto bytes = movie_.read_sample(*src, i, k);
            ASSERT_TRUE(bytes) << bytes.error().to_string();
            EXPECT_EQ(bytes->size(), t.samples[k].size());
        }
        EXPECT_FALSE(t.has_mixed_descriptions());
        EXPECT_FALSE(t.sync_indices.empty());
        EXPECT_EQ(t.display_order.size(), t.samples.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, RealMovie, ::testing::ValuesIn(kMedia), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

// Edit lists and AAC priming: the first edit's media time becomes the track's edit offset.
TEST(RealMovieEdits, EditOffsetsFollowTheEditList) {
    TempDir dir;
    const std::string path = (dir / "edits.mp4").string();
    const auto movie = encode_and_open(path, words("-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 "
                                                   "-t 0.3 -c:v libx264 -bf 2 -c:a aac -shortest"));
    ASSERT_TRUE(movie);
    for (const Track& t : movie->tracks) {
        ASSERT_FALSE(t.edits.empty());
        const Edit& first = t.edits[0];
        EXPECT_EQ(t.edit_offset, -first.media_time);
        if (t.kind == TrackKind::Audio) {  // the AAC encoder's priming
            EXPECT_EQ(first.media_time, 1024);
        }
        if (t.kind == TrackKind::Video) {  // B-frame delay removed
            EXPECT_EQ(t.samples[0].pts() + t.edit_offset, 0);
        }
    }
}

// Colour descriptions: nclx in MP4, nclc in QuickTime, from the encoder's colour settings.
TEST(RealMovieColour, ColrMatchesFfprobe) {
    TempDir dir;
    for (const std::string name : {"colour.mp4", "colour.mov"}) {
        const std::string path = (dir / name).string();
        const auto movie = encode_and_open(path, words("-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.2 -c:v libx264 "
                                                       "-colorspace bt470bg -color_primaries smpte170m -color_trc smpte240m"));
        ASSERT_TRUE(movie);
        const auto streams = probe_streams(path);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].at("color_space"), "bt470bg");
        EXPECT_EQ(streams[0].at("color_primaries"), "smpte170m");
        EXPECT_EQ(streams[0].at("color_transfer"), "smpte240m");
        const auto& colour = movie->tracks[0].descriptions[0].video->colour;
        ASSERT_TRUE(colour) << name;
        if (name.ends_with(".mp4")) {
            EXPECT_EQ(*colour, (ColorInfo{ColorInfo::Nclx{6, 7, 5, false}})) << name;
        } else {
            EXPECT_EQ(*colour, (ColorInfo{ColorInfo::Nclc{6, 7, 5}})) << name;
        }
    }
}

}  // namespace
}  // namespace plenk::media::isobmff::demux
