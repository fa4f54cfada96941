// Voice-over takes from pipe sources of a private PulseAudio server that are
// fed known samples: the file's length (read back by soxi) and samples, the
// start instant, and the failures that leave no file behind.

#include "orvo_ui/voiceover/input.hpp"

#include "orvo_test_support/pulse_environment.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace orvo::ui::voiceover::input {
namespace {

namespace ts = orvo::test_support;
using namespace std::chrono_literals;

ts::PulseServer* pulse = nullptr;
const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new ts::SharedPulseServer(pulse));

// Writes one frame over and over into a FIFO, in 10 ms pieces at the sound's own pace, until stopped.
class Feeder {
public:
    Feeder(const std::filesystem::path& fifo, std::vector<std::uint8_t> frame, std::uint32_t rate)
        : thread_([this, fifo, frame = std::move(frame), rate] {
              // A source unloaded under the feeder ends its writes with EPIPE, not the test program.
              sigset_t pipe;
              sigemptyset(&pipe);
              sigaddset(&pipe, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
              const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
              if (fd < 0) return;
              std::vector<std::uint8_t> piece;
              for (std::uint32_t i = 0; i < rate / 100; ++i) piece.insert(piece.end(), frame.begin(), frame.end());
              const auto start = std::chrono::steady_clock::now();
              for (int n = 0; !stop_; ++n) {
                  if (::write(fd, piece.data(), piece.size()) < 0) break;
                  std::this_thread::sleep_until(start + (n + 1) * 10ms);
              }
              ::close(fd);
          }) {}
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

template <class T>
std::vector<std::uint8_t> frame_of(std::initializer_list<T> values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<std::int16_t> wav_samples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            std::vector<std::int16_t> s(std::min<std::size_t>(size, bytes.size() - at - 8) / 2);
            std::memcpy(s.data(), bytes.data() + at + 8, s.size() * 2);
            return s;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<std::filesystem::path> takes_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().starts_with("voiceover-")) out.push_back(e.path());
    return out;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(pulse, nullptr);
        was_ = Language::current();
        Language::activate(Language::English);
    }
    void TearDown() override {
        for (const auto& m : modules_) (void)pulse->pactl({"unload-module", m});
        Language::activate(was_);
    }
    ts::PulseServer::PipeSource source(const std::string& name, const std::string& format, std::uint32_t rate,
                                       std::uint32_t channels) {
        auto s = pulse->pipe_source(name, format, rate, channels);
        EXPECT_TRUE(s) << s.error();
        if (!s) return {};
        modules_.push_back(s->module);
        return *s;
    }

    ts::TempDir folder;
    std::atomic<bool> stop{false};
    std::vector<Clock::time_point> starts;
    StartSender started = [this](Clock::time_point at) {
        starts.push_back(at);
        return true;
    };
    std::vector<std::string> modules_;
    Language was_ = Language::Ukrainian;
};

TEST_F(CaptureTest, TakeStopsAtExactlyItsMaximumLength) {
    auto s = source("orvo_vo_s16", "s16le", 48000, 1);
    Feeder feed(s.fifo, frame_of<std::int16_t>({1000}), 48000);
    const auto before = Clock::now();
    auto take = capture(folder.path(), "orvo_vo_s16", Tick::from_seconds(2), stop, started);
    ASSERT_TRUE(take) << take.error().text();
    EXPECT_EQ(take->duration, Tick::from_seconds(2));
    auto soxi = ts::run({"soxi", "-s", take->file.path().string()}, ts::Stderr::capture);
    ASSERT_TRUE(soxi.ok()) << soxi.err;
    EXPECT_EQ(soxi.out, "96000\n");
    auto info = ts::run({"soxi", "-c", take->file.path().string()});
    EXPECT_EQ(info.out, "1\n");
    const auto samples = wav_samples(take->file.path());
    ASSERT_EQ(samples.size(), 96000u);
    EXPECT_GT(std::count(samples.begin(), samples.end(), 1000), 48000);
    for (auto v : samples) ASSERT_TRUE(v == 1000 || v == 0) << v;
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_GT(starts[0], before - 1s);
    EXPECT_LT(starts[0], Clock::now());
    EXPECT_EQ(takes_in(folder.path()).size(), 1u);
}

TEST_F(CaptureTest, FramesBecomeOneMonoSample) {
    struct Case {
        const char* name;
        std::string format;
        std::uint32_t channels;
        std::vector<std::uint8_t> frame;
        std::int16_t expected;
    };
    const std::vector<Case> cases = {
        {"stereo float 1.0 and -1.0", "float32le", 2, frame_of<float>({1.0f, -1.0f}), 0},
        {"stereo float 0.5 and 0.25", "float32le", 2, frame_of<float>({0.5f, 0.25f}), 12288},
        {"mono float 1.0", "float32le", 1, frame_of<float>({1.0f}), 32767},
        {"mono float -1.0", "float32le", 1, frame_of<float>({-1.0f}), -32768},
        {"stereo 16-bit", "s16le", 2, frame_of<std::int16_t>({3000, -1000}), 1000},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "orvo_vo_case" + std::to_string(n++);
        auto s = source(name, c.format, 44100, c.channels);
        Feeder feed(s.fifo, c.frame, 44100);
        auto take = capture(folder.path(), name, Tick::from_seconds(0.5), stop, started);
        ASSERT_TRUE(take) << take.error().text();
        const auto samples = wav_samples(take->file.path());
        ASSERT_EQ(samples.size(), 22050u);
        EXPECT_GT(std::count(samples.begin(), samples.end(), c.expected), 11025);
        for (auto v : samples) ASSERT_TRUE(v == c.expected || v == 0) << v;
    }
}

TEST_F(CaptureTest, UnplugMidTakeIsInterruptedAndLeavesNoFile) {
    auto s = source("orvo_vo_unplug", "s16le", 48000, 1);
    Feeder feed(s.fifo, frame_of<std::int16_t>({500}), 48000);
    std::thread unplug([&] {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline && takes_in(folder.path()).empty()) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(pulse->pactl({"unload-module", s.module}));
    });
    auto take = capture(folder.path(), "orvo_vo_unplug", Tick::from_seconds(30), stop, started);
    unplug.join();
    modules_.clear();
    ASSERT_FALSE(take);
    EXPECT_EQ(take.error().message, "Voice recording was interrupted. Check the microphone and try again.");
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_TRUE(takes_in(folder.path()).empty());
}

// A source that falls silent (its feeder stops) for five seconds ends the take as interrupted.
TEST_F(CaptureTest, FiveQuietSecondsAreAnInterruption) {
    auto s = source("orvo_vo_quiet", "s16le", 48000, 1);
    std::optional<Feeder> feed;
    feed.emplace(s.fifo, frame_of<std::int16_t>({900}), 48000);
    std::thread quiet([&] {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline && starts.empty()) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(200ms);
        feed.reset();
    });
    const auto before = Clock::now();
    auto take = capture(folder.path(), "orvo_vo_quiet", Tick::from_seconds(20), stop, started);
    quiet.join();
    ASSERT_FALSE(take);
    EXPECT_EQ(take.error().message, "Voice recording was interrupted. Check the microphone and try again.");
    EXPECT_GE(Clock::now() - before, 5s);
    EXPECT_TRUE(takes_in(folder.path()).empty());
}

TEST_F(CaptureTest, StopFlagEndsTheTakeWithWhatWasRecorded) {
    auto s = source("orvo_vo_stop", "s16le", 16000, 1);
    Feeder feed(s.fifo, frame_of<std::int16_t>({-700}), 16000);
    std::thread stopper([&] {
        std::this_thread::sleep_for(700ms);
        stop = true;
    });
    auto take = capture(folder.path(), "orvo_vo_stop", Tick::from_seconds(60), stop, started);
    stopper.join();
    ASSERT_TRUE(take) << take.error().text();
    const auto samples = wav_samples(take->file.path());
    EXPECT_GT(samples.size(), 0u);
    EXPECT_LT(samples.size(), 16000u * 30);
    EXPECT_EQ(take->duration, Tick::from_units(static_cast<std::int64_t>(samples.size()), 16000));
}

TEST_F(CaptureTest, RefusalsLeaveNoFile) {
    auto s = source("orvo_vo_refuse", "s16le", 48000, 1);
    Feeder feed(s.fifo, frame_of<std::int16_t>({1}), 48000);
    auto twin_a = pulse->pactl({"load-module", "module-null-sink", "sink_name=orvo_vo_twin_a",
                                "sink_properties=device.description=Twin"});
    auto twin_b = pulse->pactl({"load-module", "module-null-sink", "sink_name=orvo_vo_twin_b",
                                "sink_properties=device.description=Twin"});
    ASSERT_TRUE(twin_a && twin_b);
    for (const auto* out : {&*twin_a, &*twin_b}) modules_.push_back(out->substr(0, out->find_first_of("\r\n")));
    auto remap_a = pulse->pactl({"load-module", "module-remap-source", "source_name=orvo_vo_twin_mic_a",
                                 "master=orvo_vo_twin_a.monitor", "source_properties=device.description=Twin_Mic"});
    auto remap_b = pulse->pactl({"load-module", "module-remap-source", "source_name=orvo_vo_twin_mic_b",
                                 "master=orvo_vo_twin_b.monitor", "source_properties=device.description=Twin_Mic"});
    ASSERT_TRUE(remap_a && remap_b);
    for (const auto* out : {&*remap_a, &*remap_b}) modules_.push_back(out->substr(0, out->find_first_of("\r\n")));

    auto slow = source("orvo_vo_slow", "s16le", 4000, 1);
    auto wide = source("orvo_vo_wide", "s32le", 48000, 1);
    struct Case {
        const char* name;
        std::optional<std::string> microphone;
        Tick max;
        bool stop_first;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"stopped before the start", "orvo_vo_refuse", Tick::from_seconds(2), true, "Cancel"},
        {"unknown microphone", "orvo_vo_nothing_here", Tick::from_seconds(2), false, "The selected microphone was disconnected"},
        {"shared name", "orvo_vo_twin_mic_a", Tick::from_seconds(2), false, "Multiple microphones share the name Twin_Mic"},
        {"shorter than a sample", "orvo_vo_refuse", Tick{1}, false, "No audio received. Check the selected microphone."},
        {"rate below 8 kHz", "orvo_vo_slow", Tick::from_seconds(2), false, "Unsupported microphone format"},
        {"32-bit integer samples", "orvo_vo_wide", Tick::from_seconds(2), false, "Unsupported microphone sample format: i32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop = c.stop_first;
        auto take = capture(folder.path(), c.microphone, c.max, stop, started);
        ASSERT_FALSE(take);
        EXPECT_EQ(take.error().message, c.message);
        EXPECT_TRUE(takes_in(folder.path()).empty());
        EXPECT_TRUE(starts.empty());
    }
}

// The default source is taken without an identifier.
TEST_F(CaptureTest, DefaultSourceWithoutAnIdentifier) {
    auto s = source("orvo_vo_default", "s16le", 8000, 1);
    Feeder feed(s.fifo, frame_of<std::int16_t>({-1234}), 8000);
    ASSERT_TRUE(pulse->pactl({"set-default-source", "orvo_vo_default"}));
    auto take = capture(folder.path(), std::nullopt, Tick::from_seconds(0.25), stop, started);
    (void)pulse->pactl({"set-default-source", "orvo_test_mic"});
    ASSERT_TRUE(take) << take.error().text();
    const auto samples = wav_samples(take->file.path());
    ASSERT_EQ(samples.size(), 2000u);
    EXPECT_GT(std::count(samples.begin(), samples.end(), -1234), 1000);
}

}  // namespace
}  // namespace orvo::ui::voiceover::input
