// orvoplenk record with sound from a plain PulseAudio server, set up as many desktops still run
// it: one null sink "out" made the default, nothing else (no low-latency reader that keeps the
// sink rendering in small blocks, as the shared test server has), and paplay playing a 440 Hz
// tone into it from a second before each take. Such a sink renders up to two seconds ahead for
// paplay, so a monitor opened for a take is served only once that has been played, and the
// server's first timing answers for it are far apart. Ten 4 s takes in a row on a server
// started for them, the first of them its first client: every take opens with the tone in
// each of its tracks, has no hole in it and keeps 4.00 s from where "Recording." was shown:
// the root window turns white the moment the line arrives, and the movie's first white frame
// dates the line in the take's own time, printed beside the kept start.

#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "plain_pulse_server.hpp"
#include "tone_track.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace orvo::cli::testing;

ts::X11Server* server = nullptr;
const auto* const kX11 = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

constexpr double kFrame = 1.0 / 30;  // the standard quality's frame

struct Take {
    double kept_start = 0, kept_length = 0;
    struct Track {
        std::string asset;
        double at = 0, first_sound = 0, longest_hole = 0;
    };
    std::vector<Track> tracks;
};

// Runs the recorder (the further arguments) and, the moment its "Recording." line arrives,
// turns the root window white with xsetroot: the take's first white frame then shows where the
// line was shown in the take's own time, at most the reaction (printed as "reaction S") and
// one frame later. What the recorder wrote follows; the exit status is the recorder's.
constexpr const char* kMarkTheStartLine = R"py(
import subprocess, sys, time
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
shown = b""
for line in p.stdout:
    shown += line
    if b"Recording. Press Ctrl+C to finish." in line:
        seen = time.monotonic()
        subprocess.run(["xsetroot", "-solid", "white"], check=True)
        print("reaction %.4f" % (time.monotonic() - seen))
        break
shown += p.stdout.read()
sys.stdout.write(shown.decode())
sys.exit(p.wait())
)py";

// The time of the first frame of the movie that is mostly white, as ffmpeg decodes it; -1 without one.
double first_white_frame(const fs::path& movie) {
    const auto r = ts::run({"ffmpeg", "-v", "info", "-nostats", "-i", movie.string(), "-vf", "scale=1:1,format=gray,showinfo",
                            "-f", "null", "-"},
                           ts::Stderr::join);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto pts = line.find("pts_time:"), mean = line.find("mean:[");
        if (pts == std::string::npos || mean == std::string::npos) continue;
        if (std::stoi(line.substr(mean + 6)) > 128) return std::stod(line.substr(pts + 9));
    }
    return -1;
}

class RecordOnPlainPulseAudio : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordOnPlainPulseAudio, TenTakesInARowOpenWithTheToneAndKeepTheirFourSeconds) {
    const std::vector<std::string> sound = ts::words(GetParam());
    const bool microphone = sound.size() > 1;
    ts::TempDir dir;
    auto pulse = PlainPulseAudio::start(dir.path());
    ASSERT_TRUE(pulse.has_value()) << pulse.error();
    std::vector<std::string> env = pulse->env();
    env.push_back("DISPLAY=" + server->display());
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE("take " + std::to_string(n));
        ASSERT_TRUE(pulse->play_tone().has_value());
        std::this_thread::sleep_for(1s);
        const fs::path bundle = dir / ("take-" + std::to_string(n) + ".orvoplenk");
        ASSERT_TRUE(ts::run({"xsetroot", "-solid", "black"}, ts::Stderr::join, env).ok());
        std::vector<std::string> argv{"python3", "-c", kMarkTheStartLine, ORVOPLENK_PROGRAM, "record", "--out",
                                      bundle.string(), "--duration", "4"};
        argv.insert(argv.end(), sound.begin(), sound.end());
        const auto r = ts::run(argv, ts::Stderr::join, env);
        pulse->stop_tone();
        ASSERT_TRUE(r.ok()) << r.out;
        const auto reaction_at = r.out.find("reaction ");
        ASSERT_NE(reaction_at, std::string::npos) << r.out;
        const double reaction = std::stod(r.out.substr(reaction_at + 9));
        const double marked = first_white_frame(bundle / "screen.mp4");
        ASSERT_GE(marked, 0.0) << "no frame shows the mark";
        auto project = orvo::core::timeline::Project::load(bundle.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        const auto& m = project->manifest;
        Take take;
        take.kept_start = m.trim ? m.trim->start.to_seconds() : 0.0;
        const double kept_end = m.trim ? m.trim->end.to_seconds() : m.duration.to_seconds();
        take.kept_length = kept_end - take.kept_start;
        ASSERT_EQ(m.audio.size(), microphone ? 2u : 1u) << r.out;
        for (const orvo::core::AudioTrack& track : m.audio) {
            const ToneTrack t = tone_track(bundle / track.asset, track, 440.0);
            take.tracks.push_back({track.asset, track.at.to_seconds(), t.first_sound_s, t.longest_hole_s});
            EXPECT_GT(t.peak, 0.1f) << track.asset << ": no sound";
        }
        // "Recording." was shown at most one frame and the reaction before the first marked frame.
        const double line_at = marked - reaction;
        std::printf("take %2d: \"Recording.\" at %.4f s (first marked frame %.4f s, reaction %.4f s); kept %.4f s from %.4f s",
                    n, line_at, marked, reaction, take.kept_length, take.kept_start);
        for (const Take::Track& t : take.tracks)
            std::printf("; %s at %.4f s, first sound %+.4f s from the kept start, longest hole %.4f s", t.asset.c_str(),
                        t.at, t.first_sound - take.kept_start, t.longest_hole);
        std::printf("\n");
        std::fflush(stdout);
        // The kept start is the frame at or before "Recording.": the line comes within one frame
        // after it (the mark's own frame adds at most one more).
        EXPECT_GE(marked - take.kept_start, 0.0);
        EXPECT_LE(line_at - take.kept_start, 2 * kFrame);
        EXPECT_NEAR(take.kept_length, 4.0, kFrame);
        for (const Take::Track& t : take.tracks) {
            EXPECT_LE(t.first_sound - take.kept_start, 0.050) << t.asset << ": the take opens silent";
            EXPECT_LE(t.longest_hole, 0.001) << t.asset << ": a hole in the tone";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sound, RecordOnPlainPulseAudio,
                         ::testing::Values("--system-audio", "--system-audio --microphone"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "SystemAudio" : "SystemAudioAndMicrophone");
                         });

}  // namespace
