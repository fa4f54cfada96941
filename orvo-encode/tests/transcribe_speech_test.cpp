// Transcription of real speech: espeak-ng says two sentences with known
// pauses, sox places them in a 44.1 kHz stereo track, and the stand-in
// recogniser answers one word per burst it measures in the 16 kHz file it
// gets. Burst times come from one script (sox and 10 ms RMS windows) for the
// source, the recogniser's input and the captions alike.

#include "orvo_encode/transcribe.hpp"

#include "orvo_core/json.hpp"
#include "transcribe_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace orvo::encode::transcribe {
namespace {

namespace fs = std::filesystem;
using test_support::run;
using testing::entries;

struct Burst {
    double start, end;
};

std::vector<Burst> bursts(const fs::path& wav) {
    const auto r = run({ORVO_PYTHON3, ORVO_BURSTS_SCRIPT, wav.string()});
    EXPECT_TRUE(r.ok()) << wav;
    std::vector<Burst> out;
    auto v = core::json::parse(r.out);
    EXPECT_TRUE(v) << r.out;
    if (!v) return out;
    for (const auto& pair : v->items()) {
        out.push_back({std::stod(std::string(pair.items()[0].number_text())),
                       std::stod(std::string(pair.items()[1].number_text()))});
    }
    return out;
}

std::string soxi(const char* flag, const fs::path& wav) {
    auto r = run({"soxi", flag, wav.string()});
    EXPECT_TRUE(r.ok()) << wav;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// One RMS window, with room for the rounding of the times printed in seconds.
constexpr double kWindow = 0.010 + 1e-9;

double seconds(Tick t) { return t.to_seconds(); }

const char* const kSpeech =
    "<speak>Open<break time=\"250ms\"/> the<break time=\"250ms\"/> settings.<break time=\"900ms\"/> "
    "Choose<break time=\"250ms\"/> audio<break time=\"600ms\"/> input<break time=\"250ms\"/> now.</speak>";
const std::vector<std::string> kWords = {"Open", "the", "settings.", "Choose", "audio", "input", "now."};

class TranscribeSpeechStandIn : public testing::StandInFixture {
public:
    static constexpr double kOffset = 1.0;  // into the track file
    static constexpr double kAt = 2.0;      // where the excerpt plays

    void SetUp() override {
        ASSERT_TRUE(test_support::have_program("espeak-ng"));
        ASSERT_TRUE(test_support::have_program("sox"));
        const auto speak = run({"espeak-ng", "-m", "-w", root.file("speech.wav"), kSpeech});
        ASSERT_TRUE(speak.ok());
        // 44.1 kHz stereo with 1.5 s of silence before the speech.
        const auto place = run({"sox", root.file("speech.wav"), "-r", "44100", "-c", "2", "-b", "16",
                                (bundle() / "speech-track.wav").string(), "pad", "1.5", "0"});
        ASSERT_TRUE(place.ok());
        source_frames = std::stoull(soxi("-s", bundle() / "speech-track.wav"));
        source_bursts = bursts(bundle() / "speech-track.wav");
        ASSERT_EQ(source_bursts.size(), kWords.size());

        core::AudioTrack t;
        t.asset = "speech-track.wav";
        t.name = "voice-over";
        t.source_length = Tick::from_units(static_cast<std::int64_t>(source_frames), 44100);
        t.offset = Tick::from_seconds(kOffset);
        t.length = t.source_length - t.offset;
        t.at = Tick::from_seconds(kAt);
        manifest.audio.push_back(t);

        std::string words = "[";
        for (const auto& w : kWords) words += (words.size() > 1 ? ",\"" : "\"") + w + "\"";
        env.set("ORVO_STAND_IN_MODE", "speech");
        env.set("ORVO_STAND_IN_WORDS", words + "]");
        env.set("ORVO_STAND_IN_COPY", root.file("voice-copy.wav"));
    }

    std::uint64_t source_frames = 0;
    std::vector<Burst> source_bursts;
};

TEST_F(TranscribeSpeechStandIn, CaptionsLieOnTheMeasuredSpeech) {
    auto got = transcribe(load(), 0, model(), "en", search);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_TRUE(entries(tmp()).empty());

    // The recogniser's input: 16 kHz mono 16-bit, the excerpt's length.
    const fs::path voice = root / "voice-copy.wav";
    EXPECT_EQ(soxi("-r", voice), "16000");
    EXPECT_EQ(soxi("-c", voice), "1");
    EXPECT_EQ(soxi("-b", voice), "16");
    const double excerpt_frames = static_cast<double>(source_frames - 44100);
    EXPECT_NEAR(std::stod(soxi("-s", voice)), excerpt_frames * 16000 / 44100, 1.0);
    const auto voice_bursts = bursts(voice);
    ASSERT_EQ(voice_bursts.size(), source_bursts.size());
    for (std::size_t i = 0; i < voice_bursts.size(); ++i) {
        EXPECT_NEAR(voice_bursts[i].start, source_bursts[i].start - kOffset, kWindow) << kWords[i];
        EXPECT_NEAR(voice_bursts[i].end, source_bursts[i].end - kOffset, kWindow) << kWords[i];
    }

    // Three captions at `at` plus the bursts of the recogniser's input.
    struct Want {
        std::string text;
        std::size_t first, last;  // bursts
    };
    const std::vector<Want> want = {{"Open the settings.", 0, 2}, {"Choose audio", 3, 4}, {"input now.", 5, 6}};
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const core::Caption& c = (*got)[i];
        EXPECT_EQ(c.text, want[i].text);
        EXPECT_NEAR(seconds(c.range.start), kAt + voice_bursts[want[i].first].start, 0.020) << c.text;
        EXPECT_NEAR(seconds(c.range.end), kAt + voice_bursts[want[i].last].end, 0.020) << c.text;
        ASSERT_EQ(c.word_starts.size(), want[i].last - want[i].first + 1) << c.text;
        for (std::size_t w = 0; w < c.word_starts.size(); ++w) {
            EXPECT_NEAR(seconds(c.range.start + c.word_starts[w]), kAt + voice_bursts[want[i].first + w].start, 0.020)
                << c.text << " word " << w;
        }
    }
}

// Laid on the sequence, the same speech plays in output time; a cut at the
// start of "audio" splits "Choose audio" into one fragment on each side of
// it, and the SubRip file of the edit gives the bursts in edited time again.
TEST_F(TranscribeSpeechStandIn, OnTheSequenceAcrossACut) {
    const double at_output = 1.0;
    // The start of "audio" in the recogniser's input, as the stand-in reports it: whole milliseconds.
    auto first = transcribe(load(), 0, model(), "en", search);
    ASSERT_TRUE(first) << first.error().to_string();
    ASSERT_EQ(first->size(), 3u);
    const Tick audio_in_voice = (*first)[1].range.start + (*first)[1].word_starts.at(1) - Tick::from_seconds(kAt);
    const auto voice_bursts = bursts(root / "voice-copy.wav");
    ASSERT_EQ(voice_bursts.size(), kWords.size());

    core::AudioTrack& t = manifest.audio[0];
    t.on_sequence = true;
    t.at = Tick::from_seconds(at_output);
    const Tick cut = t.at + audio_in_voice;  // output time = source time before the cut
    const Tick removed = Tick::from_seconds(1.25);
    manifest.removed = {{cut, cut + removed}};
    const auto project = load();
    auto got = transcribe(project, 0, model(), "en", search);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_TRUE(entries(tmp()).empty());

    struct Want {
        std::string text;
        double start, end;  // source seconds
    };
    const double r = removed.to_seconds();
    const double c = cut.to_seconds();
    const auto& b = voice_bursts;
    const std::vector<Want> want = {
        {"Open the settings.", at_output + b[0].start, at_output + b[2].end},
        {"Choose", at_output + b[3].start, c},
        {"audio", c + r, at_output + b[4].end + r},
        {"input now.", at_output + b[5].start + r, at_output + b[6].end + r},
    };
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const core::Caption& caption = (*got)[i];
        EXPECT_EQ(caption.text, want[i].text);
        EXPECT_NEAR(seconds(caption.range.start), want[i].start, 0.020) << caption.text;
        EXPECT_NEAR(seconds(caption.range.end), want[i].end, 0.020) << caption.text;
    }
    EXPECT_EQ((*got)[1].range.end, cut);
    EXPECT_EQ((*got)[2].range.start, cut + removed);

    // Written as SubRip and read by ffmpeg: the bursts in edited (output) time.
    auto edited = project;
    ASSERT_TRUE(edited.set_captions(*got, false));
    ASSERT_TRUE(write_srt(edited.manifest, root / "captions.srt"));
    const auto cues = testing::ffmpeg_cues(root / "captions.srt");
    struct WantCue {
        double start, end;
        std::string text;
    };
    const std::vector<WantCue> want_cues = {
        {at_output + b[0].start, at_output + b[2].end, "Open the settings."},
        {at_output + b[3].start, c, "Choose"},
        {c, at_output + b[4].end, "audio"},
        {at_output + b[5].start, at_output + b[6].end, "input now."},
    };
    ASSERT_EQ(cues.size(), want_cues.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(cues[i].text, want_cues[i].text);
        EXPECT_NEAR(cues[i].start / 1000.0, want_cues[i].start, 0.020) << cues[i].text;
        EXPECT_NEAR(cues[i].end / 1000.0, want_cues[i].end, 0.020) << cues[i].text;
    }
}

}  // namespace
}  // namespace orvo::encode::transcribe
