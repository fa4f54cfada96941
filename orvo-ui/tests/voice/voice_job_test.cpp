// Voice processing of a session's selected track with Debian's ffmpeg: the
// processed copy as the last, selected track with the original muted, the
// result thrown away (file and all) when the track changed meanwhile, and the
// outside program's failure.

#include "orvo_ui/voice/voice.hpp"

#include "clip_fixture.hpp"

#include <chrono>
#include <functional>
#include <thread>

namespace orvo::ui::clip::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> voice_files(const Bundle& b) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(b.dir.path()))
        if (e.path().filename().string().starts_with("voice-")) names.push_back(e.path().filename().string());
    return names;
}

// A 6 s session with `count` tracks of one 2 s WAV, track k starting at k × 0.1 s.
Clip session_with_tracks(Bundle& b, std::size_t count, bool muted_third = false) {
    b.wav("voice.wav", 2);
    core::Manifest m = core::testing::plain_manifest(6);
    for (std::size_t k = 0; k < count; ++k) {
        auto t = core::testing::audio_track("voice.wav", 2);
        t.at = sec(0.1 * static_cast<double>(k));
        t.name = "take " + std::to_string(k);
        t.gain = 0.8f;
        t.muted = muted_third && k == 2;
        m.audio.push_back(t);
    }
    ten_fps_bundle(b, 6, m);
    return b.session();
}

// Draws until the job has been taken up; the last draw's result.
Result draw_until_taken_up(Clip& clip) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    Result last;
    while (clip.voice_job && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        last = clip.draw();
    }
    EXPECT_FALSE(clip.voice_job) << "the job did not end";
    return last;
}

class VoiceJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        was_ = Language::current();
        Language::activate(Language::English);
        ASSERT_TRUE(test_support::have_program("ffmpeg"));
    }
    void TearDown() override { Language::activate(was_); }
    Language was_ = Language::Ukrainian;
};

TEST_F(VoiceJobTest, ProcessedCopyBecomesTheSixteenthSelectedTrack) {
    for (const bool muted : {false, true}) {
        SCOPED_TRACE(muted ? "muted original" : "audible original");
        Bundle b;
        Clip clip = session_with_tracks(b, 15, muted);
        const auto original = clip.project.manifest.audio[2];
        clip.selected_audio = 2;
        ASSERT_TRUE(voice::start(clip, true, nullptr));
        ASSERT_TRUE(clip.voice_job);
        const auto running = clip.voice_job->outcome;
        ASSERT_TRUE(voice::start(clip, false, nullptr));
        EXPECT_EQ(clip.voice_job->outcome, running) << "a second start leaves the running job alone";
        EXPECT_TRUE(clip.voice_job->podcast);
        const auto revision = clip.revision;
        auto r = draw_until_taken_up(clip);
        ASSERT_TRUE(r) << r.error().text();
        const auto& tracks = clip.project.manifest.audio;
        ASSERT_EQ(tracks.size(), 16u);
        EXPECT_EQ(clip.selected_audio, std::optional<std::size_t>(15));
        EXPECT_TRUE(tracks[2].muted);
        auto expected_original = original;
        expected_original.muted = true;
        EXPECT_EQ(tracks[2], expected_original);
        const auto& copy = tracks[15];
        EXPECT_EQ(copy.muted, muted);
        EXPECT_EQ(copy.at, original.at);
        EXPECT_EQ(copy.length, original.length);
        EXPECT_EQ(copy.gain, original.gain);
        EXPECT_TRUE(copy.asset.starts_with("voice-")) << copy.asset;
        EXPECT_EQ(voice_files(b), std::vector<std::string>{copy.asset});
        auto probe = test_support::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                                        "-of", "default=nw=1", (b.dir.path() / copy.asset).string()});
        EXPECT_EQ(probe.out, "codec_name=pcm_s16le\nsample_rate=48000\nchannels=1\n");
        EXPECT_GT(clip.revision, revision);
        EXPECT_TRUE(clip.pending);
    }
}

TEST_F(VoiceJobTest, TrackChangedMeanwhileThrowsTheResultAway) {
    struct Case {
        const char* name;
        std::function<Result(Clip&)> change;
    };
    const std::vector<Case> cases = {
        {"volume",
         [](Clip& c) {
             auto list = c.project.manifest.audio;
             list[1].gain = 0.5f;
             return c.audio(list);
         }},
        {"moved",
         [](Clip& c) {
             auto list = c.project.manifest.audio;
             list[1].at = sec(1);
             return c.audio(list);
         }},
        {"removed",
         [](Clip& c) {
             auto list = c.project.manifest.audio;
             list.resize(1);
             return c.audio(list);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle b;
        Clip clip = session_with_tracks(b, 2);
        clip.selected_audio = 1;
        ASSERT_TRUE(voice::start(clip, false, nullptr));
        ASSERT_TRUE(c.change(clip));
        const auto tracks = clip.project.manifest.audio;
        auto r = draw_until_taken_up(clip);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "The track changed during processing. Try again.");
        EXPECT_EQ(clip.project.manifest.audio, tracks);
        EXPECT_TRUE(voice_files(b).empty());
        EXPECT_TRUE(clip.draw()) << "the session draws on";
    }
}

TEST_F(VoiceJobTest, MissingFfmpegIsReportedAndNothingChanges) {
    Bundle b;
    Clip clip = session_with_tracks(b, 1);
    clip.selected_audio = 0;
    encode::ProgramSearch nowhere{{}, {}, std::vector<fs::path>{}};
    ASSERT_TRUE(voice::start(clip, false, nullptr, nowhere));
    auto r = draw_until_taken_up(clip);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, std::string(encode::voice::kNeedsFfmpeg.en));
    EXPECT_EQ(clip.project.manifest.audio.size(), 1u);
    EXPECT_TRUE(voice_files(b).empty());
}

TEST_F(VoiceJobTest, NothingStartsWithoutASelectedTrack) {
    Bundle b;
    Clip clip = session_with_tracks(b, 2);
    for (const auto selected : {std::optional<std::size_t>(), std::optional<std::size_t>(2)}) {
        clip.selected_audio = selected;
        ASSERT_TRUE(voice::start(clip, false, nullptr));
        EXPECT_FALSE(clip.voice_job);
    }
}

}  // namespace
}  // namespace orvo::ui::clip::testing
