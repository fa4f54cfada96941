// Waveforms of files made by sox against the peaks python3's wave module
// computes, the files the reader refuses, and the cache's loading order.

#include "orvo_ui/waveform/waveform.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_core/wav_stream.hpp"

#include "timeline_fixture.hpp"
#include "wav_bytes.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace orvo::ui::waveform {
namespace {

using orvo::test_support::TempDir;
namespace fs = std::filesystem;

// Peaks as the file's own frames give them: the bucket size and every peak, one per line.
constexpr const char* kPythonPeaks = R"(
import sys, wave, array, math
w = wave.open(sys.argv[1], 'rb')
ch, rate, n = w.getnchannels(), w.getframerate(), w.getnframes()
data = array.array('h', w.readframes(n))
if sys.byteorder == 'big': data.byteswap()
fpp = max(rate // 400, -(-n // 32768))
print(fpp)
step = fpp * ch
for i in range(0, len(data), step):
    print(max(abs(v) for v in data[i:i + step]))
)";

std::expected<Waveform, std::string> read_file(const fs::path& path) {
    core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid()) << path;
    core::FdInput input(std::move(fd));
    core::BufferedReader reader(input);
    return Waveform::read(reader);
}

void sox(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"sox", "-V1"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = orvo::test_support::run(argv, orvo::test_support::Stderr::join);
    ASSERT_EQ(r.status, 0) << orvo::test_support::command_line(argv) << "\n" << r.out;
}

struct FileCase {
    const char* name;
    int rate;
    int channels;
    const char* seconds;
    std::uint32_t frames_per_peak;
    std::size_t peaks;
};

TEST(WaveformRead, PeaksOfSoxFilesMatchPythonsWaveModule) {
    const std::vector<FileCase> cases = {
        {"48 kHz stereo 10 s", 48000, 2, "10", 120, 4000},
        {"44.1 kHz mono 1 s", 44100, 1, "1", 110, 401},
        {"48 kHz mono 100 s", 48000, 1, "100", 147, 32654},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".wav");
        // A tone that swells, and a right channel of its own, so that every bucket differs.
        sox({"-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-b", "16", path.string(), "synth",
             c.seconds, "sine", "440", "sine", "97", "tremolo", "3", "80"});
        const auto w = read_file(path);
        ASSERT_TRUE(w.has_value()) << w.error();
        EXPECT_EQ(w->sample_rate, std::uint32_t(c.rate));
        EXPECT_EQ(w->frames_per_peak, c.frames_per_peak);
        ASSERT_EQ(w->peaks.size(), c.peaks);
        const auto py = orvo::test_support::run({"/usr/bin/python3", "-c", kPythonPeaks, path.string()});
        ASSERT_EQ(py.status, 0);
        std::istringstream lines(py.out);
        std::uint32_t fpp = 0;
        lines >> fpp;
        EXPECT_EQ(fpp, c.frames_per_peak);
        std::vector<std::uint16_t> expected;
        for (unsigned v; lines >> v;) expected.push_back(static_cast<std::uint16_t>(v));
        EXPECT_EQ(w->peaks, expected);
    }
}

TEST(WaveformRead, SilentLeftChannelAndMostNegativeSample) {
    // Frames: left silent, right a ramp down to -32,768 in the third bucket of
    // 20 frames (8 kHz: the bucket is 8000 / 400 frames).
    std::vector<std::int16_t> samples;
    for (int f = 0; f < 50; ++f) {
        samples.push_back(0);
        samples.push_back(static_cast<std::int16_t>(f == 45 ? -32768 : f * 10));
    }
    TempDir dir;
    const auto bytes = core::testing::pcm16_wav(samples, 8000, 2);
    orvo::test_support::write_file(dir / "s.wav", bytes);
    const auto w = read_file(dir / "s.wav");
    ASSERT_TRUE(w.has_value()) << w.error();
    EXPECT_EQ(w->frames_per_peak, 20u);
    EXPECT_EQ(w->peaks, (std::vector<std::uint16_t>{190, 390, 32768}));
}

TEST(WaveformRead, RefusesWhatIsNotMonoOrStereoPcm16) {
    struct Case {
        const char* name;
        std::vector<std::string> format;
    };
    const std::vector<Case> cases = {
        {"24-bit", {"-r", "48000", "-c", "1", "-b", "24"}},
        {"float", {"-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32"}},
        {"3 channels", {"-r", "48000", "-c", "3", "-b", "16"}},
        {"6000 Hz", {"-r", "6000", "-c", "1", "-b", "16"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".wav");
        std::vector<std::string> args{"-n"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        args.insert(args.end(), {path.string(), "synth", "0.5", "sine", "440"});
        sox(args);
        const auto w = read_file(path);
        ASSERT_FALSE(w.has_value());
        EXPECT_EQ(w.error(), kNotMonoOrStereo);
    }
    // An empty data chunk holds no whole frame.
    orvo::test_support::write_file(dir / "empty.wav", core::testing::pcm16_wav({}, 48000, 1));
    const auto empty = read_file(dir / "empty.wav");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), kNotMonoOrStereo);
    // A file shorter than its header says fails with the reader's error.
    auto cut = core::testing::pcm16_wav(std::vector<std::int16_t>(400, 1000), 8000, 1);
    cut.resize(cut.size() - 101);
    orvo::test_support::write_file(dir / "cut.wav", cut);
    const auto truncated = read_file(dir / "cut.wav");
    ASSERT_FALSE(truncated.has_value());
    EXPECT_EQ(truncated.error(), core::wav_error_text(core::WavError::Truncated));
}

// A bundle folder with a project of these audio files, loaded.
struct CacheBundle {
    TempDir dir;
    core::timeline::Project project(const std::vector<std::string>& assets) const {
        core::Manifest m = core::testing::plain_manifest(10);
        for (const auto& a : assets) m.audio.push_back(core::testing::audio_track(a, 1));
        dir.write("telemetry.jsonl", "");
        dir.write("screen.mp4", "");
        dir.write("project.json", m.to_json(core::json::Layout::Pretty).value());
        auto p = core::timeline::Project::load(dir.path().c_str());
        if (!p) {
            ADD_FAILURE() << core::app_error(p.error()).text();
            std::abort();
        }
        return std::move(*p);
    }
};

// Runs updates until nothing is pending (or a generous bound passes).
void settle(Cache& cache, const core::timeline::Project& project, const Repaint& repaint) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        cache.update(project, repaint);
        if (!cache.pending) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "a load never finished";
}

TEST(WaveformCache, LoadsOneFileAtATimeAndForgetsRemovedPaths) {
    CacheBundle b;
    sox({"-n", "-r", "48000", "-c", "2", "-b", "16", b.dir.file("a.wav"), "synth", "1", "sine", "440"});
    sox({"-n", "-r", "48000", "-c", "1", "-b", "24", b.dir.file("deep.wav"), "synth", "1", "sine", "440"});
    sox({"-n", "-r", "8000", "-c", "1", "-b", "16", b.dir.file("b.wav"), "synth", "1", "sine", "440"});
    sox({"-n", "-r", "8000", "-c", "1", "-b", "16", b.dir.file("missing.wav"), "synth", "1", "sine", "440"});
    const auto three = b.project({"a.wav", "deep.wav", "missing.wav", "b.wav"});
    const auto fewer = b.project({"a.wav", "deep.wav", "missing.wav"});
    const auto none = b.project({});
    // The loader opens the file only when its turn comes: this one is gone by then.
    fs::remove(b.dir / "missing.wav");
    std::atomic<int> repaints{0};
    const Repaint repaint = [&] { ++repaints; };
    Cache cache;
    // A load held open by the test: while it is pending, nothing is dropped and nothing else starts.
    auto [held, receiving] = channel<std::optional<Waveform>>();
    cache.pending.emplace("a.wav", std::move(receiving));
    cache.waveforms.emplace("stale.wav", std::nullopt);
    cache.update(three, repaint);
    ASSERT_TRUE(cache.pending.has_value());
    EXPECT_EQ(cache.pending->first, "a.wav");
    EXPECT_TRUE(cache.waveforms.contains("stale.wav"));
    // Its result is collected, the stale entry dropped and the next path started, in one update.
    ASSERT_TRUE(held.send(Waveform{{7}, 48000, 120}));
    cache.update(three, repaint);
    EXPECT_FALSE(cache.waveforms.contains("stale.wav"));
    ASSERT_NE(cache.find("a.wav"), nullptr);
    EXPECT_EQ(cache.find("a.wav")->peaks, std::vector<std::uint16_t>{7});
    ASSERT_TRUE(cache.pending.has_value());
    EXPECT_EQ(cache.pending->first, "deep.wav");
    settle(cache, three, repaint);
    EXPECT_EQ(cache.waveforms.size(), 4u);
    // Collected entries are not loaded again.
    EXPECT_EQ(cache.find("a.wav")->peaks, std::vector<std::uint16_t>{7});
    ASSERT_NE(cache.find("b.wav"), nullptr);
    EXPECT_EQ(cache.find("b.wav")->frames_per_peak, 20u);
    // A refused file and a missing one end as entries holding none.
    ASSERT_TRUE(cache.waveforms.contains("deep.wav"));
    EXPECT_FALSE(cache.waveforms.at("deep.wav").has_value());
    ASSERT_TRUE(cache.waveforms.contains("missing.wav"));
    EXPECT_FALSE(cache.waveforms.at("missing.wav").has_value());
    EXPECT_GE(repaints.load(), 3);

    // A project without b.wav drops its entry and starts nothing.
    cache.update(fewer, repaint);
    EXPECT_FALSE(cache.pending.has_value());
    EXPECT_FALSE(cache.waveforms.contains("b.wav"));
    EXPECT_EQ(cache.waveforms.size(), 3u);
    // No audio at all drops everything.
    cache.update(none, repaint);
    EXPECT_TRUE(cache.waveforms.empty());
}

}  // namespace
}  // namespace orvo::ui::waveform
