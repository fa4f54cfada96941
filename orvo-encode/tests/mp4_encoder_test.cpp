#include "orvo_encode/mp4_encoder.hpp"

#include "plenk_media/byte_source.hpp"
#include "plenk_media/demux.hpp"
#include "export_probe.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"
#include "wav_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <unistd.h>

namespace orvo::encode {
namespace {

namespace t = core::testing;
namespace demux = plenk::media::isobmff::demux;
using plenk::media::isobmff::demux::TrackKind;

constexpr std::uint32_t kW = 64, kH = 48;

std::vector<std::uint8_t> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> out(std::size_t{kW} * kH * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = r;
        out[i + 1] = g;
        out[i + 2] = b;
        out[i + 3] = 255;
    }
    return out;
}

// A moving diagonal pattern, different in every frame.
std::vector<std::uint8_t> pattern(int k) {
    std::vector<std::uint8_t> out(std::size_t{kW} * kH * 4);
    for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
            std::uint8_t* p = &out[(std::size_t{y} * kW + x) * 4];
            p[0] = static_cast<std::uint8_t>((x * 4 + k * 8) & 255);
            p[1] = static_cast<std::uint8_t>((y * 5 + x) & 255);
            p[2] = static_cast<std::uint8_t>((k * 40 + y * 2) & 255);
            p[3] = 255;
        }
    }
    return out;
}

// "key=value" lines of ffprobe's flat output for the given selection.
// The top-level boxes of a file: type and size.
std::vector<std::pair<std::string, std::uint64_t>> top_boxes(const std::string& path) {
    const auto r = orvo::test_support::run({"od", "-An", "-v", "-tx1", path});
    std::vector<std::uint8_t> bytes;
    std::istringstream in(r.out);
    for (std::string hex; in >> hex;) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = (std::uint64_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        out.emplace_back(std::string(bytes.begin() + at + 4, bytes.begin() + at + 8), size);
        if (size < 8) break;
        at += size;
    }
    return out;
}

class Mp4EncoderTest : public ::testing::Test {
public:
    // A project of `seconds` whose one audio track is a stereo 48 kHz tone of at least 10 ms.
    core::timeline::Project project_with_sound(double seconds) {
        const auto frames = static_cast<std::size_t>(std::max(seconds, 0.01) * 48000);
        std::vector<std::int16_t> samples(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
            samples[2 * i] = v;
            samples[2 * i + 1] = static_cast<std::int16_t>(-v);
        }
        const auto wav = t::pcm16_wav(samples, 48000, 2);
        dir.write("tone.wav", std::string(wav.begin(), wav.end()));
        core::Manifest m = t::plain_manifest(seconds);
        m.audio.push_back(t::audio_track("tone.wav", seconds));
        dir.write("screen.mp4", "");
        dir.write("telemetry.jsonl", "");
        dir.write("project.json", m.to_json(core::json::Layout::Pretty).value());
        auto p = core::timeline::Project::load(dir.path().c_str());
        EXPECT_TRUE(p) << p.error().to_string();
        return std::move(*p);
    }

    int open_out(const std::string& name = "out.mp4") {
        path = (dir.path() / name).string();
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        return fd;
    }
    ~Mp4EncoderTest() override {
        if (fd >= 0) ::close(fd);
    }

    demux::Mp4File read_movie() {
        auto source = plenk::media::source::FileSource::open(path);
        EXPECT_TRUE(source);
        auto movie = demux::open(*source);
        EXPECT_TRUE(movie) << movie.error().to_string();
        return std::move(*movie);
    }

    orvo::test_support::TempDir dir;
    std::string path;
    int fd = -1;
};

TEST_F(Mp4EncoderTest, ConstantRateMovieWithSound) {
    auto project = project_with_sound(1.0);
    auto enc = Mp4Encoder::create(open_out(), 1000, kW, kH, 30000, 17);
    ASSERT_TRUE(enc) << enc.error().to_string();
    std::vector<float> seen;
    auto ok = (*enc)->write_audio(project, [&](float f) -> std::expected<void, Error> {
        seen.push_back(f);
        return {};
    });
    ASSERT_TRUE(ok) << ok.error().to_string();
    // 48,000 frames in blocks of 4,096: 12 blocks, from 0 rising below 0.15.
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen.front(), 0.0f);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.back(), 0.15f);

    constexpr int kFrames = 30;
    for (int k = 0; k < kFrames; ++k) {
        const auto rgba = k == 0 ? solid(255, 255, 255) : k == 1 ? solid(0, 0, 0) : pattern(k);
        ASSERT_TRUE((*enc)->push(rgba, 1000)) << k;
    }
    auto frames = (*enc)->finish();
    ASSERT_TRUE(frames) << frames.error().to_string();
    EXPECT_EQ(*frames, std::uint64_t{kFrames});

    const auto boxes = top_boxes(path);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].first, "ftyp");
    EXPECT_EQ(boxes[1].first, "moov");
    EXPECT_EQ(boxes[2], (std::pair<std::string, std::uint64_t>{"free", 8}));
    EXPECT_EQ(boxes[3].first, "mdat");

    testing::expect_exported_mp4(path, "30", "1.000000");
    auto v = testing::probe(path, {"-select_streams", "v:0", "-show_streams"});
    EXPECT_EQ(v["streams_stream_0_r_frame_rate"], "30/1");

    // The audio track: 49,024 units in 47 access units of 1,024 and one of 896, the
    // presentation starting 1,024 units in; all media data of the audio comes first.
    const auto movie = read_movie();
    ASSERT_EQ(movie.tracks.size(), 2u);
    const auto& video = movie.tracks[0];
    const auto& audio = movie.tracks[1];
    EXPECT_EQ(video.kind, TrackKind::Video);
    EXPECT_EQ(audio.kind, TrackKind::Audio);
    ASSERT_EQ(audio.samples.size(), 48u);
    for (std::size_t i = 0; i + 1 < audio.samples.size(); ++i) EXPECT_EQ(audio.samples[i].duration(), 1024u) << i;
    EXPECT_EQ(audio.samples.back().duration(), 896u);
    ASSERT_EQ(audio.edits.size(), 1u);
    EXPECT_EQ(audio.edits[0].media_time, 1024);
    EXPECT_LT(audio.samples.back().offset(), video.samples.front().offset());
    EXPECT_EQ(movie.timescale, 30000u);
    EXPECT_EQ(video.timescale, 30000u);
    EXPECT_TRUE(video.samples.front().sync());
}

TEST_F(Mp4EncoderTest, WhiteAndBlackDecodeToTheEndsOfLimitedRange) {
    auto enc = Mp4Encoder::create(open_out(), 1000, kW, kH, 30000, 10);
    ASSERT_TRUE(enc);
    ASSERT_TRUE((*enc)->push(solid(255, 255, 255), 1000));
    ASSERT_TRUE((*enc)->push(solid(0, 0, 0), 1000));
    ASSERT_TRUE((*enc)->finish());
    const auto raw =
        orvo::test_support::run_shell("ffmpeg -v error -i \"$1\" -f rawvideo -pix_fmt yuv420p - | od -An -v -tu1", {path});
    std::vector<int> bytes;
    std::istringstream in(raw.out);
    for (int b; in >> b;) bytes.push_back(b);
    const std::size_t luma = std::size_t{kW} * kH, frame = luma * 3 / 2;
    ASSERT_EQ(bytes.size(), 2 * frame);
    struct Case {
        int frame, y;
    };
    for (const Case c : {Case{0, 235}, Case{1, 16}}) {
        const auto* f = &bytes[c.frame * frame];
        for (std::size_t i = 0; i < luma; ++i) ASSERT_EQ(f[i], c.y) << "frame " << c.frame << " sample " << i;
        for (std::size_t i = luma; i < frame; ++i) ASSERT_EQ(f[i], 128) << "frame " << c.frame << " sample " << i;
    }
}

TEST_F(Mp4EncoderTest, SourceTimingKeepsEveryFrameDuration) {
    // A variable-rate movie at timescale 600: the rate given to the encoder is the first frame's.
    const std::vector<std::uint32_t> amounts = {20, 10, 30, 20, 40, 7, 13};
    auto enc = Mp4Encoder::create(open_out(), amounts[0], kW, kH, 600, 17);
    ASSERT_TRUE(enc);
    for (std::size_t k = 0; k < amounts.size(); ++k) ASSERT_TRUE((*enc)->push(pattern(int(k)), amounts[k]));
    ASSERT_TRUE((*enc)->finish());
    const auto movie = read_movie();
    ASSERT_EQ(movie.tracks.size(), 1u);
    const auto& video = movie.tracks[0];
    ASSERT_EQ(video.samples.size(), amounts.size());
    for (std::size_t k = 0; k < amounts.size(); ++k) EXPECT_EQ(video.samples[k].duration(), amounts[k]) << k;
    auto p = testing::probe(path, {"-show_entries", "packet=duration", "-select_streams", "v:0"});
    for (std::size_t k = 0; k < amounts.size(); ++k) {
        EXPECT_EQ(p["packets_packet_" + std::to_string(k) + "_duration"], std::to_string(amounts[k])) << k;
    }
    const auto decode = orvo::test_support::run(
        {"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-enc_time_base", "1/600", "-f", "null", "-"},
        orvo::test_support::Stderr::join);
    EXPECT_EQ(decode.out, "");
}

TEST_F(Mp4EncoderTest, ShortProjectStillGetsPrimingAndOneUnit) {
    auto project = project_with_sound(1.0 / 200000.0);
    auto enc = Mp4Encoder::create(open_out(), 1000, kW, kH, 30000, 17);
    ASSERT_TRUE(enc);
    auto audio = (*enc)->write_audio(project, [](float) -> std::expected<void, Error> { return {}; });
    ASSERT_TRUE(audio) << audio.error().to_string();
    ASSERT_TRUE((*enc)->push(pattern(0), 1000));
    ASSERT_TRUE((*enc)->finish());
    const auto movie = read_movie();
    ASSERT_EQ(movie.tracks.size(), 2u);
    std::uint64_t sum = 0;
    for (const auto& s : movie.tracks[1].samples) sum += s.duration();
    EXPECT_EQ(sum, 1u + 1024u);
}

TEST_F(Mp4EncoderTest, ConvertedPicturesMakeTheSameMovieAsRgbaFrames) {
    const auto bytes_of = [](const std::string& file) {
        const auto r = orvo::test_support::run({"od", "-An", "-v", "-tx1", file});
        return r.out;
    };
    const int whole_fd = open_out("whole.mp4");
    auto whole = Mp4Encoder::create(whole_fd, 1000, kW, kH, 30000, 17);
    auto steps = Mp4Encoder::create(open_out("steps.mp4"), 1000, kW, kH, 30000, 17);
    ASSERT_TRUE(whole && steps);
    // Two pictures used in turn, as the export's slots are.
    std::vector<YuvPicture> pictures{(*steps)->blank_picture(), (*steps)->blank_picture()};
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE((*whole)->push(pattern(k), 1000));
        YuvPicture& picture = pictures[std::size_t(k) % 2];
        ASSERT_TRUE(Mp4Encoder::convert(pattern(k), picture));
        ASSERT_TRUE((*steps)->push(picture, 1000));
    }
    // A picture of another size is refused and leaves the movie as it was.
    const YuvPicture other = YuvPicture::with_size(kW + 2, kH);
    const auto refused = (*steps)->push(other, 1000);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<Error::FrameLength>(refused.error().value));
    EXPECT_EQ((*steps)->written(), 6u);
    ASSERT_TRUE((*whole)->finish());
    ASSERT_TRUE((*steps)->finish());
    const std::string a = bytes_of(dir.file("whole.mp4")), b = bytes_of(dir.file("steps.mp4"));
    ::close(whole_fd);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

TEST_F(Mp4EncoderTest, FailuresHaveTheirTexts) {
    namespace venc = plenk::video::encode;
    auto enc = Mp4Encoder::create(open_out(), 1000, kW, kH, 30000, 17);
    ASSERT_TRUE(enc);
    // Nothing pushed: no packet may arrive, and a movie without frames is incomplete.
    venc::Packet stray;
    stray.data = {0, 0, 0, 1, 0x65};
    auto extra = (*enc)->write(stray);
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error().to_string(), "unexpected extra encoded frame");
    auto empty = (*enc)->finish();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "incomplete export");

    auto other = Mp4Encoder::create(open_out("b.mp4"), 1000, kW, kH, 30000, 17);
    ASSERT_TRUE(other);
    auto short_frame = (*other)->push(std::vector<std::uint8_t>(16), 1000);
    ASSERT_FALSE(short_frame);
    EXPECT_TRUE(std::holds_alternative<Error::FrameLength>(short_frame.error().value));
    // With B-frames 0 every packet comes out of the push that made it: no frame is owed.
    ASSERT_TRUE((*other)->push(pattern(0), 1000));
    EXPECT_EQ((*other)->pending(), 0u);
    EXPECT_EQ((*other)->written(), 1u);
    venc::Packet late;
    late.data = {0, 0, 0, 1, 0x41};
    late.pts = late.dts = 1;
    auto stray_late = (*other)->write(late);
    ASSERT_FALSE(stray_late);
    EXPECT_EQ(stray_late.error().to_string(), "unexpected extra encoded frame");

    struct Bad {
        std::uint32_t width, height, timescale, duration;
        std::string text;
    };
    for (const Bad& b : {Bad{0, 48, 30000, 1000, "invalid dimensions"}, Bad{64, 48, 0, 1000, "invalid frame rate"},
                         Bad{64, 48, 30000, 0, "invalid frame rate"}}) {
        auto r = Mp4Encoder::create(open_out("c.mp4"), b.duration, b.width, b.height, b.timescale, 17);
        ASSERT_FALSE(r) << b.text;
        EXPECT_NE(r.error().to_string().find(b.text), std::string::npos) << r.error().to_string();
    }
}

}  // namespace
}  // namespace orvo::encode
