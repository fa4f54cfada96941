// Whole takes with the simulated camera (through the real orvo-camera) and a
// microphone of the private PulseAudio server: the camera track's place
// against the screen, the kept interval all media cover, speech found in
// the microphone recording, and the refusals that come before any recorder.

#include "self_view_pictures.hpp"
#include "take_fixture.hpp"

#include "orvo_platform/camera.hpp"
#include "orvo_platform/audio_input.hpp"

#include <cstring>

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace orvo::capture::take_testing;
using orvo::capture::self_view_testing::next_picture;

constexpr std::int64_t kNs = 1'000'000'000;

// The barcodes of the camera movie's first decoded picture.
std::optional<platform::PatternStamp> first_camera_stamp(const fs::path& movie) {
    const auto frame = ts::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-frames:v", "1", "-f", "rawvideo",
                                "-pix_fmt", "gray", "-"});
    if (!frame.ok() || frame.out.size() != 640u * 480u) return std::nullopt;
    return platform::read_pattern_stamp(reinterpret_cast<const std::uint8_t*>(frame.out.data()), 640, 640, 480);
}

// Where a recording at 16 kHz mono is louder than the silence around it, in seconds.
struct Loud {
    double first = -1, last = -1;
};
Loud loud_part(const fs::path& wav) {
    const auto raw = ts::run({"sox", wav.string(), "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-r", "16000", "-"});
    EXPECT_TRUE(raw.ok());
    Loud loud;
    const std::size_t count = raw.out.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, raw.out.data() + 2 * i, 2);
        if (std::abs(static_cast<int>(v)) < 600) continue;
        if (loud.first < 0) loud.first = static_cast<double>(i) / 16000.0;
        loud.last = static_cast<double>(i) / 16000.0;
    }
    return loud;
}

class TakeCamera : public ::testing::Test {
protected:
    ts::ScopedEnv simulated{"ORVO_SIMULATED_DEVICES", "1"};
    ts::TempDir dir;
};

// Speech is played into the second microphone one second after the take
// starts; the camera, the microphone and the screen each bound the take.
TEST_F(TakeCamera, CameraAndMicrophoneGiveTheirTracksTheKeptIntervalAndSpeech) {
    const fs::path speech = dir / "speech.wav";
    ASSERT_TRUE(ts::run({"espeak-ng", "-s", "150", "-w", speech.string(), "one two three, four five six"}).ok());

    Devices options = plain_options();
    options.camera = true;
    options.microphone = true;
    options.microphone_id = "orvo_test_speech";
    std::atomic<bool> cancel{false};
    auto control = session::Control::create(0ns);
    std::atomic<std::int64_t> started_ns{0};
    control->on_recording = [&] { started_ns = platform::host_time_ns(); };
    std::thread speaker([&] {
        while (started_ns.load() == 0 && !cancel.load()) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(ts::run({"paplay", "-d", "orvo_test_speech_sink", speech.string()}).ok());
    });
    const std::int64_t before_ns = platform::host_time_ns();
    auto result = record_with_preview(dir / "take.orvoplenk", TimeLeft{5, 0}, CaptureTarget{CaptureTarget::MainDisplay{}},
                                      options, cancel, control, nullptr, std::nullopt);
    cancel = true;
    speaker.join();
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    ASSERT_NE(started_ns.load(), 0);

    const fs::path take = dir / "take.orvoplenk";
    EXPECT_EQ(entries(take), (std::set<std::string>{"microphone.wav", "project.json", "screen.mp4", "telemetry.jsonl",
                                                    "webcam.mp4"}));
    auto project = core::timeline::Project::load(take.c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    const core::Manifest& m = project->manifest;
    ASSERT_TRUE(m.camera.has_value());
    EXPECT_EQ(m.camera->asset, "webcam.mp4");
    EXPECT_EQ(probe(take / "webcam.mp4").width, 640);

    // The camera movie's time 0 is its first picture, whose host time the
    // picture carries; the first screen frame came after the take was asked
    // for and before it started, so `at` lies between the two differences.
    const auto stamp = first_camera_stamp(take / "webcam.mp4");
    ASSERT_TRUE(stamp.has_value());
    EXPECT_LE(m.camera->at, take_tick(stamp->host_time_ns, before_ns));
    EXPECT_GE(m.camera->at, take_tick(stamp->host_time_ns, started_ns.load()));
    EXPECT_GT(m.camera->duration, Tick{4 * Tick::TICKS_PER_SECOND});

    ASSERT_EQ(m.audio.size(), 1u);
    const core::AudioTrack& mic = m.audio[0];
    EXPECT_EQ(mic.asset, "microphone.wav");
    const Tick start = m.trim ? m.trim->start : Tick{0};
    const Tick end = m.trim ? m.trim->end : m.duration;
    EXPECT_GE(start, m.camera->at);
    EXPECT_GE(start, mic.at);
    EXPECT_LE(end, m.camera->at + m.camera->duration);
    EXPECT_LE(end, mic.at + mic.length);
    EXPECT_EQ(result->duration, end - start);

    // Speech ranges, in the microphone's own time, cover the played part.
    const Loud loud = loud_part(take / "microphone.wav");
    ASSERT_GT(loud.first, 0.8) << "speech was played a second after the start";
    ASSERT_GT(loud.last, loud.first + 1.0);
    ASSERT_TRUE(m.presenter.speech.has_value());
    const auto& ranges = m.presenter.speech->get();
    ASSERT_FALSE(ranges.empty());
    double covered = 0;
    for (const core::Trim& r : ranges) {
        EXPECT_GE(r.start.to_seconds(), loud.first - 0.05);
        EXPECT_LE(r.end.to_seconds(), loud.last + 0.5);
        covered += (r.end - r.start).to_seconds();
    }
    EXPECT_GE(covered, 0.6 * (loud.last - loud.first));
}

TEST_F(TakeCamera, WithoutAMicrophoneThereIsNoSpeechButTheCameraStillBoundsTheTake) {
    Devices options = plain_options();
    options.camera = true;
    auto result = record(dir / "take.orvoplenk", {.time_left = TimeLeft{2, 0}, .options = options});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    const core::Manifest& m = project->manifest;
    ASSERT_TRUE(m.camera.has_value());
    EXPECT_FALSE(m.presenter.speech.has_value());
    const Tick start = m.trim ? m.trim->start : Tick{0};
    EXPECT_GE(start, m.camera->at);
    EXPECT_LE(result->duration, Tick{2 * Tick::TICKS_PER_SECOND});
    EXPECT_GT(result->duration, Tick{Tick::TICKS_PER_SECOND});
}

// The editor's self view: its preview helper gives way to the recording
// camera, which feeds the pictures during the take, and comes back after it.
TEST_F(TakeCamera, TheSelfViewIsFedByTheRecordingCameraAndComesBackAfterTheTake) {
    self_view::PreviewFeed feed;
    ASSERT_TRUE(next_picture(feed, 5000ms).has_value());
    ASSERT_EQ(feed.state(), self_view::OwnerState::running);

    Devices options = plain_options();
    options.camera = true;
    std::atomic<bool> cancel{false}, started{false}, done{false};
    auto control = session::Control::create(0ns);
    control->on_recording = [&] { started = true; };
    std::optional<self_view::OwnerState> state_during;
    std::optional<self_view::PreviewFrame> during;
    std::thread watcher([&] {
        while (!started.load() && !done.load()) std::this_thread::sleep_for(5ms);
        if (done.load()) return;
        state_during = feed.state();
        feed.take();  // the preview helper ended before the take began; what comes now is the recording's
        during = next_picture(feed, 1500ms);
    });
    auto result = record_with_preview(dir / "take.orvoplenk", TimeLeft{2, 0}, CaptureTarget{CaptureTarget::MainDisplay{}},
                                      options, cancel, control, &feed, std::nullopt);
    done = true;
    watcher.join();
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(state_during, self_view::OwnerState::leased);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->width, 640u);
    EXPECT_EQ(during->height, 480u);

    EXPECT_EQ(feed.state(), self_view::OwnerState::idle);
    EXPECT_TRUE(next_picture(feed, 5000ms).has_value());
    EXPECT_EQ(feed.state(), self_view::OwnerState::running);
}

// A camera the helper cannot find ends the take with the helper's words,
// and nothing is left behind.
TEST_F(TakeCamera, AnUnknownCameraEndsTheTakeWithTheHelpersMessage) {
    Devices options = plain_options();
    options.camera = true;
    options.camera_id = "no-such-camera";
    auto result = record(dir / "take.orvoplenk", {.options = options});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "Помилка вебкамери. Не знайдено вебкамеру (немає пристрою камери).");
    EXPECT_TRUE(entries(dir.path()).empty());
}

// Refused before the camera helper or any sound recorder starts: nothing is
// left, and a missing microphone fails at once rather than after a wait.
TEST_F(TakeCamera, AMissingMicrophoneIsRefusedBeforeAnyRecorderStarts) {
    Devices options = plain_options();
    options.camera = true;
    options.microphone = true;
    options.microphone_id = "orvo_test_unplugged";
    const auto asked = std::chrono::steady_clock::now();
    auto result = record(dir / "take.orvoplenk", {.options = options});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "Вибраний мікрофон від’єднано");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(TakeCamera, ASuspendedMicrophoneNeverLetsTheCameraTakeStart) {
    ASSERT_TRUE(pulse->pactl({"suspend-source", "orvo_test_mic", "1"}).has_value());
    Devices options = plain_options();
    options.camera = true;
    options.microphone = true;
    const auto asked = std::chrono::steady_clock::now();
    auto result = record(dir / "take.orvoplenk", {.options = options});
    const auto waited = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(pulse->pactl({"suspend-source", "orvo_test_mic", "0"}).has_value());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "Немає перших семплів від вибраного екрана або мікрофона");
    EXPECT_GE(waited, 10s);
    EXPECT_TRUE(entries(dir.path()).empty());
}

}  // namespace
