// Whole transcription runs against the stand-in recogniser: its lookup, the
// languages, the command line it gets, and every failure, each leaving the
// temporary folder empty.

#include "orvo_encode/transcribe.hpp"

#include "orvo_core/json.hpp"
#include "orvo_platform/process.hpp"
#include "transcribe_fixture.hpp"
#include "wav_bytes.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace orvo::encode::transcribe {
namespace {

namespace fs = std::filesystem;
using testing::entries;
using testing::StandInFixture;
using ScopedEnvRef = testing::ScopedEnv&;

Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

// A WAV file of silence.
std::vector<std::uint8_t> silence(double seconds, std::uint32_t rate = 8000, std::uint16_t channels = 1,
                                  std::uint16_t bits = 16, std::uint16_t tag = 1) {
    core::testing::WavSpec spec;
    spec.tag = tag;
    spec.channels = channels;
    spec.rate = rate;
    spec.bits = bits;
    const auto bytes = static_cast<std::size_t>(seconds * rate) * channels * (bits / 8u);
    return core::testing::wav_file(spec, std::vector<std::uint8_t>(bytes, 0));
}

// The words of the stand-in's "words" mode as its JSON list.
std::string words_json(const std::vector<std::tuple<int, int, std::string>>& words) {
    std::string out = "[";
    for (const auto& [from, to, text] : words) {
        if (out.size() > 1) out += ",";
        out += fmt::format("[{},{},\"{}\"]", from, to, text);
    }
    return out + "]";
}

// The stand-in's words, unclosed: n one-word sentences "a." 1 ms long, 1 ms apart.
std::string sentences(int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += fmt::format("{}[{},{},\"a.\"]", i ? "," : "", 2 * i, 2 * i + 1);
    return out;
}

// An error chain with the random part of the job's scratch folder name written as "{scratch}".
std::string scratch_masked(const std::string& chain) {
    static const std::regex scratch(R"(\.orvo-captions-[A-Za-z0-9]{6}\.[^/]*)");
    return std::regex_replace(chain, scratch, "{scratch}");
}

// What to do when the recogniser is missing, in each language.
const std::string kNotOnPathUk =
    "Програми розпізнавання мовлення whisper-cli немає в PATH. Зберіть whisper.cpp із джерельного коду, "
    "скопіюйте build/bin/whisper-cli у теку з PATH (наприклад, ~/.local/bin), а модель GGML покладіть у "
    "OrvoPlenk/Models у теці даних (~/.local/share, якщо XDG_DATA_HOME не називає іншої)";
const std::string kNotOnPathEn =
    "The speech recogniser whisper-cli is not on PATH. Build whisper.cpp from its source, copy "
    "build/bin/whisper-cli into a folder of PATH (such as ~/.local/bin), and put the GGML model in "
    "OrvoPlenk/Models in your data folder (~/.local/share unless XDG_DATA_HOME names another)";

class TranscribeStandIn : public StandInFixture {
public:
    TranscribeStandIn() {
        bundle_file("voice.wav", silence(6));
        auto track = core::testing::audio_track("voice.wav", 6);
        track.at = Tick::from_seconds(1);
        manifest.audio.push_back(track);
    }

    std::expected<std::vector<core::Caption>, Error> transcribe_track(std::size_t track = 0,
                                                                      std::string_view language = "en") {
        return transcribe(load(), track, model(), language, search);
    }

    // The arguments of the stand-in's last run.
    std::vector<std::string> last_args() const {
        const auto lines = log_lines();
        if (lines.empty()) return {};
        auto v = core::json::parse(lines.back());
        EXPECT_TRUE(v);
        std::vector<std::string> args;
        for (const auto& a : v->find("args")->items()) args.push_back(a.as_string());
        return args;
    }
};

TEST_F(TranscribeStandIn, CaptionsFromTheStandInsWordsInSourceTime) {
    env.set("ORVO_STAND_IN_WORDS", words_json({{100, 400, " Hello"}, {600, 900, " world."}, {1500, 1800, " Next"}}));
    auto got = transcribe_track();
    ASSERT_TRUE(got) << got.error().to_string();
    const Tick at = Tick::from_seconds(1);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].text, "Hello world.");
    EXPECT_EQ((*got)[0].range, (core::Trim{at + ms(100), at + ms(900)}));
    EXPECT_EQ((*got)[0].word_starts, (std::vector<Tick>{ms(0), ms(500)}));
    EXPECT_EQ((*got)[1].text, "Next");
    EXPECT_EQ((*got)[1].range, (core::Trim{at + ms(1500), at + ms(1800)}));
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(TranscribeStandIn, TheCommandLineHasTheModelMadeAbsoluteWithLinksResolved) {
    fs::create_directories(root / "models/real");
    root.write("models/real/ggml-small.bin", "m");
    fs::create_symlink("real/ggml-small.bin", root / "models/link.bin");
    fs::create_symlink(root / "models", root / "models-link");
    const fs::path real = fs::canonical(root / "models/real/ggml-small.bin");
    struct Case {
        fs::path model;
    };
    const Case cases[] = {
        {root / "models/real/ggml-small.bin"},
        {root / "models/link.bin"},
        {root / "models-link/real/../link.bin"},
        {"models/link.bin"},  // relative to the current folder
        {"./models-link/real/ggml-small.bin"},
    };
    const fs::path cwd = fs::current_path();
    fs::current_path(root.path());
    const auto project = load();
    for (const Case& c : cases) {
        const auto before = log_lines().size();
        auto got = transcribe(project, 0, c.model, "en", search);
        ASSERT_TRUE(got) << c.model << ": " << got.error().to_string();
        ASSERT_EQ(log_lines().size(), before + 1) << c.model;
        const auto args = last_args();
        ASSERT_EQ(args.size(), 12u) << c.model;
        // The scratch folder in TMPDIR, owner-only, named for captions of the track's file:
        // ".orvo-captions-", six letters or digits, "." and the file's name.
        const fs::path voice = args[3];
        const std::string folder = voice.parent_path().filename().string();
        EXPECT_EQ(voice.parent_path().parent_path(), tmp()) << voice;
        const std::string asset = fs::path(project.manifest.audio[0].asset).filename().string();
        EXPECT_EQ(folder.size(), std::string(".orvo-captions-XXXXXX.").size() + asset.size()) << folder;
        EXPECT_TRUE(folder.starts_with(".orvo-captions-") && folder.ends_with("." + asset)) << folder;
        for (char ch : folder.substr(15, 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << folder;
        const fs::path scratch = voice.parent_path();
        const std::vector<std::string> want = {"-m", real.string(), "-f", voice.string(), "-l", "en", "-oj", "-ml", "1",
                                               "-sow", "-of", (scratch / "speech").string()};
        EXPECT_EQ(args, want) << c.model;
        auto entry = core::json::parse(log_lines().back());
        EXPECT_EQ(entry->find("audio_folder_mode")->as_string(), "0700");
        EXPECT_TRUE(entries(tmp()).empty()) << c.model;
    }
    fs::current_path(cwd);
}

TEST_F(TranscribeStandIn, LanguagesAreAutoOrTwoLowerCaseLetters) {
    const auto project = load();
    for (std::string_view passed : {"auto", "en", "uk", "zz"}) {
        auto got = transcribe(project, 0, model(), passed, search);
        ASSERT_TRUE(got) << passed << ": " << got.error().to_string();
        const auto args = last_args();
        ASSERT_EQ(args.size(), 12u);
        EXPECT_EQ(args[5], passed);
    }
    const auto runs = log_lines().size();
    for (std::string_view refused : {"EN", "En", "eng", "", "e", "a1", "auto ", "AUTO", "ук", "e\n"}) {
        auto got = transcribe(project, 0, model(), refused, search);
        ASSERT_FALSE(got) << refused;
        EXPECT_TRUE(got.error().is(Fault::LanguageCode)) << refused << ": " << got.error().to_string();
    }
    EXPECT_EQ(log_lines().size(), runs);  // the recogniser never ran
    EXPECT_TRUE(entries(tmp()).empty());
}

// The recogniser's lookup: the fixed folders, then PATH's absolute folders.
TEST_F(TranscribeStandIn, LookupTable) {
    auto folder = [&](const std::string& name) {
        fs::create_directories(root / name);
        return root / name;
    };
    const fs::path plain = folder("plain"), dir = folder("dir"), link = folder("link"), good = folder("good"),
                   later = folder("later"), cwd_folder = folder("cwd");
    root.write("plain/whisper-cli", "#!/bin/sh\nexit 0\n");
    fs::permissions(plain / "whisper-cli", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(dir / "whisper-cli");
    fs::create_symlink(ORVO_WHISPER_STAND_IN, link / "whisper-cli");
    fs::create_symlink(ORVO_WHISPER_STAND_IN, good / "whisper-cli");
    fs::create_symlink(ORVO_WHISPER_STAND_IN, later / "whisper-cli");
    fs::create_symlink(ORVO_WHISPER_STAND_IN, cwd_folder / "whisper-cli");
    fs::create_symlink(root / "nothing", folder("dangling") / "whisper-cli");

    struct Case {
        const char* name;
        std::vector<fs::path> fixed;
        std::optional<std::string> path;  // none: PATH unset
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {"fixed folders first", {link}, good.string(), link / "whisper-cli"},
        {"no execute bit, a folder and a dangling link are passed over",
         {plain, dir},
         (root / "dangling").string() + ":" + good.string(),
         good / "whisper-cli"},
        {"relative and empty entries are skipped", {plain}, "cwd::.:" + later.string(), later / "whisper-cli"},
        {"only relative entries", {}, ".:cwd:", std::nullopt},
        {"an empty PATH", {}, "", std::nullopt},
        {"PATH unset leaves the fixed folders", {dir, good}, std::nullopt, good / "whisper-cli"},
        {"PATH unset and nothing fixed", {}, std::nullopt, std::nullopt},
        {"a link is kept as found", {link, good}, std::nullopt, link / "whisper-cli"},
    };
    const fs::path cwd = fs::current_path();
    fs::current_path(root.path());
    const auto project = load();
    for (const Case& c : cases) {
        testing::ScopedEnv path_env;
        if (c.path) path_env.set("PATH", *c.path); else path_env.unset("PATH");
        ProgramSearch s;
        s.recognizer_folders = c.fixed;  // PATH read from the environment
        EXPECT_EQ(find_whisper_cli(s), c.want) << c.name;
        auto got = transcribe(project, 0, model(), "en", s);
        if (c.want) {
            EXPECT_TRUE(got) << c.name << ": " << got.error().to_string();
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_TRUE(got.error().is(Fault::NoRecognizer)) << c.name << ": " << got.error().to_string();
        }
        EXPECT_TRUE(entries(tmp()).empty()) << c.name;
    }
    fs::current_path(cwd);

    // By default PATH is the only place looked in: a recogniser and an ffmpeg in a folder
    // that is not on PATH (where another system's package manager puts them) are not used.
    const ProgramSearch defaults;
    EXPECT_TRUE(defaults.recognizer_folders.empty());
    EXPECT_TRUE(defaults.ffmpeg_paths.empty());
    const fs::path elsewhere = folder("elsewhere");
    root.write("elsewhere/ffmpeg", "#!/bin/sh\n");
    fs::permissions(elsewhere / "ffmpeg", fs::perms::owner_all);
    fs::create_symlink(ORVO_WHISPER_STAND_IN, elsewhere / "whisper-cli");
    for (const auto& [path, recogniser, ffmpeg] :
         {std::tuple{good.string(), std::optional(good / "whisper-cli"), std::optional<fs::path>()},
          std::tuple{elsewhere.string(), std::optional(elsewhere / "whisper-cli"), std::optional(elsewhere / "ffmpeg")},
          std::tuple{std::string(), std::optional<fs::path>(), std::optional<fs::path>()}}) {
        testing::ScopedEnv path_env;
        path_env.set("PATH", path);
        EXPECT_EQ(find_whisper_cli(), recogniser) << path;
        EXPECT_EQ(find_ffmpeg(), ffmpeg) << path;
    }
}

// Output of exactly the largest size is read; one byte more is refused (below).
TEST_F(TranscribeStandIn, OutputOfExactly32MiBIsRead) {
    const std::string body = R"({"transcription":[{"offsets":{"from":10,"to":20},"text":"big"}]})";
    root.write("largest.json", body + std::string((32u << 20) - body.size(), ' '));
    env.set("ORVO_STAND_IN_MODE", "raw");
    env.set("ORVO_STAND_IN_OUTPUT", (root / "largest.json").string());
    auto got = transcribe_track();
    ASSERT_TRUE(got) << got.error().to_string();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].text, "big");
    EXPECT_TRUE(entries(tmp()).empty());
}

// What one failing run changes from the fixture's defaults.
struct FailingRun {
    core::Manifest& manifest;
    ProgramSearch& search;
    ScopedEnvRef env;
    fs::path model;
    std::string language = "en";
    std::size_t track = 0;
};

// Every failure of a run, each with the temporary folder left empty.
TEST_F(TranscribeStandIn, FailureTable) {
    const std::string enoent = std::make_error_code(std::errc::no_such_file_or_directory).message();
    const std::string recogniser = "Розпізнавач мовлення " + (root / "bin/whisper-cli").string();
    auto unreadable = [&](const std::string& why) {
        return "Не вдалося прочитати результат розпізнавача мовлення " + (root / "bin/whisper-cli").string() + ": " +
               why;
    };
    root.write("many.json", sentences(12000) + "]");
    root.write("too-many.json", sentences(12000) + ",[29000,29001,\"b.\"]]");
    root.write("long-word.json", "[[0,100,\"" + std::string(501, 'y') + "\"]]");
    root.write("no-offsets.json", R"({"transcription":[{"text":"a","timestamps":{}}]})");
    root.write("twice.json", R"({"transcription":[{"offsets":{"from":0,"to":5},"text":"a","text":"b"}]})");
    root.write("no-to.json", R"({"transcription":[{"offsets":{"from":0},"text":"a"}]})");
    root.write("cut.json", R"({"transcription":[{"offsets":{"from":0,"to":5},"text":"a"})");
    const std::string body = R"({"transcription":[]})";
    root.write("too-large.json", body + std::string((32u << 20) + 1 - body.size(), ' '));
    fs::create_directories(root / "broken-bin");
    root.write("broken-bin/whisper-cli", "#!/nonexistent/interpreter\n");
    fs::permissions(root / "broken-bin/whisper-cli", fs::perms::owner_all);
    fs::create_directories(root / "empty-bin");
    fs::create_directory(root / "model-folder");

    bundle_file("audio24.wav", silence(2, 8000, 1, 24));
    bundle_file("three.wav", silence(2, 8000, 3));
    bundle_file("float.wav", silence(2, 8000, 1, 32, 3));
    bundle_file("slow.wav", silence(2, 7999));
    bundle_file("fast.wav", silence(0.1, 192001));
    bundle_file("text.wav", {'h', 'e', 'l', 'l', 'o'});
    bundle_file("short.wav", silence(1));
    bundle_file("gone.wav", silence(1));
    auto cut = silence(2);  // the header declares 2 s of data; the file holds 1 s
    cut.resize(cut.size() - 16000);
    bundle_file("cut.wav", cut);
    bundle_file("long.wav", silence(30));

    using Change = std::function<void(FailingRun&)>;
    auto file = [](std::string asset, double seconds = 2) -> Change {
        return [asset, seconds](FailingRun& r) {
            r.manifest.audio[0].asset = asset;
            r.manifest.audio[0].length = r.manifest.audio[0].source_length = core::testing::sec(seconds);
        };
    };
    auto answer = [this](const char* mode, std::string name) -> Change {
        return [this, mode, name](FailingRun& r) {
            r.env.set("ORVO_STAND_IN_MODE", mode);
            r.env.set("ORVO_STAND_IN_OUTPUT", (root / name).string());
            r.env.set("ORVO_STAND_IN_WORDS", "@" + (root / name).string());
        };
    };
    // A 30 s track from the start of a 40 s recording.
    auto long_track = [](FailingRun& r) {
        r.manifest.audio[0].asset = "long.wav";
        r.manifest.audio[0].at = Tick::zero();
        r.manifest.audio[0].length = r.manifest.audio[0].source_length = Tick::from_seconds(30);
        r.manifest.duration = Tick::from_seconds(40);
    };
    struct Case {
        const char* name;
        Change setup;
        std::string error;
        bool ran = false;  // whether the recogniser was started
        std::function<void()> after_load = [] {};
    };
    const Case cases[] = {
        {"no recogniser", [&](FailingRun& r) { r.search.recognizer_folders = {root / "empty-bin"}; },
         kNotOnPathUk + ": Install whisper.cpp (whisper-cli) first"},
        {"no model file", [&](FailingRun& r) { r.model = root / "missing.bin"; }, "Choose a local whisper.cpp model"},
        {"a folder as model", [&](FailingRun& r) { r.model = root / "model-folder"; },
         "Choose a local whisper.cpp model"},
        {"a bad language", [](FailingRun& r) { r.language = "EN"; }, "Expected auto or a two-letter language code"},
        {"no such track", [](FailingRun& r) { r.track = 1; }, "No such audio track"},
        {"24-bit samples", file("audio24.wav"), "Expected mono/stereo PCM16 audio"},
        {"three channels", file("three.wav"), "Expected mono/stereo PCM16 audio"},
        {"float samples", file("float.wav"), "Expected mono/stereo PCM16 audio"},
        {"below 8 kHz", file("slow.wav"), "Expected mono/stereo PCM16 audio"},
        {"above 192 kHz", file("fast.wav", 0.1), "Expected mono/stereo PCM16 audio"},
        {"not a WAV file", file("text.wav"), std::string(core::wav_error_text(core::WavError::NotWave))},
        {"a track file gone after loading", file("gone.wav", 1),
         core::app_error(core::io_error("gone.wav", std::make_error_code(std::errc::no_such_file_or_directory))).text(),
         false,
         [&] { fs::remove(bundle() / "gone.wav"); }},
        {"a track at the video's end", [](FailingRun& r) { r.manifest.audio[0].at = r.manifest.duration; },
         "Selected audio track is outside the video"},
        {"a sequence track past the edited duration",
         [](FailingRun& r) {
             r.manifest.removed = {{Tick::from_seconds(1), Tick::from_seconds(4)}};
             r.manifest.audio[0].on_sequence = true;
             r.manifest.audio[0].at = Tick::from_seconds(7);
         },
         "Selected audio track is outside the video"},
        {"a file shorter than its track",
         [](FailingRun& r) {
             r.manifest.audio[0].asset = "short.wav";
             r.manifest.audio[0].source_length = Tick::from_seconds(5);
             r.manifest.audio[0].offset = Tick::from_seconds(2);
             r.manifest.audio[0].length = Tick::from_seconds(1);
         },
         "Selected audio track is empty"},
        {"data cut short", file("cut.wav"), "Truncated audio"},
        {"a recogniser that cannot start", [&](FailingRun& r) { r.search.recognizer_folders = {root / "broken-bin"}; },
         "Install whisper.cpp to enable local transcription: " +
             std::make_error_code(std::errc::no_such_file_or_directory).message()},
        {"the recogniser fails", [](FailingRun& r) { r.env.set("ORVO_STAND_IN_MODE", "fail"); },
         recogniser + " завершився з кодом 1: whisper.cpp could not transcribe with the selected model", true},
        {"the recogniser is killed", [](FailingRun& r) { r.env.set("ORVO_STAND_IN_MODE", "killed"); },
         recogniser + " зупинено сигналом 15: whisper.cpp could not transcribe with the selected model", true},
        {"no output file", [](FailingRun& r) { r.env.set("ORVO_STAND_IN_MODE", "silent"); },
         recogniser + " завершився, не записавши результату: " + enoent, true},
        {"output above 32 MiB", answer("raw", "too-large.json"), unreadable("Transcription exceeds 32 MiB"), true},
        {"a word without offsets", answer("raw", "no-offsets.json"),
         unreadable("missing field `offsets` at line 1 column 46"), true},
        {"a text given twice", answer("raw", "twice.json"), unreadable("duplicate field `text` at line 1 column 59"),
         true},
        {"offsets without to", answer("raw", "no-to.json"), unreadable("missing field `to` at line 1 column 39"), true},
        {"a cut-off file", answer("raw", "cut.json"), unreadable("EOF while parsing a list at line 1 column 59"),
         true},
        {"a negative time",
         [](FailingRun& r) { r.env.set("ORVO_STAND_IN_WORDS", words_json({{0, 5, "a"}, {-20, 5, "b"}})); },
         "Invalid Whisper timestamp", true},
        {"12,001 captions",
         [&](FailingRun& r) {
             long_track(r);
             answer("words", "too-many.json")(r);
         },
         "Too many captions", true},
        {"12,001 fragments",
         [&](FailingRun& r) {
             long_track(r);
             answer("words", "many.json")(r);
             r.manifest.audio[0].on_sequence = true;
             // Output time 10.0005 s lies inside the caption from 10.000 s to 10.001 s.
             r.manifest.removed = {{Tick::from_units(100005, 10000), Tick::from_seconds(12)}};
         },
         "Too many caption fragments", true},
        {"a caption of 501 characters", answer("words", "long-word.json"),
         "invalid project: caption must contain 1\u2013500 printable characters", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedEnv case_env;
        case_env.set("ORVO_STAND_IN_MODE", "words");
        case_env.set("ORVO_STAND_IN_WORDS", words_json({{0, 300, "fine"}}));
        const core::Manifest saved = manifest;
        ProgramSearch s = search;
        FailingRun r{manifest, s, case_env, model()};
        c.setup(r);
        const auto project = load();
        manifest = saved;
        c.after_load();
        const auto before = log_lines().size();
        auto got = transcribe(project, r.track, r.model, r.language, s);
        ASSERT_FALSE(got);
        EXPECT_EQ(scratch_masked(got.error().chain()), c.error);
        EXPECT_EQ(log_lines().size() > before, c.ran);
        EXPECT_TRUE(entries(tmp()).empty());
    }
}

// The recogniser's absence and failures name the program or its output and say what to do, in the
// language of the moment; the fixed text under them stays as it is.
TEST_F(TranscribeStandIn, RecognizerFailuresInBothLanguages) {
    root.write("cut.json", R"({"transcription":[{"offsets":{"from":0,"to":5},"text":"a"})");
    fs::create_directories(root / "empty-bin");
    const std::string program = (root / "bin/whisper-cli").string();
    const std::string no_tmp = (root / "no-tmp").string();
    const std::string enoent = std::make_error_code(std::errc::no_such_file_or_directory).message();
    const std::string failed = ": whisper.cpp could not transcribe with the selected model";
    struct Case {
        const char* name;
        std::function<void(ProgramSearch&, ScopedEnvRef)> setup;
        std::string uk, en;
    };
    const Case cases[] = {
        {"not on PATH", [&](ProgramSearch& s, ScopedEnvRef) { s.recognizer_folders = {root / "empty-bin"}; },
         kNotOnPathUk + ": Install whisper.cpp (whisper-cli) first",
         kNotOnPathEn + ": Install whisper.cpp (whisper-cli) first"},
        {"exits with 1", [](ProgramSearch&, ScopedEnvRef e) { e.set("ORVO_STAND_IN_MODE", "fail"); },
         "Розпізнавач мовлення " + program + " завершився з кодом 1" + failed,
         "The speech recogniser " + program + " exited with status 1" + failed},
        {"exits 0 without output", [](ProgramSearch&, ScopedEnvRef e) { e.set("ORVO_STAND_IN_MODE", "silent"); },
         "Розпізнавач мовлення " + program + " завершився, не записавши результату: " + enoent,
         "The speech recogniser " + program + " finished without writing its output: " + enoent},
        {"output that is not JSON",
         [&](ProgramSearch&, ScopedEnvRef e) {
             e.set("ORVO_STAND_IN_MODE", "raw");
             e.set("ORVO_STAND_IN_OUTPUT", (root / "cut.json").string());
         },
         "Не вдалося прочитати результат розпізнавача мовлення " + program +
             ": EOF while parsing a list at line 1 column 59",
         "Cannot read the output of the speech recogniser " + program +
             ": EOF while parsing a list at line 1 column 59"},
        {"TMPDIR missing", [&](ProgramSearch&, ScopedEnvRef e) { e.set("TMPDIR", no_tmp); },
         "Тимчасова тека " + no_tmp + " (TMPDIR) недоступна: " + enoent,
         "The temporary folder " + no_tmp + " (TMPDIR) cannot be used: " + enoent},
    };
    const auto project = load();
    for (const Case& c : cases) {
        for (const Language language : {Language::Ukrainian, Language::English}) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::string(language.code()));
            testing::ScopedEnv case_env;
            case_env.set("ORVO_STAND_IN_WORDS", words_json({{0, 300, "fine"}}));
            ProgramSearch s = search;
            c.setup(s, case_env);
            ThreadLanguage speaking(language);
            auto got = transcribe(project, 0, model(), "en", s);
            ASSERT_FALSE(got);
            EXPECT_EQ(scratch_masked(got.error().chain()), language == Language::English ? c.en : c.uk);
            EXPECT_TRUE(entries(tmp()).empty());
        }
    }
}

// The fragment limit is not reached when no caption crosses the cut: 12,000
// captions come back in source time, those after the cut moved by it.
TEST_F(TranscribeStandIn, TwelveThousandCaptionsOnTheSequenceMapBack) {
    root.write("many.json", sentences(12000) + "]");
    bundle_file("long.wav", silence(30));
    core::AudioTrack& t = manifest.audio[0];
    t.asset = "long.wav";
    t.at = Tick::zero();
    t.on_sequence = true;
    t.length = t.source_length = Tick::from_seconds(30);
    manifest.duration = Tick::from_seconds(40);
    // The cut lies in the pause between the captions at 10.000 and 10.002 s.
    manifest.removed = {{Tick::from_units(100015, 10000), Tick::from_seconds(12)}};
    env.set("ORVO_STAND_IN_WORDS", "@" + (root / "many.json").string());
    auto got = transcribe_track();
    ASSERT_TRUE(got) << got.error().to_string();
    ASSERT_EQ(got->size(), 12000u);
    const Tick shift = Tick::from_seconds(12) - Tick::from_units(100015, 10000);
    EXPECT_EQ((*got)[5000].range, (core::Trim{ms(10000), ms(10001)}));
    EXPECT_EQ((*got)[5001].range, (core::Trim{ms(10002) + shift, ms(10003) + shift}));
    EXPECT_EQ((*got)[11999].range, (core::Trim{ms(23998) + shift, ms(23999) + shift}));
    EXPECT_TRUE(entries(tmp()).empty());
}

}  // namespace
}  // namespace orvo::encode::transcribe
