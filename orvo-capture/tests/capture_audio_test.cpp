#include "orvo_capture/capture_audio.hpp"

#include "../src/capture_wav.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using orvo::Tick;
using orvo::capture::make_channel;
using orvo::capture::Notice;
using orvo::capture::audio::CaptureAudio;
using orvo::capture::audio::CaptureWav;
using orvo::platform::AudioBuffer;
using orvo::platform::AudioFormat;
using orvo::test_support::run;
using orvo::test_support::TempDir;

constexpr std::int64_t kMs = 1'000'000;

// One synthetic buffer: samples given interleaved as floats (16-bit ones are
// the floats times 32768, rounded), laid out as the case's layout says.
struct Buf {
    std::int64_t time_ns;
    std::int64_t frames;
    double rate = 48'000;
    std::uint32_t channels = 2;
    float value = 0.25f;           // every sample, unless `samples` is given
    std::vector<float> samples{};  // frames * channels interleaved
    bool int16 = false;
    bool big_endian = false;
    const char* error = nullptr;   // the failure it must give
};

struct Case {
    const char* name;
    std::vector<Buf> buffers;
    std::int64_t first_screen_ns = 0;
    double screen_seconds = 60;
    // The file as sox sees it: rate, channels, frames; no file when rate is 0.
    std::uint32_t file_rate = 48'000;
    std::uint32_t file_channels = 2;
    std::int64_t file_frames = 0;
    // (frame, first-channel sample) probes of the data.
    std::vector<std::pair<std::int64_t, std::int16_t>> probes;
    // The track: at and offset in ms; length in ms (none: no track).
    double at_ms = 0, offset_ms = 0;
    std::optional<double> length_ms;
};

struct Made {
    AudioBuffer buffer;
    std::vector<std::vector<std::uint8_t>> storage;
};

Made make(const Buf& b, bool planar) {
    Made m;
    std::vector<float> s = b.samples;
    if (s.empty()) s.assign(static_cast<std::size_t>(b.frames) * b.channels, b.value);
    const std::size_t bytes = b.int16 ? 2 : 4;
    const std::size_t blocks = planar ? b.channels : 1;
    m.storage.assign(blocks, std::vector<std::uint8_t>(s.size() / blocks * bytes));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t frame = i / b.channels, c = i % b.channels;
        auto& block = m.storage[planar ? c : 0];
        const std::size_t at = (planar ? frame : i) * bytes;
        if (b.int16) {
            const auto v = static_cast<std::int16_t>(std::lround(s[i] * 32768.0));
            block[at] = static_cast<std::uint8_t>(v & 0xFF);
            block[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        } else {
            std::memcpy(block.data() + at, &s[i], 4);
        }
    }
    AudioFormat f;
    f.sample_rate = b.rate;
    f.channels = b.channels;
    f.bits_per_channel = b.int16 ? 16 : 32;
    f.is_float = !b.int16;
    f.big_endian = b.big_endian;
    f.non_interleaved = planar;
    m.buffer.frames = b.frames;
    m.buffer.format = f;
    m.buffer.time = {b.time_ns, 1'000'000'000};
    m.buffer.blocks.emplace();
    for (auto& block : m.storage) m.buffer.blocks->emplace_back(block.data(), block.size());
    return m;
}

std::vector<float> ramp(std::int64_t frames, std::uint32_t channels) {
    std::vector<float> s;
    for (std::int64_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c) s.push_back(static_cast<float>(f % 1000 + 1) / 2048.0f);
    return s;
}

std::int16_t ramp_at(std::int64_t frame) { return static_cast<std::int16_t>((frame % 1000 + 1) * 16); }

std::string soxi(const std::string& option, const std::filesystem::path& file) {
    auto r = run({"soxi", option, file.string()});
    EXPECT_TRUE(r.ok()) << file;
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' ')) r.out.pop_back();
    return r.out;
}

std::int16_t sample_at(const std::vector<std::uint8_t>& wav, std::uint32_t channels, std::int64_t frame) {
    const std::size_t at = 44 + static_cast<std::size_t>(frame) * channels * 2;
    return static_cast<std::int16_t>(wav.at(at) | (wav.at(at + 1) << 8));
}

double ms_of(Tick t) { return t.to_seconds() * 1000.0; }

class CaptureAudioTable : public testing::TestWithParam<bool> {};

TEST_P(CaptureAudioTable, SyntheticBuffers) {
    const bool planar = GetParam();
    const Case cases[] = {
        {"first buffer 30 ms before the first screen frame",
         {{0, 24'000}}, 30 * kMs, 60, 48'000, 2, 24'000, {}, 0, 30, 470},
        {"30 ms early with a shorter screen movie",
         {{0, 24'000}}, 30 * kMs, 0.2, 48'000, 2, 24'000, {}, 0, 30, 200},
        {"buffer 100 ms after the previous one ended",
         {{0, 4'800, 48'000, 2, 0.5f}, {200 * kMs, 4'800, 48'000, 2, 0.5f}}, 0, 60, 48'000, 2, 14'400,
         {{4'799, 16'384}, {4'800, 0}, {9'599, 0}, {9'600, 16'384}}, 0, 0, 300},
        {"buffer repeating the last 10 ms",
         {{0, 4'800, 48'000, 2, 0, ramp(4'800, 2)}, {90 * kMs, 4'800, 48'000, 2, 0, ramp(4'800, 2)}}, 0, 60, 48'000, 2,
         9'120, {{4'799, ramp_at(4'799)}, {4'800, ramp_at(480)}, {9'119, ramp_at(4'799)}}, 0, 0, 190},
        {"buffer five minutes ahead",
         {{0, 480}, {300'010 * kMs, 480, 48'000, 2, 0.25f, {}, false, false, "Audio clock discontinuity"}}, 0, 60,
         48'000, 2, 480, {}, 0, 0, 10},
        {"float scaling",
         {{0, 6, 48'000, 1, 0, {1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -2.0f}}}, 0, 60, 48'000, 1, 6,
         {{0, 32'767}, {1, -32'768}, {2, 16'384}, {3, -16'384}, {4, 32'767}, {5, -32'768}}, 0, 0, 0.125},
        {"16-bit samples copied",
         {{0, 3, 48'000, 2, 0, {0.5f, 0.5f, -0.25f, -0.25f, 0.0f, 0.0f}, true}}, 0, 60, 48'000, 2, 3,
         {{0, 16'384}, {1, -8'192}, {2, 0}}, 0, 0, 0.0625},
        {"mono device then stereo",
         {{0, 480, 48'000, 1}, {10 * kMs, 480, 48'000, 2, 0.25f, {}, false, false,
                                "Audio format changed during recording"}},
         0, 60, 48'000, 1, 480, {{0, 8'192}}, 0, 0, 10},
        {"96 kHz device",
         {{0, 9'600, 96'000, 2}, {100 * kMs, 9'600, 96'000, 2}}, 5 * kMs, 60, 96'000, 2, 19'200, {{0, 8'192}}, 0, 5,
         195},
        {"4 kHz device",
         {{0, 400, 4'000, 2, 0.25f, {}, false, false, "Unsupported recording device PCM format"}}, 0, 60, 0, 0, 0, {},
         0, 0, std::nullopt},
        {"big-endian device",
         {{0, 480, 48'000, 2, 0.25f, {}, false, true, "Unsupported recording device PCM format"}}, 0, 60, 0, 0, 0, {},
         0, 0, std::nullopt},
        {"first buffer after the screen movie ended",
         {{2'000 * kMs, 480}}, 0, 1.5, 48'000, 2, 480, {}, 2'000, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto [sender, receiver] = make_channel<Notice>();
        auto audio = CaptureAudio::create(dir.path(), true, sender);
        for (const auto& b : c.buffers) {
            auto made = make(b, planar);
            audio->handle(made.buffer);
            auto notice = receiver.try_receive();
            if (b.error) {
                ASSERT_TRUE(notice);
                ASSERT_TRUE(std::holds_alternative<Notice::Failed>(notice->value));
                EXPECT_EQ(std::get<Notice::Failed>(notice->value).message, b.error);
            } else {
                EXPECT_FALSE(notice) << std::get<Notice::Failed>(notice->value).message;
            }
        }
        EXPECT_EQ(audio->has_writer(), c.file_rate != 0);
        auto track = audio->finish(c.first_screen_ns, Tick::from_seconds(c.screen_seconds));
        ASSERT_TRUE(track) << track.error().to_string();
        const auto file = dir.path() / "microphone.wav";
        if (c.file_rate == 0) {
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_FALSE(*track);
            continue;
        }
        EXPECT_EQ(soxi("-r", file), std::to_string(c.file_rate));
        EXPECT_EQ(soxi("-c", file), std::to_string(c.file_channels));
        EXPECT_EQ(soxi("-b", file), "16");
        EXPECT_EQ(soxi("-s", file), std::to_string(c.file_frames));
        const auto bytes = orvo::test_support::read_file(file);
        for (const auto& [frame, value] : c.probes) EXPECT_EQ(sample_at(bytes, c.file_channels, frame), value) << frame;
        ASSERT_EQ(track->has_value(), c.length_ms.has_value());
        if (!c.length_ms) continue;
        const auto& t = **track;
        EXPECT_EQ(t.asset, "microphone.wav");
        EXPECT_NEAR(ms_of(t.at), c.at_ms, 1e-6);
        EXPECT_NEAR(ms_of(t.offset), c.offset_ms, 1e-6);
        EXPECT_NEAR(ms_of(t.length), *c.length_ms, 1e-6);
        EXPECT_EQ(t.source_length, Tick::from_units(c.file_frames, c.file_rate));
        EXPECT_EQ(t.gain, 1.0f);
        EXPECT_FALSE(t.on_sequence);
        EXPECT_FALSE(t.muted);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CaptureAudioTable, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "planar" : "interleaved"; });

TEST(CaptureAudioTest, MalformedBuffersAreRefusedWithTheirTexts) {
    struct Bad {
        const char* name;
        std::function<void(AudioBuffer&)> spoil;
        bool planar;
        const char* error;
    };
    const Bad bads[] = {
        {"negative frame count", [](AudioBuffer& b) { b.frames = -1; }, false, "Invalid audio frame count"},
        {"no format", [](AudioBuffer& b) { b.format.reset(); }, false, "Missing PCM format"},
        {"no rate", [](AudioBuffer& b) { b.format->sample_rate.reset(); }, false, "Missing sample rate"},
        {"no channel count", [](AudioBuffer& b) { b.format->channels.reset(); }, false, "Missing channel count"},
        {"three channels", [](AudioBuffer& b) { b.format->channels = 3; }, false,
         "Unsupported recording device PCM format"},
        {"24-bit samples", [](AudioBuffer& b) { b.format->bits_per_channel = 24; b.format->is_float = false; },
         false, "Unsupported recording device PCM format"},
        {"zero timescale", [](AudioBuffer& b) { b.time.timescale = 0; }, false, "Invalid audio timestamp"},
        {"no buffer list", [](AudioBuffer& b) { b.blocks.reset(); }, false, "Missing audio buffer"},
        {"two blocks interleaved", [](AudioBuffer& b) { b.blocks->push_back(b.blocks->front()); }, false,
         "Invalid PCM layout"},
        {"one block planar stereo", [](AudioBuffer& b) { b.blocks->pop_back(); }, true, "Invalid PCM layout"},
        {"short interleaved block", [](AudioBuffer& b) { b.blocks->front() = b.blocks->front().first(479 * 8 + 4); },
         false, "Short audio buffer"},
        {"short planar block", [](AudioBuffer& b) { b.blocks->back() = b.blocks->back().first(479 * 4); }, true,
         "Short audio buffer"},
        {"planar block without data", [](AudioBuffer& b) { b.blocks->back() = {}; }, true, "Short audio buffer"},
    };
    for (const auto& bad : bads) {
        SCOPED_TRACE(bad.name);
        TempDir dir;
        auto audio = CaptureAudio::create(dir.path(), false, make_channel<Notice>().first);
        auto made = make(Buf{0, 480}, bad.planar);
        bad.spoil(made.buffer);
        auto r = audio->write(made.buffer);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), bad.error);
    }
    // An empty buffer is no buffer: no file, no failure.
    TempDir dir;
    auto audio = CaptureAudio::create(dir.path(), false, make_channel<Notice>().first);
    auto empty = make(Buf{0, 0}, false);
    EXPECT_TRUE(audio->write(empty.buffer));
    EXPECT_FALSE(audio->has_writer());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "system.wav"));
}

TEST(CaptureAudioTest, TrackNamesFollowTheLanguageAtAttach) {
    TempDir dir;
    const struct {
        orvo::Language language;
        bool microphone;
        const char* name;
        const char* file;
    } cases[] = {
        {orvo::Language::Ukrainian, false, "Системний звук", "system.wav"},
        {orvo::Language::Ukrainian, true, "Мікрофон", "microphone.wav"},
        {orvo::Language::English, false, "System audio", "system.wav"},
        {orvo::Language::English, true, "Microphone", "microphone.wav"},
    };
    for (const auto& c : cases) {
        orvo::Language::activate(c.language);
        orvo::platform::AudioOutputs outputs;
        auto audio = CaptureAudio::attach(outputs, dir.path(), c.microphone, make_channel<Notice>().first);
        orvo::Language::activate(orvo::Language::Ukrainian);
        EXPECT_EQ(audio->name(), c.name);
        EXPECT_EQ(audio->path(), dir.path() / c.file);
        ASSERT_EQ(outputs.outputs.size(), 1u);
        EXPECT_EQ(outputs.outputs[0].kind, c.microphone ? orvo::platform::AudioSourceKind::microphone
                                                        : orvo::platform::AudioSourceKind::system);
    }
}

// A writer whose file reached its size limit keeps the sound up to there: later buffers, one
// across the limit and whole ones past it, are dropped without a failure, and the file and
// its track end at the last whole frame within the limit (here 100 ms of 48 kHz stereo).
TEST(CaptureAudioSizeLimit, LaterSoundIsDroppedQuietlyAndTheTrackEndsAtTheLimit) {
    TempDir dir;
    auto [sender, receiver] = make_channel<Notice>();
    const std::uint64_t limit_bytes = 4'800 * 4 + 3;  // not a whole frame: rounded down
    auto audio = CaptureAudio::create(dir.path(), false, sender, {limit_bytes});
    const std::vector<Buf> buffers = {
        {0, 4'700, 48'000, 2, 0, ramp(4'700, 2)},  // 100 frames below the limit
        {4'700 * 1'000'000'000LL / 48'000, 480},   // across it: 100 kept
        {5'180 * 1'000'000'000LL / 48'000, 480},   // past it
        {200 * kMs, 480},                          // past it after a gap
    };
    for (const Buf& b : buffers) {
        const Made m = make(b, false);
        ASSERT_TRUE(audio->write(m.buffer)) << b.time_ns;
    }
    EXPECT_FALSE(receiver.try_receive()) << "no failure notice";
    EXPECT_TRUE(audio->reached_size_limit());
    auto track = audio->finish(0, Tick::from_seconds(10));
    ASSERT_TRUE(track);
    ASSERT_TRUE(*track);
    EXPECT_EQ((*track)->source_length, Tick::from_units(4'800, 48'000));
    EXPECT_EQ((*track)->length, Tick::from_units(4'800, 48'000));
    const auto file = dir.path() / "system.wav";
    EXPECT_EQ(soxi("-s", file), "4800");
    EXPECT_EQ(std::filesystem::file_size(file), 44u + 4'800 * 4);
    auto bytes = run({"cat", file.string()}).out;
    const std::vector<std::uint8_t> wav(bytes.begin(), bytes.end());
    EXPECT_EQ(sample_at(wav, 2, 4'699), ramp_at(4'699));
    EXPECT_EQ(sample_at(wav, 2, 4'799), 8'192);
    EXPECT_TRUE(run({"sox", file.string(), "-n", "stat"}).ok()) << "the file stays valid";
}

// A file never finished (its recorder killed) still tells its size: the header follows the
// written data about every second, so all but the last second or so plays.
TEST(CaptureWavTest, TheHeaderFollowsTheDataWhileItIsWritten) {
    for (const std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}}) {
        TempDir dir;
        const auto file = dir.path() / "microphone.wav";
        auto wav = CaptureWav::create(file, 48'000, channels);
        ASSERT_TRUE(wav);
        const std::int16_t frame[2] = {1000, -1000};
        for (int i = 0; i < 48'000 * 5 / 2; ++i) ASSERT_TRUE(wav->add_frame(frame));
        const std::uint64_t frames = std::stoull(soxi("-s", file));
        EXPECT_GE(frames, 48'000u * 3 / 2) << channels;
        EXPECT_LE(frames, 48'000u * 5 / 2) << channels;
        EXPECT_GE(std::filesystem::file_size(file), 44u + frames * 2 * channels) << channels;
        EXPECT_TRUE(run({"sox", file.string(), "-n", "stat"}).ok()) << channels;
    }
}

// The file stops at the last whole frame whose sizes fit in 32 bits and stays
// readable. Started from a (sparse) file just below that size.
TEST(CaptureWavTest, StopsAtTheThirtyTwoBitSizeLimit) {
    TempDir dir;
    const auto file = dir.path() / "system.wav";
    const std::uint64_t limit = CaptureWav::data_limit(2);
    EXPECT_EQ(limit, 4'294'967'256u);  // (2^32 - 1 - 36) rounded down to 4-byte frames
    EXPECT_EQ(CaptureWav::data_limit(1), 4'294'967'258u);
    {
        auto wav = CaptureWav::create(file, 48'000, 2);
        ASSERT_TRUE(wav);
        ASSERT_TRUE(wav->finish());
    }
    const std::uint64_t start = limit - 10 * 4;
    orvo::core::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(44 + start)), 0);
    auto wav = CaptureWav::resume(std::move(fd), 48'000, 2, start);
    int kept = 0;
    for (std::int16_t i = 1; i <= 20; ++i) {
        const std::int16_t frame[2] = {i, static_cast<std::int16_t>(-i)};
        auto r = wav.add_frame(frame);
        ASSERT_TRUE(r);
        kept += *r ? 1 : 0;
    }
    EXPECT_EQ(kept, 10);
    EXPECT_TRUE(wav.full());
    EXPECT_EQ(wav.frames(), limit / 4);
    ASSERT_TRUE(wav.finish());

    EXPECT_EQ(std::filesystem::file_size(file), 44 + limit);
    EXPECT_EQ(soxi("-s", file), std::to_string(limit / 4));
    EXPECT_EQ(soxi("-r", file), "48000");
    // The header's sizes, and the last frame kept.
    orvo::core::UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::uint8_t head[44];
    ASSERT_EQ(::pread(in.get(), head, sizeof head, 0), 44);
    auto u32 = [&](int at) {
        return std::uint32_t(head[at]) | std::uint32_t(head[at + 1]) << 8 | std::uint32_t(head[at + 2]) << 16 |
               std::uint32_t(head[at + 3]) << 24;
    };
    EXPECT_EQ(u32(4), limit + 36);
    EXPECT_EQ(u32(40), limit);
    std::uint8_t tail[4];
    ASSERT_EQ(::pread(in.get(), tail, 4, static_cast<off_t>(44 + limit - 4)), 4);
    EXPECT_EQ(std::int16_t(tail[0] | tail[1] << 8), 10);
    EXPECT_EQ(std::int16_t(tail[2] | tail[3] << 8), -10);
}

}  // namespace
