// The transcription job of an edit session against the stand-in recogniser
// (found in a folder the test gives): the source track choice, the missing
// tool and model, the captions applied as one visible edit, and the results
// thrown away when the captions, the track or the kept spans changed meanwhile.

#include "orvo_ui/captions/transcription.hpp"

#include "clip_fixture.hpp"

#include "orvo_platform/file_dialog.hpp"
#include "orvo_test_support/scoped_env.hpp"

#include <chrono>
#include <thread>

namespace orvo::ui::captions {
namespace {

namespace fs = std::filesystem;
using clip::testing::Bundle;
using core::testing::sec;
using namespace std::chrono_literals;

core::AudioTrack track(std::string asset, bool muted = false, float gain = 1.0f) {
    core::AudioTrack t = core::testing::audio_track(std::move(asset), 2);
    t.muted = muted;
    t.gain = gain;
    return t;
}

TEST(CaptionSourceTrack, AudibleFirstThenMicrophoneThenNotSystemAudio) {
    struct Case {
        const char* name;
        std::vector<core::AudioTrack> tracks;
        std::optional<std::size_t> selection;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"no tracks", {}, std::nullopt, std::nullopt},
        {"one muted track", {track("a.wav", true)}, std::nullopt, 0},
        {"muted microphone, audible system", {track("rec/microphone.wav", true), track("rec/system.wav")}, std::nullopt, 1},
        {"gain 0 counts as silent", {track("microphone.wav", false, 0.0f), track("system.wav")}, std::nullopt, 1},
        {"system then microphone", {track("system.wav"), track("microphone.wav")}, std::nullopt, 1},
        {"other before system", {track("system.wav"), track("take.wav")}, std::nullopt, 1},
        {"two others: the first", {track("one.wav"), track("two.wav")}, std::nullopt, 0},
        {"a name ending in microphone.wav is no microphone", {track("other-microphone.wav"), track("microphone.wav")},
         std::nullopt, 1},
        {"selection wins", {track("system.wav"), track("microphone.wav")}, 0, 0},
        {"selection out of range is ignored", {track("system.wav"), track("microphone.wav")}, 5, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(source_track(c.tracks, c.selection), c.expected) << c.name;
}

TEST(CaptionSpeechLanguage, CodesAndNames) {
    const auto was = Language::current();
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(language_label(SpeechLanguage::Auto), "Авто");
    Language::activate(Language::English);
    EXPECT_EQ(language_label(SpeechLanguage::Auto), "Auto");
    EXPECT_EQ(language_label(SpeechLanguage::Ukrainian), "Українська");
    EXPECT_EQ(language_label(SpeechLanguage::English), "English");
    EXPECT_EQ(language_code(SpeechLanguage::Auto), "auto");
    EXPECT_EQ(language_code(SpeechLanguage::English), "en");
    EXPECT_EQ(language_code(SpeechLanguage::Ukrainian), "uk");
    Language::activate(was);
}

// A session of 6 s with a 2 s "voice.wav" track and the stand-in recogniser
// in a folder of its own; the user's data folder is empty (no recommended model).
class TranscriptionStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        was_ = Language::current();
        Language::activate(Language::English);
        fs::create_directory(tools.path() / "bin");
        fs::create_directory(tools.path() / "data");
        fs::create_directory(tools.path() / "tmp");
        fs::create_symlink(ORVO_WHISPER_STAND_IN, tools.path() / "bin/whisper-cli");
        tools.write("model.bin", "not a real model");
        setup.search.recognizer_folders = {tools.path() / "bin"};
        setup.search.path_folders = std::vector<fs::path>{};
        preferences.whisper_model = (tools.path() / "model.bin").string();
        preferences.speech_language = SpeechLanguage::English;
    }
    void TearDown() override {
        session.reset();
        Language::activate(was_);
    }

    clip::Clip& open(bool on_sequence = false, double seconds = 6) {
        session.reset();
        bundle.emplace();
        const Bundle& b = *bundle;
        b.wav("voice.wav", 2);
        core::Manifest m = core::testing::plain_manifest(seconds);
        core::AudioTrack t = core::testing::audio_track("voice.wav", 2);
        t.on_sequence = on_sequence;
        m.audio.push_back(t);
        m.captions = {core::Caption{{}, core::Trim{sec(4), sec(5)}, "old caption"}};
        m.hide_captions = true;
        clip::testing::ten_fps_bundle(b, int(seconds), m);
        session.emplace(b.session());
        return *session;
    }
    // Starts with the stand-in saying `words`, expecting a job.
    void start_job(clip::Clip& c, const std::string& words) {
        stand_in_words.emplace("ORVO_STAND_IN_WORDS", words);
        auto started = start(c, playing, preferences, dialog, setup, nullptr);
        ASSERT_TRUE(started) << started.error().text();
        ASSERT_EQ(*started, std::nullopt);
        ASSERT_TRUE(c.caption_job);
    }
    // Draws until the job is taken up; the result of the draw that took it.
    clip::Result finish(clip::Clip& c) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        clip::Result last;
        while (c.caption_job && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            last = c.draw();
        }
        EXPECT_FALSE(c.caption_job) << "the job did not end";
        return last;
    }

    test_support::TempDir tools;
    test_support::ScopedEnv data{"XDG_DATA_HOME", (tools.path() / "data").string()};
    test_support::ScopedEnv tmp{"TMPDIR", (tools.path() / "tmp").string()};
    test_support::ScopedEnv log{"ORVO_STAND_IN_LOG", (tools.path() / "log.jsonl").string()};
    test_support::ScopedEnv mode{"ORVO_STAND_IN_MODE", "words"};
    std::optional<test_support::ScopedEnv> stand_in_words;
    SpeechSetup setup;
    Preferences preferences;
    platform::ScriptedFileDialogStandIn dialog;
    bool playing = true;
    std::optional<Bundle> bundle;
    std::optional<clip::Clip> session;

private:
    Language was_ = Language::Ukrainian;
};

constexpr const char* kTwoWords = R"([[100, 400, " Hello"], [600, 900, " world."], [1500, 1800, " Next"]])";

TEST_F(TranscriptionStandIn, CaptionsReplaceTheListVisiblyAsOneUndoStepAndPlaybackStops) {
    clip::Clip& c = open();
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    start_job(c, kTwoWords);
    EXPECT_FALSE(playing) << "starting stops playback";
    // The controls' second start while one runs leaves it alone.
    const auto running = c.caption_job->outcome;
    ASSERT_TRUE(start(c, playing, preferences, dialog, setup, nullptr));
    EXPECT_EQ(c.caption_job->outcome, running);

    auto r = finish(c);
    ASSERT_TRUE(r) << r.error().text();
    const auto& captions = c.project.manifest.captions;
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0].text, "Hello world.");
    EXPECT_EQ(captions[1].text, "Next");
    EXPECT_FALSE(c.project.manifest.hide_captions);
    c.finish_edit(0);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(clip::testing::undo(c));
    EXPECT_EQ(c.project.manifest, before);
    const std::string log_text = tools.read("log.jsonl");
    EXPECT_NE(log_text.find("\"en\""), std::string::npos) << log_text;
    EXPECT_EQ(preferences.whisper_model, (tools.path() / "model.bin").string());
}

TEST_F(TranscriptionStandIn, MissingToolOrModelKeepsAHintAndStartsNothing) {
    clip::Clip& c = open();
    SpeechSetup no_tool = setup;
    no_tool.search.recognizer_folders = {tools.path() / "data"};
    auto r = start(c, playing, preferences, dialog, no_tool, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, MissingSetup::Tool);
    EXPECT_FALSE(c.caption_job);
    EXPECT_TRUE(playing);

    // The remembered model was deleted and there is no recommended one: the dialog asks, the user cancels.
    fs::remove(tools.path() / "model.bin");
    r = start(c, playing, preferences, dialog, setup, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, MissingSetup::Model);
    EXPECT_FALSE(c.caption_job);
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].title, "Choose a local whisper.cpp model (.bin)");
    EXPECT_EQ(dialog.requests()[0].filters, (std::vector<platform::FileFilter>{{"Whisper (GGML)", {"*.bin"}}}));

    // The recommended model takes the deleted one's place and is remembered.
    fs::create_directories(tools.path() / "data/OrvoPlenk/Models");
    tools.write("data/OrvoPlenk/Models/ggml-large-v3.bin", "model");
    start_job(c, kTwoWords);
    EXPECT_EQ(preferences.whisper_model, (tools.path() / "data/OrvoPlenk/Models/ggml-large-v3.bin").string());
    EXPECT_TRUE(finish(c));
}

TEST_F(TranscriptionStandIn, ACaptionEditedMeanwhileDiscardsTheResult) {
    clip::Clip& c = open();
    start_job(c, kTwoWords);
    auto edited = c.project.manifest.captions;
    edited[0].text = "changed";
    ASSERT_TRUE(c.captions(edited, true));
    const core::Manifest after_edit = c.project.manifest;
    auto r = finish(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "The track changed during transcription. Run transcription again.");
    EXPECT_EQ(c.project.manifest, after_edit);
}

TEST_F(TranscriptionStandIn, ACutMeanwhileDiscardsOnlyASequenceTracksResult) {
    for (const bool on_sequence : {false, true}) {
        SCOPED_TRACE(on_sequence ? "track on the sequence" : "track in source time");
        clip::Clip& c = open(on_sequence);
        start_job(c, kTwoWords);
        ASSERT_TRUE(c.trim(sec(0.05), sec(6)));
        auto r = finish(c);
        if (on_sequence) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), "The track changed during transcription. Run transcription again.");
            EXPECT_EQ(c.project.manifest.captions.size(), 1u);
        } else {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(c.project.manifest.captions.size(), 2u);
        }
    }
}

TEST_F(TranscriptionStandIn, NoSpeechAndAFailingRecogniserLeaveTheCaptions) {
    clip::Clip& c = open();
    const core::Manifest before = c.project.manifest;
    start_job(c, "[]");
    auto r = finish(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "No speech found on the selected track");
    EXPECT_EQ(c.project.manifest, before);

    test_support::ScopedEnv failing{"ORVO_STAND_IN_MODE", "fail"};
    start_job(c, kTwoWords);
    r = finish(c);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().text().empty());
    EXPECT_EQ(c.project.manifest, before);
}

TEST_F(TranscriptionStandIn, AWorkerEndingWithoutAValueIsAFailure) {
    clip::Clip& c = open();
    // What a worker leaves behind when the recogniser's call threw: finished, no value.
    Job job;
    job.outcome = std::make_shared<Outcome>();
    job.track = c.project.manifest.audio[0];
    job.captions = c.project.manifest.captions;
    job.worker = std::thread([outcome = job.outcome] { outcome->finished.store(true); });
    c.caption_job = std::move(job);
    auto r = finish(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Transcription failed");
    EXPECT_FALSE(c.caption_job);
}

}  // namespace
}  // namespace orvo::ui::captions
