// Picture and sound of a recorded take keep in step: the whole screen flashes white at the
// moments the system sound beeps (orvo-flash-beep, with the private PulseAudio's steady tone
// on that sink muted), recorded by orvoplenk record --system-audio. In the take, and in the
// movie that orvoplenk render makes of it (both decoded by ffmpeg), every flash and its beep
// are within one frame of each other.

#include "orvo_core/timeline/project.hpp"
#include "plenk_audio/wav.hpp"
#include "record_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvo;
using namespace orvo::cli::testing;
using namespace std::chrono_literals;

// Mutes the sink input of the server's steady tone on the system sink while it lives.
class QuietSystemSink {
public:
    QuietSystemSink() {
        auto sinks = pulse->pactl({"list", "short", "sinks"});
        auto inputs = pulse->pactl({"list", "short", "sink-inputs"});
        if (!sinks || !inputs) return;
        std::string sink;
        std::istringstream sink_lines(*sinks);
        for (std::string line; std::getline(sink_lines, line);) {
            std::istringstream words(line);
            std::string index, name;
            if (words >> index >> name && name == "orvo_test_sink") sink = index;
        }
        std::istringstream input_lines(*inputs);
        for (std::string line; std::getline(input_lines, line);) {
            std::istringstream words(line);
            std::string index, on, client, driver;
            if (words >> index >> on >> client >> driver && on == sink && driver == "module-sine.c") input_ = index;
        }
        if (!input_.empty()) muted_ = pulse->pactl({"set-sink-input-mute", input_, "1"}).has_value();
    }
    ~QuietSystemSink() {
        if (muted_) (void)pulse->pactl({"set-sink-input-mute", input_, "0"});
    }
    bool muted() const { return muted_; }

private:
    std::string input_;
    bool muted_ = false;
};

// Times (seconds) at which the sound turns loud after at least 0.2 s of quiet.
std::vector<double> beeps(const std::vector<float>& samples, double rate, double start_s) {
    std::vector<double> out;
    std::ptrdiff_t last_loud = -1'000'000'000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 0.2f) continue;
        const auto n = static_cast<std::ptrdiff_t>(i);
        if (n - last_loud > static_cast<std::ptrdiff_t>(0.2 * rate)) out.push_back(start_s + static_cast<double>(i) / rate);
        last_loud = n;
    }
    return out;
}

// A frame of a movie at which the picture turns from dark to bright: its presentation time (seconds).
struct Flash {
    double at = 0;
};

// The flashes of a movie, as ffmpeg decodes it (every frame, none repeated or dropped), and
// the times of its first and last frames.
struct Flashes {
    std::vector<Flash> seen;
    double first_frame = 0, last_frame = 0;
};

Flashes flashes(const fs::path& movie) {
    const auto times = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "frame=best_effort_timestamp_time", "-of", "csv=p=0", movie.string()});
    const auto pixels = ts::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-map", "0:v:0", "-fps_mode", "passthrough",
                                 "-vf", "scale=4:4,format=gray", "-f", "rawvideo", "-"});
    EXPECT_TRUE(times.ok() && pixels.ok()) << movie;
    std::vector<double> pts;
    std::istringstream lines(times.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) pts.push_back(std::stod(line));
    EXPECT_EQ(pixels.out.size(), pts.size() * 16) << movie;
    Flashes out;
    if (!pts.empty()) {
        out.first_frame = pts.front();
        out.last_frame = pts.back();
    }
    bool bright = false;
    for (std::size_t f = 0; f < pts.size() && (f + 1) * 16 <= pixels.out.size(); ++f) {
        int sum = 0;
        for (int k = 0; k < 16; ++k) sum += static_cast<unsigned char>(pixels.out[f * 16 + k]);
        const bool now = sum / 16 > 128;
        if (now && !bright && f > 0) out.seen.push_back({pts[f]});
        bright = now;
    }
    return out;
}

// A take starts and ends at any moment of the scene's cycle, so a flash under way at its first
// frame is never seen turning bright, and a beep just before its last frame has no frame after
// it. Only the beeps well inside the movie are paired: from 50 ms after its first frame (and
// `from`) to a frame before its last; and only the flashes from the first such beep to three
// frames after the last (a flash shown late is still paired, so that the checks see it; the next
// flash is 737 ms away).
// The frame time is the recording's own grid (30 per second), not a movie's average rate: a
// screen movie holds a sample only where the screen changed.
void keep_inside(Flashes& f, std::vector<double>& heard, double from) {
    constexpr double kFrame = 1.0 / 30;
    const double begin = std::max(f.first_frame, from) + 0.050, end = f.last_frame - kFrame;
    std::erase_if(heard, [&](double t) { return t < begin || t > end; });
    if (heard.empty()) return;
    const double first = heard.front() - 0.002, last = heard.back() + 3 * kFrame;
    std::erase_if(f.seen, [&](const Flash& x) { return x.at < first || x.at > last; });
}

// How far the moments of the scene and of the recording may differ for reasons of the test
// rig: the scene draws each flash when its own sound stream says the beep is played, the
// recording dates the sound by its capture stream, both from PulseAudio's estimates over a
// null sink, which differ between runs by up to about 3 ms either way.
constexpr double kMeasureSlack = 0.004;

std::vector<double> times_of(const std::vector<Flash>& flashes) {
    std::vector<double> out;
    for (const Flash& f : flashes) out.push_back(f.at);
    return out;
}

double frame_rate(const fs::path& movie) {
    const auto r = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=avg_frame_rate",
                            "-of", "csv=p=0", movie.string()});
    int num = 0, den = 1;
    if (std::sscanf(r.out.c_str(), "%d/%d", &num, &den) != 2 || den == 0) return 0;
    return static_cast<double>(num) / den;
}

// Picture minus sound of each flash, printed; as many beeps as flashes, and enough of both.
std::vector<double> offsets(const std::vector<double>& seen, const std::vector<double>& heard, const char* where) {
    EXPECT_GE(seen.size(), 6u) << where;
    EXPECT_EQ(seen.size(), heard.size()) << where;
    std::vector<double> out;
    for (std::size_t i = 0; i < seen.size() && i < heard.size(); ++i) {
        out.push_back(seen[i] - heard[i]);
        std::printf("%s: flash %zu at %.4f s, beep at %.4f s, picture %+.1f ms\n", where, i, seen[i], heard[i],
                    out.back() * 1000);
    }
    return out;
}

TEST(RecordSync, EveryFlashAndItsBeepAreWithinOneFrameInTheTakeAndItsRender) {
    const QuietSystemSink quiet;
    ASSERT_TRUE(quiet.muted()) << "no steady tone found on the system sink";
    platform::SpawnRequest request;
    request.program = ORVO_FLASH_BEEP;
    request.args = {"--window", "0,0,1920,1080", "--every", "737", "--length", "120"};
    auto scene = ts::LineChild::start(request);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    ASSERT_EQ(scene->next_line(10s), std::optional<std::string>("ready"));

    ts::TempDir dir;
    const Driven d = drive(dir, "--duration 8 --system-audio", {});
    ASSERT_EQ(d.status, 0) << d.err;
    const fs::path bundle = dir / "take.orvoplenk";
    auto project = core::timeline::Project::load(bundle.c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    ASSERT_EQ(project->manifest.audio.size(), 1u);
    const core::AudioTrack& track = project->manifest.audio.front();
    auto wav = plenk::audio::read_wav((bundle / track.asset).string());
    ASSERT_TRUE(wav.has_value());
    // The take's own time: the screen movie's, in which the track starts at `at` with `offset` of its file skipped.
    // A frame shows the screen as it was when it was taken, so a flash is seen in the first frame
    // taken after it: after its beep by no more than a frame (the take's frames are on a grid of
    // 1/30 s). The flashes come every 737 ms, 22.11 frames, so the nine or more paired in 8 s fall
    // at moments spread over a whole frame, and the earliest shows what the picture lags beyond that.
    const fs::path screen = bundle / project->manifest.screen;
    const double fps = frame_rate(screen);
    ASSERT_GT(fps, 0);
    const double kept_start = project->manifest.trim ? project->manifest.trim->start.to_seconds() : 0.0;
    Flashes take_movie = flashes(screen);
    std::vector<double> take_beeps =
        beeps(wav->channels[0], wav->sample_rate, track.at.to_seconds() - track.offset.to_seconds());
    keep_inside(take_movie, take_beeps, kept_start);
    const std::vector<Flash>& take_seen = take_movie.seen;
    const std::vector<double> take_flashes = times_of(take_seen);
    const std::vector<double> take = offsets(take_flashes, take_beeps, "take");
    for (std::size_t i = 0; i < take.size(); ++i) {
        EXPECT_GE(take[i], -kMeasureSlack) << "flash " << i << " seen before its beep";
        EXPECT_LE(take[i], 1.0 / 30 + kMeasureSlack) << "flash " << i << " seen more than a frame after its beep";
    }
    ASSERT_FALSE(take.empty());
    EXPECT_LE(*std::min_element(take.begin(), take.end()), 0.010) << "the picture lags the sound";

    // The render starts at the take's kept start, which lies on the take's frame grid; its sound
    // is the take's to the sample, and its frames, taken from the take's at its own frame times,
    // fall on the take's frames: each flash shows at the same moment as in the take, so it too
    // is at most one frame after its beep.
    const fs::path rendered = dir / "rendered.mp4";
    auto render = ts::run({ORVOPLENK_PROGRAM, "render", bundle.string(), "--out", rendered.string(), "--long-edge", "320"},
                          ts::Stderr::join);
    ASSERT_TRUE(render.ok()) << render.out;
    const auto sound = ts::run({"ffmpeg", "-v", "error", "-i", rendered.string(), "-map", "0:a:0", "-ac", "1", "-ar",
                                "48000", "-f", "s16le", "-"});
    ASSERT_TRUE(sound.ok());
    std::vector<float> samples(sound.out.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, sound.out.data() + 2 * i, 2);
        samples[i] = static_cast<float>(v) / 32768.0f;
    }
    const double render_fps = frame_rate(rendered);
    ASSERT_GT(render_fps, 0);
    Flashes render_movie = flashes(rendered);
    std::vector<double> render_beeps = beeps(samples, 48000, 0.0);
    // The same beeps as in the take: those from the first paired one on, to the last.
    std::erase_if(render_beeps, [&](double t) {
        return take_beeps.empty() || t < take_beeps.front() - kept_start - 0.010 || t > take_beeps.back() - kept_start + 0.010;
    });
    keep_inside(render_movie, render_beeps, 0.0);
    const std::vector<double> render_flashes = times_of(render_movie.seen);
    ASSERT_EQ(render_beeps.size(), take_beeps.size());
    ASSERT_EQ(render_flashes.size(), take_flashes.size());
    for (std::size_t i = 0; i < take_beeps.size(); ++i) {
        EXPECT_NEAR(render_beeps[i], take_beeps[i] - kept_start, 0.001) << "beep " << i;
        EXPECT_NEAR(render_flashes[i], take_flashes[i] - kept_start, 0.0015) << "flash " << i << " moved by the render";
    }
    const std::vector<double> rendered_offsets = offsets(render_flashes, render_beeps, "render");
    for (std::size_t i = 0; i < rendered_offsets.size(); ++i) {
        EXPECT_GE(rendered_offsets[i], -kMeasureSlack) << "flash " << i << " seen before its beep";
        EXPECT_LE(rendered_offsets[i], 1.0 / render_fps + kMeasureSlack) << "flash " << i << " seen more than a frame after its beep";
    }
}

}  // namespace
