// orvoplenk captions as a program: existing captions written as SubRip, and
// transcription through the stand-in recogniser found on PATH (the real one's
// command line and output format), with the recommended model looked up under
// XDG_DATA_HOME.

#include "program_runner.hpp"
#include "transcribe_fixture.hpp"
#include "wav_bytes.hpp"

#include "orvo_core/sha256.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>

namespace orvo::cli {
namespace {

namespace fs = std::filesystem;
using core::testing::sec;
using encode::transcribe::testing::ffmpeg_cues;
using Cue = encode::transcribe::testing::Cue;

// Ten seconds of silence, and the same with a tone from 1 s to 2 s.
std::vector<std::uint8_t> track_wav(bool tone) {
    std::vector<std::int16_t> samples(16000 * 10, 0);
    if (tone)
        for (std::size_t i = 16000; i < 32000; ++i) samples[i] = static_cast<std::int16_t>((i % 40) < 20 ? 8000 : -8000);
    return core::testing::pcm16_wav(samples, 16000);
}

class CaptionsProgramStandIn : public encode::transcribe::testing::StandInFixture {
protected:
    CaptionsProgramStandIn() {
        const char* path = std::getenv("PATH");
        env.set("PATH", (root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        env.set("XDG_DATA_HOME", (root / "data").string());
        fs::create_directory(root / "data");
        bundle_file("silence.wav", track_wav(false));
        bundle_file("voice.wav", track_wav(true));
        manifest.audio = {core::testing::audio_track("silence.wav", 10), core::testing::audio_track("voice.wav", 10)};
        // One second cut out of the middle: the SubRip file is in edited time.
        manifest.removed = {{sec(2), sec(3)}};
        manifest.captions = {core::Caption{{}, {sec(4), sec(5)}, "Saved before"}};
        env.set("ORVO_STAND_IN_WORDS", R"([[1000,1400,"Open"],[1500,1900,"settings."],[4000,4500,"Done."]])");
    }

    void write_project() { (void)load(); }

    // Every file of the bundle with the SHA-256 of its content.
    std::map<std::string, std::string> bundle_hashes() const {
        std::map<std::string, std::string> hashes;
        for (const auto& e : fs::directory_iterator(bundle())) {
            const auto bytes = test_support::read_file(e.path());
            hashes[e.path().filename().string()] =
                core::to_hex(core::sha256({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
        }
        return hashes;
    }

    testing::ProgramResult captions(std::vector<std::string> extra) {
        std::vector<std::string> args{"captions", bundle().string(), "--out", srt().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return testing::run_program(args);
    }
    fs::path srt() const { return root / "out.srt"; }
};

TEST_F(CaptionsProgramStandIn, WithoutTranscriptionTheSavedCaptionsAreWrittenAndTheProjectStaysAsItWas) {
    write_project();
    const auto before = bundle_hashes();
    const auto r = captions({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(root.read("out.srt"), manifest.subtitles_srt());
    EXPECT_EQ(ffmpeg_cues(srt()), (std::vector<Cue>{{3000, 4000, "Saved before"}}));
    EXPECT_EQ(bundle_hashes(), before);
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(CaptionsProgramStandIn, TranscribedCaptionsAreSavedAndWrittenInEditedTime) {
    write_project();
    const auto r = captions({"--model", model().string(), "--track", "1", "--language", "de"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const auto log = log_lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(R"("-l", "de")"), std::string::npos) << log[0];

    auto saved = core::timeline::Project::load(bundle().c_str());
    ASSERT_TRUE(saved) << saved.error().to_string();
    ASSERT_EQ(saved->manifest.captions.size(), 2u);
    EXPECT_EQ(saved->manifest.captions[0].text, "Open settings.");
    EXPECT_EQ(saved->manifest.captions[0].range, (core::Trim{sec(1), sec(1.9)}));
    EXPECT_EQ(saved->manifest.captions[1].text, "Done.");
    EXPECT_FALSE(saved->manifest.hide_captions);
    EXPECT_EQ(ffmpeg_cues(srt()), (std::vector<Cue>{{1000, 1900, "Open settings."}, {3000, 3500, "Done."}}));
}

TEST_F(CaptionsProgramStandIn, TheRecognizerHearsTheChosenTrack) {
    write_project();
    env.set("ORVO_STAND_IN_COPY", (root / "heard.wav").string());
    auto peak_of = [&](const char* track) {
        const auto r = captions({"--model", model().string(), "--track", track});
        EXPECT_EQ(r.status, 0) << r.err;
        const auto bytes = test_support::read_file(root / "heard.wav");
        int peak = 0;
        for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
            peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)))));
        return peak;
    };
    EXPECT_EQ(peak_of("0"), 0);
    EXPECT_GT(peak_of("1"), 4000);
}

TEST_F(CaptionsProgramStandIn, TheRecommendedModelIsTakenFromTheDataFolder) {
    write_project();
    const auto before = bundle_hashes();
    const auto missing = captions({"--transcribe"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Error: Choose --model or install ggml-large-v3.bin in OrvoPlenk/Models\n");
    EXPECT_EQ(missing.out, "");
    EXPECT_FALSE(fs::exists(srt()));
    EXPECT_EQ(bundle_hashes(), before);

    fs::create_directories(root / "data/OrvoPlenk/Models");
    root.write("data/OrvoPlenk/Models/ggml-large-v3.bin", "model");
    const auto found = captions({"--transcribe", "--track", "1"});
    ASSERT_EQ(found.status, 0) << found.err;
    const auto log = log_lines();
    ASSERT_EQ(log.size(), 1u);
    const std::string expected = fs::canonical(root / "data/OrvoPlenk/Models/ggml-large-v3.bin").string();
    EXPECT_NE(log[0].find("\"" + expected + "\""), std::string::npos) << log[0];
}

TEST_F(CaptionsProgramStandIn, FailuresWriteNothingAndLeaveTheProject) {
    struct Case {
        const char* name;
        const char* mode;
        std::vector<std::string> args;
        std::string error;
    };
    const std::string m = model().string();
    const Case cases[] = {
        {"no words", "words", {"--model", m, "--track", "1"}, "Error: No speech detected\n"},
        {"a failing recogniser", "fail", {"--model", m, "--track", "1"},
         "Error: Розпізнавач мовлення " + (root / "bin/whisper-cli").string() +
             " завершився з кодом 1\n\nCaused by:\n    whisper.cpp could not transcribe with the selected model\n"},
        {"an upper-case language", "words", {"--model", m, "--language", "DE"},
         "Error: Expected auto or a two-letter language code\n"},
        {"no such track", "words", {"--model", m, "--track", "2"}, "Error: No such audio track\n"},
    };
    write_project();
    const auto before = bundle_hashes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.set("ORVO_STAND_IN_MODE", c.mode);
        if (std::string(c.name) == "no words") env.set("ORVO_STAND_IN_WORDS", "[]");
        const auto r = captions(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(srt()));
        EXPECT_EQ(bundle_hashes(), before);
    }
}

// The recogniser missing or failing: the lines name the program, its output or the temporary
// folder once, say what to do, and leave the project and the destination as they were.
TEST_F(CaptionsProgramStandIn, RecognizerFailuresSayWhatHappenedAndWhatToDo) {
    using Env = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Env env;
        std::string error;  // "{scratch}" stands for the random part of the job's folder
    };
    root.write("not-json.json", "whisper-cli 1.7: error: failed to write output\n");
    fs::create_directory(root / "no-recogniser");
    const std::string program = (root / "bin/whisper-cli").string();
    const std::string without = (root / "no-recogniser").string() + ":/usr/bin:/bin";
    const Case cases[] = {
        {"whisper-cli not on PATH",
         {{"PATH", without}},
         "Error: Програми розпізнавання мовлення whisper-cli немає в PATH. Зберіть whisper.cpp із джерельного коду, "
         "скопіюйте build/bin/whisper-cli у теку з PATH (наприклад, ~/.local/bin), а модель GGML покладіть у "
         "OrvoPlenk/Models у теці даних (~/.local/share, якщо XDG_DATA_HOME не називає іншої)\n\n"
         "Caused by:\n    Install whisper.cpp (whisper-cli) first\n"},
        {"it exits with 1",
         {{"ORVO_STAND_IN_MODE", "fail"}},
         "Error: Розпізнавач мовлення " + program +
             " завершився з кодом 1\n\nCaused by:\n    whisper.cpp could not transcribe with the selected model\n"},
        {"it exits 0 and writes nothing",
         {{"ORVO_STAND_IN_MODE", "silent"}},
         "Error: Розпізнавач мовлення " + program +
             " завершився, не записавши результату\n\nCaused by:\n    No such file or directory\n"},
        {"it writes what is not JSON",
         {{"ORVO_STAND_IN_MODE", "raw"}, {"ORVO_STAND_IN_OUTPUT", (root / "not-json.json").string()}},
         "Error: Не вдалося прочитати результат розпізнавача мовлення " + program +
             "\n\nCaused by:\n    expected value at line 1 column 1\n"},
        {"TMPDIR missing",
         {{"TMPDIR", (root / "no-tmp").string()}},
         "Error: Тимчасова тека " + (root / "no-tmp").string() +
             " (TMPDIR) недоступна\n\nCaused by:\n    No such file or directory\n"},
    };
    write_project();
    const auto before = bundle_hashes();
    const std::regex scratch(R"(\.orvo-captions-[A-Za-z0-9]{6}\.voice\.wav)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        encode::transcribe::testing::ScopedEnv case_env;
        for (const auto& [name, value] : c.env) case_env.set(name, value);
        const auto r = captions({"--model", model().string(), "--track", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::regex_replace(r.err, scratch, "{scratch}"), c.error);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(srt()));
        EXPECT_EQ(bundle_hashes(), before);
        EXPECT_TRUE(encode::transcribe::testing::entries(tmp()).empty());
    }
}

TEST_F(CaptionsProgramStandIn, AProjectRewrittenDuringTranscriptionIsNotOverwritten) {
    write_project();
    const auto before = bundle_hashes();
    // Another editor replaces project.json while the recogniser runs: the
    // same manifest with one more line end, so its digest differs.
    const std::string theirs = root.read("bundle/project.json") + "\n";
    env.set("ORVO_STAND_IN_REWRITE", (bundle() / "project.json").string());
    env.set("ORVO_STAND_IN_REWRITE_TEXT", theirs);
    const auto r = captions({"--model", model().string(), "--track", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: project.json was changed by another editor\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(srt()));
    EXPECT_EQ(root.read("bundle/project.json"), theirs);
    auto after = bundle_hashes();
    after.erase(".orvoplenk-mcp.lock");
    for (auto& [name, hash] : after) {
        SCOPED_TRACE(name);
        if (name == "project.json") continue;
        ASSERT_TRUE(before.contains(name));
        EXPECT_EQ(hash, before.at(name));
    }
    auto expected_names = before;
    expected_names.erase(".orvoplenk-mcp.lock");
    EXPECT_EQ(after.size(), expected_names.size());
}

}  // namespace
}  // namespace orvo::cli
