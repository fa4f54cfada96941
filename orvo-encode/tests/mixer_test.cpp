#include "orvo_encode/mixer.hpp"
#include "orvo_encode/wav_writer.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/wav_stream.hpp"
#include "orvo_test_support/run.hpp"

#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"
#include "wav_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace orvo::encode::audio {
namespace {

using core::Manifest;
using core::testing::sec;
using orvo::test_support::TempDir;
namespace t = core::testing;

constexpr std::uint32_t kRate = 48000;

// A bundle written for each test: a screen movie name, telemetry and WAV files.
class MixerTest : public ::testing::Test {
public:
    MixerTest() { manifest = t::plain_manifest(4); }

    void wav(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        dir.write(name, std::string(bytes.begin(), bytes.end()));
    }
    // A track playing the whole file from the start of the recording.
    core::AudioTrack track(const std::string& name, double seconds) {
        auto a = t::audio_track(name, seconds);
        return a;
    }
    std::expected<core::timeline::Project, core::Error> load(const std::string& telemetry = "") {
        dir.write("screen.mp4", "");
        dir.write("telemetry.jsonl", telemetry);
        dir.write("project.json", manifest.to_json(core::json::Layout::Pretty).value());
        return core::timeline::Project::load(dir.path().c_str());
    }
    // Output frames start .. start + n - 1 of a fresh mixer at rate.
    std::vector<StereoFrame> mix(const core::timeline::Project& p, std::uint64_t start, std::size_t n,
                                 std::uint32_t rate = kRate) {
        auto mixer = Mixer::open(p);
        EXPECT_TRUE(mixer) << mixer.error().to_string();
        std::vector<StereoFrame> out(n);
        if (mixer) {
            auto r = mixer->block(start, rate, out);
            EXPECT_TRUE(r) << r.error().to_string();
        }
        return out;
    }

    TempDir dir;
    Manifest manifest;
};

// Samples that tell every frame apart: i * step, wrapping within 16 bits.
std::vector<std::int16_t> ramp(std::size_t n, int step, int start = 0) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(((start + int(i) * step) % 60000) - 30000);
    return out;
}

float f(std::int16_t s) { return static_cast<float>(s) / 32768.0f; }

TEST_F(MixerTest, SilenceAndCueSounds) {
    ASSERT_TRUE(load());
    for (const auto& frame : mix(*load(), 0, 4096)) EXPECT_EQ(frame, (StereoFrame{0, 0}));

    manifest.sound_effects.clicks = core::EffectTrack{true, 100};
    auto p = load(t::event_line("click", 0.01, 0.5, 0.5) + "\n");
    ASSERT_TRUE(p) << p.error().to_string();
    const auto out = mix(*p, 0, 9600);
    std::vector<float> cues(9600, 0.0f);
    p->sounds->mix(manifest.sound_effects, 0, kRate, cues);
    float loudest = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i][0], std::clamp(cues[i], -1.0f, 1.0f));
        EXPECT_EQ(out[i][1], out[i][0]);
        loudest = std::max(loudest, std::abs(out[i][0]));
    }
    EXPECT_GT(loudest, 0.01f);
}

TEST_F(MixerTest, TracksThatAreNotHeardAreNotOpened) {
    for (const char* name : {"muted.wav", "quiet.wav", "left_out.wav"}) wav(name, t::pcm16_wav(ramp(100, 1), kRate));
    manifest.audio = {track("muted.wav", 1), track("quiet.wav", 1), track("left_out.wav", 1)};
    manifest.audio[0].muted = true;
    manifest.audio[1].gain = 0.0f;
    auto p = load();
    ASSERT_TRUE(p) << p.error().to_string();
    for (const char* name : {"muted.wav", "quiet.wav", "left_out.wav"}) std::filesystem::remove(dir / name);
    auto mixer = Mixer::for_monitoring(*p, 2);
    ASSERT_TRUE(mixer) << mixer.error().to_string();
    EXPECT_EQ(mixer->input_count(), 0u);
    auto all = Mixer::open(*p);
    ASSERT_FALSE(all);  // the third track is heard now, and its file is gone
}

TEST_F(MixerTest, FilesPlayAtTheirPositionsThroughCuts) {
    const auto mono = ramp(4 * kRate, 3);
    std::vector<std::int16_t> stereo_samples;
    for (std::size_t i = 0; i < 4 * kRate; ++i) {
        stereo_samples.push_back(static_cast<std::int16_t>(i % 20000));
        stereo_samples.push_back(static_cast<std::int16_t>(-static_cast<int>(i % 17000)));
    }
    wav("mono.wav", t::pcm16_wav(mono, kRate));
    wav("stereo.wav", t::pcm16_wav(stereo_samples, kRate, 2));
    manifest.removed = {core::Trim{sec(1), sec(2)}};  // output 1 s is source 2 s
    struct Case {
        const char* what;
        bool on_sequence;
        double at, offset, length;
        const char* asset;
        std::uint64_t output_frame;
        std::optional<std::int64_t> file_frame;  // none: silent
    };
    const Case cases[] = {
        {"before the cut", false, 0, 0, 4, "mono.wav", 1000, 1000},
        {"after the cut, following the source", false, 0, 0, 4, "mono.wav", kRate + 5, 2 * kRate + 5},
        {"on the sequence, ignoring the cut", true, 0, 0, 4, "mono.wav", kRate + 5, kRate + 5},
        {"with a start and an offset", false, 0.5, 0.25, 2, "mono.wav", kRate / 2 + 10, kRate / 4 + 10},
        {"before its start", false, 0.5, 0.25, 2, "mono.wav", kRate / 2 - 1, std::nullopt},
        {"starting inside the cut, heard after it", false, 1.5, 0, 2, "mono.wav", kRate + 7, kRate / 2 + 7},
        {"past its length", false, 0, 0, 0.5, "mono.wav", kRate / 2, std::nullopt},
        {"stereo channels", false, 0, 0, 4, "stereo.wav", 777, 777},
        {"past the edited duration", true, 0, 0, 4, "mono.wav", 3 * kRate, std::nullopt},
    };
    for (const Case& c : cases) {
        core::AudioTrack a = track(c.asset, 4);
        a.on_sequence = c.on_sequence;
        a.at = sec(c.at);
        a.offset = sec(c.offset);
        a.length = sec(c.length);
        manifest.audio = {a};
        auto p = load();
        ASSERT_TRUE(p) << c.what << ": " << p.error().to_string();
        const StereoFrame got = mix(*p, c.output_frame, 1)[0];
        StereoFrame want{0, 0};
        if (c.file_frame) {
            const auto k = static_cast<std::size_t>(*c.file_frame);
            want = c.asset == std::string("mono.wav") ? StereoFrame{f(mono[k]), f(mono[k])}
                                                      : StereoFrame{f(stereo_samples[2 * k]), f(stereo_samples[2 * k + 1])};
        }
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST_F(MixerTest, ResamplesLinearlyAndStopsAtTheLastFrame) {
    const std::uint32_t file_rate = 44100;
    const auto samples = ramp(file_rate, 5);  // one second
    wav("slow.wav", t::pcm16_wav(samples, file_rate));
    manifest.audio = {track("slow.wav", 1)};
    auto p = load();
    ASSERT_TRUE(p) << p.error().to_string();
    auto mixer = Mixer::open(*p);
    ASSERT_TRUE(mixer);
    // Consecutive blocks across several cache refills.
    std::vector<StereoFrame> out(kRate);
    for (std::size_t at = 0; at < out.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, out.size() - at);
        ASSERT_TRUE(mixer->block(at, kRate, std::span(out).subspan(at, n)));
    }
    for (std::size_t i = 0; i < out.size(); i += 37) {
        const double position = double(file_rate) * (double(Tick::from_units(i, kRate).value) / 254016000000.0);
        const auto k = static_cast<std::size_t>(std::floor(position));
        const double a = samples[k] / 32768.0;
        const double b = k + 1 < samples.size() ? samples[k + 1] / 32768.0 : a;
        EXPECT_NEAR(out[i][0], a + (position - k) * (b - a), 1e-6) << i;
    }
    // The last file frame, asked for halfway to a frame that does not exist, stays itself.
    const StereoFrame last = mix(*p, 2 * kRate - 1, 1, 2 * kRate)[0];
    EXPECT_EQ(last[0], f(samples[file_rate - 1]));
}

TEST_F(MixerTest, GainAndClamping) {
    std::vector<std::int16_t> loud(kRate, 30000), quiet(kRate, 4000), low(kRate, -30000);
    wav("loud.wav", t::pcm16_wav(loud, kRate));
    wav("quiet.wav", t::pcm16_wav(quiet, kRate));
    wav("low.wav", t::pcm16_wav(low, kRate));
    struct Case {
        std::vector<std::pair<const char*, float>> tracks;
        float value;
        std::int16_t pcm;
    };
    for (const Case& c : {Case{{{"quiet.wav", 2.0f}}, 8000 / 32768.0f, 8000},
                          Case{{{"loud.wav", 1.0f}, {"loud.wav", 1.0f}}, 1.0f, 32767},
                          Case{{{"low.wav", 2.0f}}, -1.0f, -32768},
                          Case{{{"loud.wav", 0.5f}, {"quiet.wav", 1.0f}}, (15000 + 4000) / 32768.0f, 19000}}) {
        manifest.audio.clear();
        for (auto [name, gain] : c.tracks) {
            manifest.audio.push_back(track(name, 1));
            manifest.audio.back().gain = gain;
        }
        auto p = load();
        ASSERT_TRUE(p) << p.error().to_string();
        EXPECT_EQ(mix(*p, 100, 1)[0], (StereoFrame{c.value, c.value}));

        struct Sink final : PcmSink {
            std::uint32_t sample_rate() const override { return kRate; }
            std::expected<void, Error> write(std::span<const std::int16_t> s) override {
                samples.insert(samples.end(), s.begin(), s.end());
                return {};
            }
            std::vector<std::int16_t> samples;
        } sink;
        auto mixer = Mixer::open(*p);
        ASSERT_TRUE(mixer);
        ASSERT_TRUE(mixer->write_pcm(5000, sink));
        ASSERT_EQ(sink.samples.size(), 10000u);
        EXPECT_EQ(sink.samples[2 * 4500], c.pcm);
        EXPECT_EQ(sink.samples[2 * 4500 + 1], c.pcm);
        ASSERT_TRUE(mixer->write_pcm(0, sink));
        EXPECT_EQ(sink.samples.size(), 10000u);
    }
}

TEST_F(MixerTest, RefusesOtherSampleFormats) {
    const std::vector<std::uint8_t> data(480, 0);
    struct Case {
        const char* what;
        t::WavSpec spec;
        std::vector<std::uint8_t> data;
    };
    const Case cases[] = {
        {"24-bit", {1, 1, kRate, 24, 1}, data},
        {"8-bit", {1, 1, kRate, 8, 1}, data},
        {"float", {3, 1, kRate, 32, 1}, data},
        {"three channels", {1, 3, kRate, 16, 1}, data},
        {"7999 Hz", {1, 1, 7999, 16, 1}, data},
        {"no frames", {1, 2, kRate, 16, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        wav("odd.wav", t::wav_file(c.spec, c.data));
        manifest.audio = {track("odd.wav", 0.001)};
        auto p = load();
        ASSERT_TRUE(p) << c.what;
        auto mixer = Mixer::open(*p);
        ASSERT_FALSE(mixer) << c.what;
        EXPECT_EQ(mixer.error().to_string(), "Expected mono or stereo signed 16-bit PCM WAV") << c.what;
    }
    // The edge rates are accepted.
    for (std::uint32_t rate : {8000u, 192000u}) {
        wav("edge.wav", t::wav_file({1, 1, rate, 16, 1}, data));
        manifest.audio = {track("edge.wav", 0.001)};
        EXPECT_TRUE(Mixer::open(*load())) << rate;
    }
}

TEST_F(MixerTest, DataShorterThanItsHeaderIsTruncated) {
    auto bytes = t::pcm16_wav(ramp(kRate, 1), kRate);
    bytes.resize(bytes.size() - kRate);  // the second half of the samples is missing
    wav("cut.wav", bytes);
    manifest.audio = {track("cut.wav", 1)};
    auto p = load();
    ASSERT_TRUE(p);
    auto mixer = Mixer::open(*p);
    ASSERT_TRUE(mixer);
    std::vector<StereoFrame> out(1000);
    EXPECT_TRUE(mixer->block(0, kRate, out));
    auto r = mixer->block(kRate * 3 / 4, kRate, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Truncated PCM source");
}

TEST_F(MixerTest, JumpsGiveWhatAFreshMixerGives) {
    const auto samples = ramp(3 * 22050, 11);
    wav("music.wav", t::pcm16_wav(samples, 22050));
    manifest.audio = {track("music.wav", 3)};
    manifest.removed = {core::Trim{sec(0.5), sec(1.25)}};
    auto p = load();
    ASSERT_TRUE(p);
    auto mixer = Mixer::open(*p);
    ASSERT_TRUE(mixer);
    // Forward, far back, into the middle, across the cut: each block as a fresh mixer makes it.
    for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{90000}, std::uint64_t{100}, std::uint64_t{23990},
                                std::uint64_t{5000}, std::uint64_t{100000}}) {
        std::vector<StereoFrame> out(512);
        ASSERT_TRUE(mixer->block(start, kRate, out));
        EXPECT_EQ(out, mix(*p, start, 512)) << start;
    }
}

TEST_F(MixerTest, WritesAWavFileThatToolsRead) {
    const auto samples = ramp(kRate, 13);
    wav("voice.wav", t::pcm16_wav(samples, kRate));
    manifest.audio = {track("voice.wav", 1)};
    manifest.audio[0].on_sequence = true;
    auto p = load();
    ASSERT_TRUE(p);
    auto mixer = Mixer::open(*p);
    ASSERT_TRUE(mixer);
    const std::string path = (dir / "mix.wav").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    auto writer = WavWriter::create(fd, 44100, 2);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(mixer->write_pcm(30000, *writer));
    ASSERT_TRUE(writer->finish());
    ::close(fd);

    const auto probe = orvo::test_support::run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration_ts", "-of", "csv=p=0", path});
    EXPECT_EQ(probe.out, "pcm_s16le,44100,2,30000\n");

    // Read back: every frame is the mix at 44.1 kHz rounded to 16 bits.
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    core::FdInput input{core::UniqueFd(in)};
    core::BufferedReader reader(input);
    auto stream = core::WavStream::open(reader);
    ASSERT_TRUE(stream);
    std::vector<std::int16_t> back(60002);
    auto n = stream->read_samples(back);
    ASSERT_TRUE(n);
    ASSERT_EQ(*n, 60000u);
    auto fresh = Mixer::open(*p);
    std::vector<StereoFrame> want(30000);
    ASSERT_TRUE(fresh->block(0, 44100, want));
    for (std::size_t i = 0; i < want.size(); i += 101) {
        EXPECT_EQ(back[2 * i], static_cast<std::int16_t>(std::lround(want[i][0] * 32768.0))) << i;
        EXPECT_EQ(back[2 * i + 1], back[2 * i]) << i;
    }
}

}  // namespace
}  // namespace orvo::encode::audio
