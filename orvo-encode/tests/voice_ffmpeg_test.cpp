// Voice clean-up with Debian's own ffmpeg on noisy speech: espeak-ng says two
// phrases with a pause between them, sox mixes in white noise. sox and soxi
// judge the result.

#include "orvo_encode/voice.hpp"

#include "orvo_test_support/run.hpp"
#include "voice_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <regex>

namespace orvo::encode::voice {
namespace {

using test_support::read_file;
using test_support::run;
using test_support::Stderr;
using test_support::TempDir;
using testing::chunk_sizes;
using testing::VoiceBundle;

constexpr double kLead = 0.5;   // silence before the first phrase and after the second
constexpr double kPause = 1.2;  // silence between the phrases
constexpr double kNoise = 0.005;

std::string first_line(const std::vector<std::string>& argv) {
    const auto r = run(argv, Stderr::discard);
    return r.ok() ? r.out.substr(0, r.out.find('\n')) : "";
}

struct Speech {
    double pause_start = 0;  // seconds, a stretch inside the pause
    double pause_length = 0;
};

// Writes `out`: the two phrases with silence around and between them at the
// given rate and channel count, mixed with white noise.
std::optional<Speech> make_noisy_speech(const TempDir& work, std::uint32_t rate, int channels,
                                        const std::filesystem::path& out) {
    const std::string a = work.file("a.wav"), b = work.file("b.wav");
    const std::string lead = work.file("lead.wav"), gap = work.file("gap.wav");
    const std::string speech = work.file("speech.wav"), noise = work.file("noise.wav");
    const std::string r = std::to_string(rate), c = std::to_string(channels);
    const std::vector<std::vector<std::string>> steps = {
        {"espeak-ng", "-w", a, "Open the settings."},
        {"espeak-ng", "-w", b, "Choose audio input now."},
        {"sox", "-n", "-r", "22050", "-c", "1", lead, "trim", "0", std::to_string(kLead)},
        {"sox", "-n", "-r", "22050", "-c", "1", gap, "trim", "0", std::to_string(kPause)},
        {"sox", lead, a, gap, b, lead, "-r", r, "-c", c, "-b", "16", speech},
    };
    for (const auto& step : steps) {
        if (!run(step).ok()) {
            ADD_FAILURE() << test_support::command_line(step);
            return std::nullopt;
        }
    }
    const std::string length = first_line({"soxi", "-D", speech});
    const std::string first = first_line({"soxi", "-D", a});
    const std::vector<std::vector<std::string>> mix = {
        {"sox", "-n", "-r", r, "-c", c, "-b", "16", noise, "synth", length, "whitenoise", "vol",
         std::to_string(kNoise)},
        {"sox", "-m", "-v", "0.8", speech, "-v", "1", noise, "-b", "16", out.string()},
    };
    for (const auto& step : mix) {
        if (!run(step).ok()) {
            ADD_FAILURE() << test_support::command_line(step);
            return std::nullopt;
        }
    }
    // Inside the pause, clear of the phrases on either side.
    return Speech{kLead + std::stod(first) + 0.2, kPause - 0.4};
}

// sox's RMS amplitude of a stretch of the file.
double rms(const std::filesystem::path& file, double start, double length) {
    const auto r = run({"sox", file.string(), "-n", "trim", std::to_string(start), std::to_string(length), "stat"},
                       Stderr::capture);
    std::smatch m;
    if (!r.ok() || !std::regex_search(r.err, m, std::regex(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))"))) {
        ADD_FAILURE() << "sox stat on " << file << ": " << r.err;
        return -1;
    }
    return std::stod(m[1]);
}

struct Burst {
    int start_ms = 0, end_ms = 0;
};

// Loud stretches found in 10 ms windows of the file decoded to mono by sox:
// windows above a tenth of the loudest one, joined across gaps shorter than
// 300 ms, stretches shorter than 50 ms dropped.
std::vector<Burst> bursts(const std::filesystem::path& file, std::uint32_t rate) {
    const auto r =
        run({"sox", file.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-"}, Stderr::discard);
    if (!r.ok()) {
        ADD_FAILURE() << "sox could not decode " << file;
        return {};
    }
    const auto bytes = r.bytes();
    const std::size_t window = rate / 100;
    std::vector<double> level;
    for (std::size_t at = 0; (at + window) * 2 <= bytes.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i) {
            const auto s = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            sum += double(s) * double(s);
        }
        level.push_back(std::sqrt(sum / double(window)));
    }
    double loudest = 0;
    for (double l : level) loudest = std::max(loudest, l);
    std::vector<Burst> found;
    for (std::size_t i = 0; i < level.size();) {
        if (level[i] <= loudest / 10) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < level.size() && level[j] > loudest / 10) ++j;
        const Burst b{int(i) * 10, int(j) * 10};
        if (!found.empty() && b.start_ms - found.back().end_ms < 300) {
            found.back().end_ms = b.end_ms;
        } else {
            found.push_back(b);
        }
        i = j;
    }
    std::erase_if(found, [](const Burst& b) { return b.end_ms - b.start_ms < 50; });
    return found;
}

TEST_F(VoiceBundle, DebianFfmpegCleansNoisySpeechKeepingRateChannelsAndLength) {
    for (const char* tool : {"ffmpeg", "sox", "soxi", "espeak-ng", "sha256sum"}) {
        ASSERT_TRUE(test_support::have_program(tool)) << tool << " is not installed";
    }
    const auto ffmpeg = find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "no ffmpeg found";
    RecordProperty("ffmpeg", first_line({ffmpeg->string(), "-version"}));

    struct Source {
        std::uint32_t rate;
        int channels;
    };
    const Source sources[] = {{44100, 1}, {48000, 2}, {8000, 1}};
    for (const auto& s : sources) {
        TempDir work;
        const auto track_path = dir / "voice.wav";
        const auto speech = make_noisy_speech(work, s.rate, s.channels, track_path);
        ASSERT_TRUE(speech);
        const std::string frames = first_line({"soxi", "-s", track_path.string()});
        manifest.audio.clear();
        add_track("voice.wav", std::stoull(frames), s.rate).name = "Microphone";
        auto project = load();
        ASSERT_TRUE(project) << project.error().to_string();
        const std::string hash = first_line({"sha256sum", track_path.string()});
        const double source_pause = rms(track_path, speech->pause_start, speech->pause_length);
        const auto source_bursts = bursts(track_path, s.rate);
        ASSERT_GE(source_bursts.size(), 2u);

        for (bool level : {false, true}) {
            const std::string what = std::to_string(s.rate) + " Hz, " + std::to_string(s.channels) + " ch, " +
                                     (level ? "levelling" : "plain");
            auto result = enhance(*project, dir.path(), 0, level);
            ASSERT_TRUE(result) << what << ": " << result.error().chain();
            const std::string out = result->file.path().string();

            EXPECT_EQ(first_line({"soxi", "-r", out}), std::to_string(s.rate)) << what;
            EXPECT_EQ(first_line({"soxi", "-c", out}), std::to_string(s.channels)) << what;
            EXPECT_EQ(first_line({"soxi", "-s", out}), frames) << what;
            const auto bytes = read_file(out);
            const auto sizes = chunk_sizes(bytes);
            ASSERT_GT(sizes.data_offset, 0u) << what;
            EXPECT_EQ(sizes.riff, bytes.size() - 8) << what;
            EXPECT_EQ(sizes.data, bytes.size() - sizes.data_offset) << what;

            const double pause = rms(out, speech->pause_start, speech->pause_length);
            EXPECT_LT(pause, source_pause / 2) << what << ": pause RMS " << pause << " against " << source_pause;

            if (!level) {
                const auto out_bursts = bursts(out, s.rate);
                ASSERT_EQ(out_bursts.size(), source_bursts.size()) << what;
                for (std::size_t i = 0; i < out_bursts.size(); ++i) {
                    EXPECT_NEAR(out_bursts[i].start_ms, source_bursts[i].start_ms, 20) << what << " burst " << i;
                    EXPECT_NEAR(out_bursts[i].end_ms, source_bursts[i].end_ms, 20) << what << " burst " << i;
                }
            }
            EXPECT_EQ(first_line({"sha256sum", track_path.string()}), hash) << what;
        }
        EXPECT_TRUE(voice_files().empty());
    }
}

}  // namespace
}  // namespace orvo::encode::voice
