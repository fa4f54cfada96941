// Voice-over takes on a session opened on a headless GPU context, recording a
// pipe source of a private PulseAudio server that carries espeak-ng's speech:
// the track the take adds or replaces (its WAV read back by soxi), the track
// limit, cancel, finish and a track that changed while the take ran.

#include "orvo_ui/voiceover/take.hpp"

#include "clip_fixture.hpp"
#include "speaker.hpp"

#include "orvo_test_support/pulse_environment.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace orvo::ui::voiceover {
namespace {

namespace ts = orvo::test_support;
using clip::testing::Bundle;
using core::testing::sec;
using namespace std::chrono_literals;

ts::PulseServer* pulse = nullptr;
const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new ts::SharedPulseServer(pulse));

using testing::Speaker;

class TakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(pulse, nullptr);
        Language::activate(Language::English);
        auto s = pulse->pipe_source("orvo_vo_speech", "s16le", 22050, 1);
        ASSERT_TRUE(s) << s.error();
        module_ = s->module;
        speaker_.emplace(s->fifo);
        ASSERT_TRUE(speaker_->has_speech());
    }
    void TearDown() override {
        speaker_.reset();
        (void)pulse->pactl({"unload-module", module_});
        Language::activate(Language::Ukrainian);
    }

    // A 3-s session with `tracks` audio tracks of a 3-s sine.
    clip::Clip session(std::size_t tracks) {
        clip::testing::ten_fps_bundle(bundle, 3, core::testing::plain_manifest(3));
        core::Manifest m = core::testing::plain_manifest(3);
        for (std::size_t i = 0; i < tracks; ++i) {
            const std::string name = fmt::format("t{}.wav", i);
            if (i == 0) {
                bundle.wav(name, 3);
            } else {
                std::filesystem::copy_file(bundle.dir.path() / "t0.wav", bundle.dir.path() / name);
            }
            core::AudioTrack t = core::testing::audio_track(name, 3);
            t.on_sequence = true;
            m.audio.push_back(t);
        }
        bundle.manifest(m);
        return bundle.session();
    }

    std::expected<Take, core::AppError> begin(clip::Clip& c, std::optional<std::size_t> rerecord = std::nullopt) {
        return Take::begin(&c, bundle.dir.path(), rerecord, std::string("orvo_vo_speech"), nullptr);
    }

    // Polls like the frame logic until the take's worker has ended (or 20 s).
    std::expected<Take::Applied, core::AppError> run_out(Take& take, clip::Clip& c, std::string& status) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (auto done = take.poll(&c, status, nullptr)) return *done;
            std::this_thread::sleep_for(16ms);
        }
        return std::unexpected(core::AppError{"take did not end", {}});
    }

    // Polls until the capture has begun (or 5 s), then lets it record a moment.
    void wait_started(Take& take, clip::Clip& c) {
        std::string status;
        for (int i = 0; i < 250 && !take.started(); ++i) {
            (void)take.poll(&c, status, nullptr);
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(take.started());
        std::this_thread::sleep_for(300ms);
    }

    std::vector<std::filesystem::path> voiceover_files() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(bundle.dir.path())) {
            if (e.path().filename().string().starts_with("voiceover-")) out.push_back(e.path());
        }
        return out;
    }

    Bundle bundle;
    std::string module_;
    std::optional<Speaker> speaker_;
};

std::string soxi(const std::string& option, const std::filesystem::path& file) {
    return ts::run({"soxi", option, file.string()}).out;
}

TEST_F(TakeTest, ATakeToTheEndAddsAMonoVoiceoverTrack) {
    clip::Clip c = session(0);
    c.seek_output(c.project.manifest.edited_duration());  // at the very end: the take starts at 0
    auto take = begin(c);
    ASSERT_TRUE(take.has_value()) << take.error().text();
    EXPECT_EQ(take->start(), Tick::zero());
    EXPECT_EQ(take->end(), sec(3));
    EXPECT_EQ(c.playhead, Tick::zero());
    std::string status;
    auto applied = run_out(*take, c, status);
    ASSERT_TRUE(applied.has_value()) << applied.error().text();
    EXPECT_TRUE(take->started());
    const auto& tracks = c.project.manifest.audio;
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(applied->track, 0u);
    EXPECT_EQ(c.selected_audio, 0u);
    EXPECT_EQ(tracks[0].name, "Voiceover");
    EXPECT_TRUE(tracks[0].on_sequence);
    EXPECT_EQ(tracks[0].at, Tick::zero());
    EXPECT_LE(tracks[0].length, sec(3));
    const auto wav = bundle.dir.path() / tracks[0].asset;
    EXPECT_TRUE(tracks[0].asset.starts_with("voiceover-"));
    EXPECT_EQ(soxi("-c", wav), "1\n");
    EXPECT_EQ(soxi("-b", wav), "16\n");
    EXPECT_LE(std::stod(soxi("-D", wav)), 3.0);
    EXPECT_GT(std::stod(soxi("-D", wav)), 2.5);
}

TEST_F(TakeTest, SixteenTracksRefuseANewTakeButNotARerecording) {
    clip::Clip c = session(16);
    auto refused = begin(c);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Free one audio lane for the processed copy.");
    auto again = begin(c, 3);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(again->target()->index, 3u);
    EXPECT_EQ(again->target()->asset, "t3.wav");
    wait_started(*again, c);
    again->finish();
    std::string status;
    auto applied = run_out(*again, c, status);
    ASSERT_TRUE(applied.has_value()) << applied.error().text();
    EXPECT_EQ(c.project.manifest.audio.size(), 16u);
    EXPECT_TRUE(c.project.manifest.audio[3].asset.starts_with("voiceover-"));
    EXPECT_EQ(c.project.manifest.audio[3].name, "audio");  // the replaced track keeps its name
}

TEST_F(TakeTest, StartRefusals) {
    clip::Clip c = session(1);
    EXPECT_EQ(Take::begin(nullptr, bundle.dir.path(), std::nullopt, std::nullopt, nullptr).error().message,
              "No active project");
    EXPECT_EQ(begin(c, 5).error().message, "The track changed during processing. Try again.");
    EXPECT_EQ(Take::begin(&c, std::nullopt, std::nullopt, std::nullopt, nullptr).error().message,
              "Missing project directory");
}

TEST_F(TakeTest, CancelLeavesNoRecording) {
    clip::Clip c = session(0);
    {
        auto take = begin(c);
        ASSERT_TRUE(take.has_value()) << take.error().text();
        std::string status;
        for (int i = 0; i < 50 && !take->started(); ++i) {
            (void)take->poll(&c, status, nullptr);
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(take->recording());
    }
    EXPECT_TRUE(voiceover_files().empty());
    EXPECT_TRUE(c.project.manifest.audio.empty());
}

TEST_F(TakeTest, FinishKeepsThePartRecorded) {
    clip::Clip c = session(0);
    auto take = begin(c);
    ASSERT_TRUE(take.has_value()) << take.error().text();
    wait_started(*take, c);
    std::string status;
    take->finish();  // as the Finish button, a close request and a frame error do
    EXPECT_FALSE(take->monitor().has_value());
    auto applied = run_out(*take, c, status);
    ASSERT_TRUE(applied.has_value()) << applied.error().text();
    ASSERT_EQ(c.project.manifest.audio.size(), 1u);
    EXPECT_LT(c.project.manifest.audio[0].length, sec(3));
    EXPECT_GT(c.project.manifest.audio[0].length, Tick::zero());
}

TEST_F(TakeTest, ATrackMovedMeanwhileIsNotOverwritten) {
    clip::Clip c = session(2);
    auto begun = begin(c, 0);
    ASSERT_TRUE(begun.has_value()) << begun.error().text();
    std::optional<Take> take(std::move(*begun));
    // The two tracks swap places while the take runs.
    std::vector<core::AudioTrack> swapped = c.project.manifest.audio;
    std::swap(swapped[0], swapped[1]);
    ASSERT_TRUE(c.audio(swapped).has_value());
    wait_started(*take, c);
    take->finish();
    std::string status;
    auto applied = run_out(*take, c, status);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().message, "The track changed during processing. Try again.");
    EXPECT_EQ(c.project.manifest.audio, swapped);
    take.reset();
    EXPECT_TRUE(voiceover_files().empty());
}

TEST_F(TakeTest, NoSessionKeepsTheTake) {
    clip::Clip c = session(0);
    auto take = begin(c);
    ASSERT_TRUE(take.has_value());
    std::string status;
    EXPECT_FALSE(take->poll(nullptr, status, nullptr).has_value());
    EXPECT_EQ(status, "Missing voiceover project");
}

TEST(TakeTexts, ReadoutAndProgress) {
    EXPECT_EQ(readout(Tick::zero(), sec(65.25)), "00:00.000 / 01:05.250");
    EXPECT_EQ(readout(Tick{-1}, sec(61 * 60)), "00:00.000 / 61:00.000");
    EXPECT_FLOAT_EQ(progress(sec(2), sec(1), sec(5)), 0.25f);
    EXPECT_FLOAT_EQ(progress(sec(0), sec(1), sec(5)), 0.0f);
    EXPECT_FLOAT_EQ(progress(sec(9), sec(1), sec(5)), 1.0f);
    EXPECT_FLOAT_EQ(progress(sec(1), sec(1), sec(1)), 0.0f);
}

}  // namespace
}  // namespace orvo::ui::voiceover

namespace orvo::ui::voiceover {
namespace {

// A stand-in for the microphone capture: it records nothing and ends when the
// stop flag is set, reporting the simulated failure it was given.
std::expected<input::Recorded, core::AppError> stand_in_capture(const std::filesystem::path&,
                                                                const std::optional<std::string>&, Tick,
                                                                const std::atomic<bool>& stop,
                                                                const input::StartSender&) {
    while (!stop.load()) std::this_thread::sleep_for(5ms);
    return std::unexpected(core::AppError{"simulated capture stopped", {}});
}

TEST(TakeStandInCapture, DroppingOrReplacingATakeSetsItsStopFlag) {
    Bundle b;
    clip::testing::ten_fps_bundle(b, 3, core::testing::plain_manifest(3));
    clip::Clip c = b.session();
    std::shared_ptr<std::atomic<bool>> first;
    {
        auto take = Take::begin(&c, b.dir.path(), std::nullopt, std::nullopt, nullptr, stand_in_capture);
        ASSERT_TRUE(take.has_value());
        first = take->stop_flag();
        EXPECT_FALSE(first->load());
        auto next = Take::begin(&c, b.dir.path(), std::nullopt, std::nullopt, nullptr, stand_in_capture);
        ASSERT_TRUE(next.has_value());
        const auto second = next->stop_flag();
        *take = std::move(*next);
        EXPECT_TRUE(first->load()) << "the replaced take";
        EXPECT_FALSE(second->load());
        EXPECT_EQ(take->stop_flag(), second);
    }
    EXPECT_TRUE(first->load());
}

TEST(TakeStandInCapture, AWorkerErrorIsPassedOn) {
    Bundle b;
    clip::testing::ten_fps_bundle(b, 3, core::testing::plain_manifest(3));
    clip::Clip c = b.session();
    auto take = Take::begin(&c, b.dir.path(), std::nullopt, std::nullopt, nullptr, stand_in_capture);
    ASSERT_TRUE(take.has_value());
    take->finish();
    std::string status;
    std::optional<std::expected<Take::Applied, core::AppError>> done;
    for (int i = 0; i < 500 && !done; ++i) {
        done = take->poll(&c, status, nullptr);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(done.has_value());
    ASSERT_FALSE(done->has_value());
    EXPECT_EQ(done->error().message, "simulated capture stopped");
    EXPECT_TRUE(c.project.manifest.audio.empty());
}

}  // namespace
}  // namespace orvo::ui::voiceover
