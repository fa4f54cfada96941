// orvoplenk record with sound from a plain PulseAudio server, set up as many desktops still run
// it: one null sink "out" made the default, nothing else (no low-latency reader that keeps the
// sink rendering in small blocks, as the shared test server has), and paplay playing a 440 Hz
// tone into it from a second before each take. Such a sink renders up to two seconds ahead for
// paplay, so a monitor opened for a take is served only once that has been played, and the
// server's first timing answers for it are far apart. Ten 4 s takes in a row on a server
// started for them, the first of them its first client: every take opens with the tone in
// each of its tracks, has no hole in it and keeps 4.00 s from where "Recording." was shown.
// A small scene window redraws its frame number many times a frame of the take, each drawing
// dated by the scene; the number in the movie's picture at the kept start then dates that
// picture on the same clock as the moment the line was read from the recorder, printed side
// by side.

#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/counter_file.hpp"
#include "orvo_test_support/movie_cells.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "plain_pulse_server.hpp"
#include "tone_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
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
constexpr unsigned kSceneRate = 1000;  // the scene's drawings a second: a millisecond apart, as Xvfb keeps up

struct Take {
    double kept_start = 0, kept_length = 0;
    struct Track {
        std::string asset;
        double at = 0, first_sound = 0, longest_hole = 0, longest_hole_before = 0;
    };
    std::vector<Track> tracks;
};

// Runs the recorder (the further arguments) and, the moment its "Recording." line arrives on
// the recorder's error output (a pipe read line by line as it comes), prints "line_read NS"
// with that moment in CLOCK_MONOTONIC nanoseconds, the scene's clock. What the recorder wrote
// follows; the exit status is the recorder's.
constexpr const char* kDateTheStartLine = R"py(
import subprocess, sys, time
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
shown = b""
for line in p.stdout:
    if b"Recording. Press Ctrl+C to finish." in line:
        seen = time.monotonic_ns()
        shown += line
        print("line_read %d" % seen)
        break
    shown += line
shown += p.stdout.read()
sys.stdout.write(shown.decode())
sys.exit(p.wait())
)py";

// The scene's drawings of its one window, gathered as it reports them for as long as it lives
// (a report left unread would stop the scene once its pipe is full).
class SceneDraws {
public:
    struct Draw {
        std::int64_t begun_ns = 0, done_ns = 0;  // drawing begun; its round trip back
    };

    explicit SceneDraws(ts::Scene& scene) : reader_([this, &scene] {
        while (!stop_.load()) {
            const auto line = scene.next_line(100ms);
            if (!line) continue;
            std::istringstream in(*line);
            std::string word;
            std::uint32_t id = 0;
            std::uint64_t frame = 0;
            std::int64_t logged = 0;
            Draw d;
            if (in >> word >> id >> frame >> logged >> d.begun_ns >> d.done_ns && word == "draw") {
                std::lock_guard lock(mutex_);
                draws_[frame] = d;
            }
        }
    }) {}
    ~SceneDraws() {
        stop_.store(true);
        reader_.join();
    }

    std::optional<Draw> at(std::uint64_t frame) const {
        std::lock_guard lock(mutex_);
        const auto it = draws_.find(frame);
        return it == draws_.end() ? std::nullopt : std::optional<Draw>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Draw> draws_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The movie's picture at `at`: the last frame presented at or before it, with the scene's frame
// number in its cells.
std::optional<ts::CellFrame> picture_at(const fs::path& movie, double at) {
    const auto frames = ts::movie_cell_frames(movie);
    EXPECT_TRUE(frames.has_value()) << frames.error();
    if (!frames) return std::nullopt;
    std::optional<ts::CellFrame> shown;
    for (const ts::CellFrame& f : *frames)
        if (f.pts_s <= at + 1e-6) shown = f;
    return shown;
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
    ts::SceneWindow counter;
    counter.geometry = "0,0,512,32";  // the 32 cells the movie is read back by, and no more
    counter.kind = "override";
    counter.animate = true;
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {counter}, kSceneRate);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    const SceneDraws draws(*scene);
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE("take " + std::to_string(n));
        ASSERT_TRUE(pulse->play_tone().has_value());
        std::this_thread::sleep_for(1s);
        const fs::path bundle = dir / ("take-" + std::to_string(n) + ".orvoplenk");
        std::vector<std::string> argv{"python3", "-c", kDateTheStartLine, ORVOPLENK_PROGRAM, "record", "--out",
                                      bundle.string(), "--duration", "4"};
        argv.insert(argv.end(), sound.begin(), sound.end());
        const fs::path counts_file = dir / ("take-" + std::to_string(n) + ".counts");
        std::vector<std::string> take_env = env;
        take_env.push_back("ORVO_STREAM_COUNTS=" + counts_file.string());
        const auto r = ts::run(argv, ts::Stderr::join, take_env);
        pulse->stop_tone();
        ASSERT_TRUE(r.ok()) << r.out;
        const auto read_at = r.out.find("line_read ");
        ASSERT_NE(read_at, std::string::npos) << r.out;
        const std::int64_t line_ns = std::stoll(r.out.substr(read_at + 10));
        auto project = orvo::core::timeline::Project::load(bundle.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        const auto& m = project->manifest;
        Take take;
        take.kept_start = m.trim ? m.trim->start.to_seconds() : 0.0;
        const double kept_end = m.trim ? m.trim->end.to_seconds() : m.duration.to_seconds();
        take.kept_length = kept_end - take.kept_start;
        ASSERT_EQ(m.audio.size(), microphone ? 2u : 1u) << r.out;
        for (const orvo::core::AudioTrack& track : m.audio) {
            const ToneTrack t = tone_track(bundle / track.asset, track, 440.0, take.kept_start);
            take.tracks.push_back(
                {track.asset, track.at.to_seconds(), t.first_sound_s, t.longest_hole_s, t.longest_hole_before_s});
            EXPECT_GT(t.peak, 0.1f) << track.asset << ": no sound";
        }
        // The picture at the kept start and when the scene drew it: it was taken after the
        // drawing began and before the next one was done. The kept start on the scene's clock is
        // that span moved on by the kept start's distance from the picture's frame in the movie;
        // the line's distance from it is known to within the span, printed as its middle.
        const auto picture = picture_at(bundle / "screen.mp4", take.kept_start);
        ASSERT_TRUE(picture.has_value()) << "no picture at the kept start";
        const auto drawn = draws.at(picture->number), next = draws.at(picture->number + 1);
        ASSERT_TRUE(drawn && next) << "the picture at the kept start shows " << picture->number
                                   << ", which the scene did not draw during the take";
        const double held = take.kept_start - picture->pts_s;  // the picture shown since its frame
        const double line_after_earliest = static_cast<double>(line_ns - drawn->begun_ns) * 1e-9 - held;
        const double line_after_latest = static_cast<double>(line_ns - next->done_ns) * 1e-9 - held;
        const double line_after_start = (line_after_earliest + line_after_latest) / 2;
        // A grab the recorder took late shows a later picture than its frame's time, which moves
        // the scene's clock ahead of the movie's by up to that lateness: the recorder reports its latest.
        const auto counts = ts::read_counter_file(counts_file);
        ASSERT_TRUE(counts.contains("slowest_late_ns")) << r.out;
        const double grab_late = static_cast<double>(counts.at("slowest_late_ns")) * 1e-9;
        std::printf("take %2d: kept %.4f s from %.4f s (its picture: scene frame %llu, shown since %.4f s); "
                    "\"Recording.\" read at %.4f s, %+.4f s (+-%.4f s, grabs up to %.4f s late) from the kept start",
                    n, take.kept_length, take.kept_start, static_cast<unsigned long long>(picture->number),
                    picture->pts_s, take.kept_start + line_after_start, line_after_start,
                    (line_after_earliest - line_after_latest) / 2, grab_late);
        for (const Take::Track& t : take.tracks)
            std::printf("; %s at %.4f s, first sound %+.4f s from the kept start, longest hole %.4f s in the kept take "
                        "(%.4f s before it)",
                        t.asset.c_str(), t.at, t.first_sound - take.kept_start, t.longest_hole, t.longest_hole_before);
        std::printf("\n");
        std::fflush(stdout);
        // The kept start is the frame at or before "Recording.", and the line comes within one
        // frame of it. Where a microphone's sound begins after that frame, the microphone bounds
        // the take: the kept start is then the first frame after its sound begins, which can
        // fall after the line, though within a frame of it.
        const bool microphone_later = std::any_of(m.audio.begin(), m.audio.end(), [&](const orvo::core::AudioTrack& a) {
            return a.is_microphone() && a.at.to_seconds() > take.kept_start - kFrame + 1e-6;
        });
        // The line comes anywhere in the frame after the kept start, so each bound is checked
        // against the moment the measurement allows (it is known to a millisecond or two).
        if (microphone_later) {
            EXPECT_GE(line_after_earliest, -kFrame - grab_late) << "the kept start is more than a frame after \"Recording.\"";
        } else {
            EXPECT_GE(line_after_earliest, -grab_late) << "the kept start is after \"Recording.\"";
        }
        EXPECT_LE(line_after_latest, kFrame) << "\"Recording.\" is more than a frame after the kept start";
        EXPECT_NEAR(take.kept_length, 4.0, kFrame);
        for (const Take::Track& t : take.tracks) {
            EXPECT_LE(t.first_sound - take.kept_start, 0.050) << t.asset << ": the take opens silent";
            EXPECT_LE(t.longest_hole, 0.001) << t.asset << ": a hole in the tone of the kept take";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sound, RecordOnPlainPulseAudio,
                         ::testing::Values("--system-audio", "--system-audio --microphone"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "SystemAudio" : "SystemAudioAndMicrophone");
                         });

}  // namespace
