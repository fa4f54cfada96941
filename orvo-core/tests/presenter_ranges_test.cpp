#include "orvo_core/timeline/presenter_ranges.hpp"

#include "orvo_core/timeline/cursor_sample.hpp"
#include "orvo_core/timeline/messages.hpp"
#include "orvo_core/wav_stream.hpp"

#include "record_cases.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"
#include "wav_bytes.hpp"

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <regex>

#include <gtest/gtest.h>

namespace orvo::core::timeline {
namespace {

using testing::ms;
using testing::pcm16_wav;
using testing::WavSpec;

Tick frames(std::int64_t k) { return Tick::from_units(k * 256, 16000); }
using testing::sec;

std::expected<std::vector<Trim>, Error> speech_of(std::span<const std::uint8_t> bytes) {
    MemoryInput input(bytes);
    BufferedReader reader(input);
    return speech_from_wav(reader);
}

// 16 kHz mono: a 1 kHz tone in the given frame ranges [first, last), zeros elsewhere.
std::vector<std::int16_t> tone_frames(std::int64_t total, std::initializer_list<std::pair<int, int>> bursts) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(total * 256), 0);
    for (auto [a, b] : bursts) {
        for (std::int64_t i = a * 256; i < b * 256; ++i) {
            s[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 16000.0));
        }
    }
    return s;
}

TEST(SpeechFromWav, FramesMergeAcrossShortGapsAndShortRangesGo) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        std::vector<Trim> ranges;
    };
    const Case cases[] = {
        {"gap of 0.4 s joins", tone_frames(250, {{50, 100}, {125, 175}}), {{frames(50), frames(175)}}},
        {"gap of 0.5 s splits", tone_frames(250, {{50, 100}, {131, 181}}),
         {{frames(50), frames(100)}, {frames(131), frames(181)}}},
        {"a single frame is too short", tone_frames(100, {{40, 41}}), {}},
        {"15 frames (0.24 s) stay", tone_frames(100, {{40, 55}}), {{frames(40), frames(55)}}},
        {"14 frames go", tone_frames(100, {{40, 54}}), {}},
        {"silence", tone_frames(100, {}), {}},
    };
    for (const Case& c : cases) {
        auto r = speech_of(pcm16_wav(c.samples, 16000));
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.ranges) << c.what;
    }
    EXPECT_EQ(frames(1), Tick{4'064'256'000});
}

TEST(SpeechFromWav, IncompleteLastFrameIsDropped) {
    auto samples = tone_frames(60, {{30, 60}});
    samples.resize(samples.size() - 1);  // the last frame lacks one sample
    auto r = speech_of(pcm16_wav(samples, 16000));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<Trim>{{frames(30), frames(59)}}));
}

// Remembers every frame it is given and scores none as speech.
struct RecordingDetector final : VoiceActivityDetector {
    std::vector<std::int16_t> seen;
    double speech_probability(std::span<const std::int16_t, kVadFrame> frame) override {
        seen.insert(seen.end(), frame.begin(), frame.end());
        return 0.0;
    }
};

std::vector<std::int16_t> resampled(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                                    std::uint16_t channels) {
    auto bytes = pcm16_wav(samples, rate, channels);
    MemoryInput input(bytes);
    BufferedReader reader(input, 7);  // a small buffer: blocks end anywhere
    RecordingDetector detector;
    EXPECT_TRUE(speech_from_wav(reader, detector).has_value());
    return detector.seen;
}

TEST(SpeechFromWav, StereoAverageAndAreaWeightedResampling) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    // 48 kHz stereo: each output is the truncated mean of three truncated pair means.
    std::vector<std::int16_t> in(2 * 3 * 512);
    for (auto& s : in) s = static_cast<std::int16_t>(sample(rng));
    const auto out = resampled(in, 48000, 2);
    ASSERT_EQ(out.size(), 512u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t pair = 2 * (3 * i + k);
            sum += (static_cast<int>(in[pair]) + in[pair + 1]) / 2;
        }
        ASSERT_EQ(out[i], sum / 3) << i;
    }
    // The extreme values at 192 kHz need the 64-bit sum: 12 x 16000 x -32768.
    std::vector<std::int16_t> low(12 * 256, -32768);
    for (std::int16_t v : resampled(low, 192000, 1)) ASSERT_EQ(v, -32768);

    // 44.1 kHz: an output takes 16000 + 16000 + 12100 units, the next one the
    // remaining 3900, then 16000 + 16000 + 8200.
    std::vector<std::int16_t> ramp(44100);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(100 * (i % 7) - 300);
    const auto out44 = resampled(ramp, 44100, 1);
    ASSERT_EQ(out44.size(), 15872u);  // 16000 outputs, whole frames only
    const auto v = [&](std::size_t i) { return static_cast<std::int64_t>(ramp[i]); };
    EXPECT_EQ(out44[0], (16000 * v(0) + 16000 * v(1) + 12100 * v(2)) / 44100);
    EXPECT_EQ(out44[1], (3900 * v(2) + 16000 * v(3) + 16000 * v(4) + 8200 * v(5)) / 44100);
    // At 16 kHz every output is its input; at 8 kHz every input gives two.
    std::vector<std::int16_t> plain(512);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::int16_t>(sample(rng));
    EXPECT_EQ(resampled(plain, 16000, 1), plain);
    const auto doubled = resampled(std::vector<std::int16_t>(plain.begin(), plain.begin() + 256), 8000, 1);
    ASSERT_EQ(doubled.size(), 512u);
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(doubled[i], plain[i / 2]);
}

TEST(SpeechFromWav, Refusals) {
    const std::vector<std::uint8_t> two_samples{1, 0, 2, 0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string_view message;  // empty: accepted
    };
    auto truncated = pcm16_wav(std::vector<std::int16_t>(300, 5), 16000);
    truncated.resize(truncated.size() - 10);
    const Case cases[] = {
        {"24-bit", testing::wav_file(WavSpec{1, 1, 16000, 24, 1}, std::vector<std::uint8_t>(6)), messages::unsupported_pcm},
        {"float", testing::wav_file(WavSpec{3, 1, 16000, 32, 1}, std::vector<std::uint8_t>(8)), messages::unsupported_pcm},
        {"3 channels", testing::wav_file(WavSpec{1, 3, 16000, 16, 1}, std::vector<std::uint8_t>(6)), messages::unsupported_pcm},
        {"7999 Hz", testing::wav_file(WavSpec{1, 1, 7999, 16, 1}, two_samples), messages::unsupported_pcm},
        {"192001 Hz", testing::wav_file(WavSpec{1, 1, 192001, 16, 1}, two_samples), messages::unsupported_pcm},
        {"extensible float", testing::wav_file(WavSpec{0xFFFE, 1, 16000, 32, 3}, std::vector<std::uint8_t>(8)),
         messages::unsupported_pcm},
        {"8000 Hz", testing::wav_file(WavSpec{1, 1, 8000, 16, 1}, two_samples), ""},
        {"192000 Hz stereo", testing::wav_file(WavSpec{1, 2, 192000, 16, 1}, two_samples), ""},
        {"extensible PCM", testing::wav_file(WavSpec{0xFFFE, 1, 16000, 16, 1}, two_samples), ""},
        {"stereo, odd sample count", testing::wav_file(WavSpec{1, 2, 16000, 16, 1}, std::vector<std::uint8_t>(6)),
         messages::incomplete_frame},
        {"half a sample", testing::wav_file(WavSpec{1, 1, 16000, 16, 1}, std::vector<std::uint8_t>(3)),
         messages::invalid_wav},
        {"data cut short", truncated, messages::invalid_wav},
        {"not RIFF", std::vector<std::uint8_t>{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, messages::invalid_wav},
        {"empty", {}, messages::invalid_wav},
    };
    for (const Case& c : cases) {
        auto r = speech_of(c.bytes);
        if (c.message.empty()) {
            EXPECT_TRUE(r.has_value()) << c.what;
        } else {
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error().invalid_message(), c.message) << c.what;
        }
    }
}

// espeak-ng speech between silences made with sox, at 48 kHz stereo with a
// little pink noise; the ranges are compared with ffmpeg's silence detector.
TEST(SpeechFromWav, EspeakBurstsMatchSilenceDetection) {
    orvo::test_support::TempDir dir;
    const std::string script =
        "set -e; cd \"$1\";"
        "espeak-ng -w a.wav 'Hello there, this is the first part of the recording.';"
        "espeak-ng -w b.wav 'Now the second sentence follows after a pause.';"
        "espeak-ng -w c.wav 'Short one.';"
        "sox -n -r 22050 -c 1 -b 16 s1.wav trim 0 1.3;"
        "sox -n -r 22050 -c 1 -b 16 s2.wav trim 0 0.9;"
        "sox s1.wav a.wav s2.wav b.wav s1.wav c.wav s2.wav joined.wav;"
        "sox joined.wav -p synth pinknoise vol 0.002 | sox -m -v 1 joined.wav -v 1 - -r 48000 -c 2 -b 16 mic.wav;"
        "ffmpeg -hide_banner -nostats -i mic.wav -af silencedetect=noise=-45dB:d=0.45 -f null - 2>&1;"
        "soxi -D mic.wav";
    const auto run = orvo::test_support::run_shell(script, {dir.path().string()});
    ASSERT_EQ(run.status, 0) << run.out;

    std::vector<double> starts, ends;  // of silences
    const std::regex start_re(R"(silence_start: ([0-9.]+))"), end_re(R"(silence_end: ([0-9.]+))");
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), start_re); it != std::sregex_iterator(); ++it)
        starts.push_back(std::stod((*it)[1]));
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), end_re); it != std::sregex_iterator(); ++it)
        ends.push_back(std::stod((*it)[1]));
    ASSERT_EQ(starts.size(), 4u) << run.out;
    ASSERT_EQ(ends.size(), 4u) << run.out;
    // Speech lies between the end of one silence and the start of the next.
    std::vector<std::pair<double, double>> bursts;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) bursts.emplace_back(ends[i], starts[i + 1]);

    std::ifstream in(dir / "mic.wav", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto ranges = speech_of(bytes);
    ASSERT_TRUE(ranges.has_value()) << ranges.error().to_string();
    ASSERT_EQ(ranges->size(), bursts.size());
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        EXPECT_NEAR((*ranges)[i].start.to_seconds(), bursts[i].first, 0.05) << i;
        EXPECT_NEAR((*ranges)[i].end.to_seconds(), bursts[i].second, 0.05) << i;
    }
}

Manifest base_manifest() { return testing::plain_manifest(60); }
CameraTrack camera() { return testing::camera_track("camera.mp4", 60); }

TEST(QuietRanges, PointerAndActivityKeepTheScreenBusyFor1_4s) {
    Manifest m = base_manifest();
    EXPECT_TRUE(quiet_ranges(m, std::span<const Tick>{}).empty()) << "no camera, no quiet ranges";
    m.camera = camera();
    EXPECT_EQ(quiet_ranges(m, std::span<const Tick>{}), (std::vector<Trim>{{sec(1.4), sec(60)}}));

    m.presenter.motion = Shared(std::vector<Trim>{{sec(10), sec(12)}, {sec(30), sec(31)}});
    const std::vector<Tick> times{sec(0.5), sec(5), sec(5.5), sec(12), sec(59)};
    EXPECT_EQ(quiet_ranges(m, times), (std::vector<Trim>{{sec(1.9), sec(5)},
                                                         {sec(6.9), sec(10)},
                                                         {sec(13.4), sec(30)},
                                                         {sec(32.4), sec(59)}}));
    // The same from cursor samples.
    std::vector<CursorSample> samples;
    for (Tick t : times) samples.push_back(CursorSample{{}, {}, {}, t, true, false});
    EXPECT_EQ(quiet_ranges(m, std::span<const CursorSample>(samples)), quiet_ranges(m, times));
}

AudioTrack microphone(std::string asset) { return testing::audio_track(std::move(asset), 60); }

TEST(AutomaticRanges, SpeechInsideQuietRanges) {
    Manifest m = base_manifest();
    m.camera = camera();
    m.presenter.speech = Shared(std::vector<Trim>{{sec(10), sec(20)}, {sec(30), sec(30.4)}, {sec(40), sec(40.45)}});
    m.audio.push_back(microphone("microphone.wav"));
    const std::vector<Trim> quiet{{sec(1.4), sec(60)}};
    struct Case {
        const char* what;
        std::function<void(Manifest&)> change;
        std::vector<Trim> ranges;
    };
    const Case cases[] = {
        {"long speech is cut at 4.76 s; 0.08 s and 0.13 s ranges give nothing", [](Manifest&) {},
         {{sec(10.32), sec(15.08)}}},
        {"muted", [](Manifest& x) { x.audio[0].muted = true; }, {}},
        {"gain 0", [](Manifest& x) { x.audio[0].gain = 0.0f; }, {}},
        {"not the microphone", [](Manifest& x) { x.audio[0].asset = "voice.wav"; }, {}},
        {"played from 12 s of the file at 100 s",
         [](Manifest& x) {
             x.duration = sec(200);
             x.audio[0].offset = sec(12);
             x.audio[0].at = sec(100);
             x.audio[0].length = sec(10);
         },
         {}},  // quiet ranges end at 60 s
        {"a take's microphone uses its take_speech entry",
         [](Manifest& x) {
             x.audio[0].asset = "take-2/microphone.wav";
             x.presenter.take_speech =
                 Shared(std::map<std::string, std::vector<Trim>>{{"take-2/microphone.wav", {{sec(3), sec(5)}}}});
         },
         {{sec(3.32), sec(5)}}},
    };
    for (const Case& c : cases) {
        Manifest x = m;
        c.change(x);
        EXPECT_EQ(automatic(x, quiet), c.ranges) << c.what;
    }
    // Clipped to the played part of the file and moved to source time.
    Manifest x = m;
    x.audio[0].offset = sec(12);
    x.audio[0].at = sec(2);
    x.audio[0].length = sec(6);
    EXPECT_EQ(automatic(x, quiet), (std::vector<Trim>{{sec(2.32), sec(7.08)}}));
    // Quiet ranges split the speech; two tracks' ranges come sorted by start.
    x = m;
    x.audio.push_back(microphone("b/microphone.wav"));
    x.presenter.take_speech = Shared(std::map<std::string, std::vector<Trim>>{{"b/microphone.wav", {{sec(1), sec(9)}}}});
    const std::vector<Trim> split{{sec(1.4), sec(6)}, {sec(8), sec(60)}};
    EXPECT_EQ(automatic(x, split), (std::vector<Trim>{{sec(1.4), sec(6)},
                                                      {sec(8), sec(9)},
                                                      {sec(10.32), sec(15.08)}}));
}

TEST(Envelope, RiseHoldFall) {
    const Tick s = sec(10), e = sec(11);
    const std::pair<double, double> cases[] = {{9.0, 0.0},  {10.0, 0.0}, {10.16, 0.5}, {10.32, 1.0},
                                               {11.0, 1.0}, {11.12, 0.5}, {11.24, 0.0}, {12.0, 0.0}};
    for (auto [t, v] : cases) EXPECT_NEAR(envelope(sec(t), s, e), v, 1e-9) << t;
    // A range shorter than 0.32 s never reaches 1.
    EXPECT_LT(envelope(sec(10.1), s, sec(10.1)), 1.0);
}

TEST(WavStream, SkipsChunksAndReadsSamplesInBlocks) {
    const std::vector<std::int16_t> samples{1, -2, 3, -32768, 32767};
    const auto bytes = pcm16_wav(samples, 22050, 1);
    MemoryInput input(bytes);
    BufferedReader reader(input, 3);
    auto wav = WavStream::open(reader);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->format().sample_rate, 22050u);
    EXPECT_TRUE(wav->format().is_pcm16());
    // RIFF header 12, "LIST" 8 + 4 (odd size padded), "fmt " 8 + 16, "data" 8.
    EXPECT_EQ(wav->data_offset(), 56u);
    EXPECT_EQ(wav->data_offset(), bytes.size() - samples.size() * 2);
    std::array<std::int16_t, 2> block{};
    std::vector<std::int16_t> got;
    for (;;) {
        auto n = wav->read_samples(block);
        ASSERT_TRUE(n.has_value());
        if (*n == 0) break;
        got.insert(got.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    EXPECT_EQ(got, samples);
}

}  // namespace
}  // namespace orvo::core::timeline
