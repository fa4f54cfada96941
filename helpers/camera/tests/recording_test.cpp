// Recording the simulated camera: the movie ffprobe and ffmpeg read back, its first
// picture's barcodes against the printed first-frame time, and the start, deadline and
// stop rules.

#include "helper_process.hpp"

#include "orvo_encode/video_reader.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <cmath>
#include <thread>

namespace {

using namespace orvo::camera_helper::testing;
using orvo::test_support::TempDir;

const std::string kSimulated = "ORVO_SIMULATED_DEVICES=1";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string cmd(const char* word, std::int64_t a) { return std::string(word) + " " + std::to_string(a) + "\n"; }

// A recording started once "ready" has come: the helper, the movie path.
struct Recording {
    TempDir dir;
    HelperProcess helper{{dir.file("webcam.mp4")}, {kSimulated}};
    std::string movie() const { return dir.file("webcam.mp4"); }

    void await_ready() { ASSERT_EQ(helper.line(), "ready"); }
    // The first-frame time of a successful end; the rest of the output must be empty.
    std::int64_t first_frame() {
        const auto r = helper.finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n' && r.out.find('\n') == r.out.size() - 1) << r.out;
        return r.out.empty() ? 0 : std::stoll(r.out);
    }
};

TEST(CameraRecording, SimulatedCameraMovieBetweenStartAndStop) {
    Recording rec;
    rec.await_ready();
    const std::int64_t start = now_ns();
    rec.helper.write(cmd("start", start));
    sleep_ms(2500);
    const std::int64_t stop = now_ns();
    rec.helper.write(cmd("stop", stop));
    const std::int64_t first = rec.first_frame();

    const MovieFacts m = probe(rec.movie());
    EXPECT_EQ(m.codec, "h264");
    EXPECT_EQ(m.has_b_frames, 0);
    EXPECT_EQ(m.width, 640);
    EXPECT_EQ(m.height, 480);
    EXPECT_NEAR(m.bit_rate, 2'000'000, 400'000);
    // The movie lasts from the first written frame to the stop, on the 1/60000 s grid.
    EXPECT_NEAR(m.duration, static_cast<double>(stop - first) / 1e9, 0.001);
    // 2.5 s at 30 frames a second; a busy machine may drop some at the encoder's full queue, never add any.
    EXPECT_LE(m.frames, 77);
    EXPECT_GE(m.frames, 50);
    const auto stamp = first_stamp(rec.movie());
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->host_time_ns, first);
}

TEST(CameraRecording, WarmFrameWrittenFirstWhenAtMostHalfASecondBeforeTheStart) {
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "dropped");
        Recording rec;
        rec.await_ready();
        sleep_ms(200);
        // The newest warm frame is at most one frame period (33 ms) old now.
        const std::int64_t sent = now_ns();
        const std::int64_t start = sent + (kept ? 450'000'000 : 600'000'000);
        rec.helper.write(cmd("start", start));
        sleep_ms(1000);
        rec.helper.write(cmd("stop", now_ns()));
        const std::int64_t first = rec.first_frame();
        if (kept) {
            EXPECT_LE(first, sent);
            EXPECT_GT(first, sent - 40'000'000);
        } else {
            // Dropped: recording begins with the next frame, which comes after the start line.
            EXPECT_GT(first, sent);
            EXPECT_LT(first, start);
        }
        const auto stamp = first_stamp(rec.movie());
        ASSERT_TRUE(stamp.has_value());
        EXPECT_EQ(stamp->host_time_ns, first);
    }
}

TEST(CameraRecording, PastDeadlineWritesNoFrameAtOrAfterIt) {
    Recording rec;
    rec.await_ready();
    const std::int64_t now = now_ns();
    rec.helper.write("start " + std::to_string(now - 2'000'000'000) + " " + std::to_string(now - 1'000'000'000) +
                     "\n");
    const auto r = rec.helper.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Вебкамера не передала кадрів для запису.\n");
    EXPECT_EQ(r.out, "");
    // Finishing comes at the latest 0.7 s after the start line (sooner at the first frame past the deadline).
    EXPECT_LT(r.seconds, 0.5 + 0.7 + 1.0);
}

TEST(CameraRecording, StopBeforeTheDeadlineWinsAndALaterOneLeavesIt) {
    for (bool stop_first : {true, false}) {
        SCOPED_TRACE(stop_first ? "stop before the deadline" : "stop after the deadline");
        Recording rec;
        rec.await_ready();
        const std::int64_t start = now_ns();
        const std::int64_t deadline = start + (stop_first ? 5'000'000'000 : 1'000'000'000);
        const std::int64_t stop = start + (stop_first ? 1'000'000'000 : 3'000'000'000);
        rec.helper.write("start " + std::to_string(start) + " " + std::to_string(deadline) + "\n");
        sleep_ms(300);
        rec.helper.write(cmd("stop", stop));
        const auto began = std::chrono::steady_clock::now();
        const std::int64_t first = rec.first_frame();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const std::int64_t end = std::min(stop, deadline);
        EXPECT_NEAR(probe(rec.movie()).duration, static_cast<double>(end - first) / 1e9, 0.001);
        // Finishing starts at the first frame at or after the end, not at the later of the two times.
        EXPECT_LT(waited, static_cast<double>(end - start) / 1e9 + 0.8);
    }
}

TEST(CameraRecording, StopAlreadyReachedFinishesAtOnceAndTheMovieEndsAtIt) {
    Recording rec;
    rec.await_ready();
    const std::int64_t start = now_ns();
    rec.helper.write(cmd("start", start));
    sleep_ms(1500);
    // Frames after this time have been written already: the movie is cut back to it.
    const std::int64_t stop = now_ns() - 500'000'000;
    rec.helper.write(cmd("stop", stop));
    const auto began = std::chrono::steady_clock::now();
    const std::int64_t first = rec.first_frame();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 0.6);
    const double expected = static_cast<double>(stop - first) / 1e9;
    EXPECT_NEAR(probe(rec.movie()).duration, expected, 0.001);
    // The engine's own reader of recorded durations agrees.
    auto file = plenk::media::source::FileReader::open(rec.movie());
    ASSERT_TRUE(file.has_value());
    const auto duration = orvo::encode::video::media_duration(std::move(*file));
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(duration->to_seconds(), expected, 0.001);
    // Decoded, the movie shows no frame from after the stop.
    const auto frames = orvo::test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                                 rec.movie()});
    EXPECT_LE(std::stoi(frames.out), expected * 30 + 2);
    EXPECT_GE(std::stoi(frames.out), expected * 30 / 2);
}

}  // namespace
