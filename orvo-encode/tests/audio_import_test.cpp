// Audio import with Debian's ffmpeg on speech made by espeak-ng
// and tones made by sox, and with the stand-in ffmpeg of tests/stand-in/ for
// converted files that real ffmpeg never writes (tests named StandIn).

#include "orvo_encode/audio_import.hpp"
#include "orvo_encode/mixer.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_core/wav_stream.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvo::encode::audio {
namespace {

namespace fs = std::filesystem;
namespace t = core::testing;
using orvo::test_support::run;
using orvo::test_support::Stderr;
using orvo::test_support::TempDir;

const fs::path kDebianFfmpeg = "/usr/bin/ffmpeg";
const fs::path kStandIn = fs::path(ORVO_STAND_IN_DIR) / "ffmpeg-import-stand-in";
constexpr const char* kSpeech = "Open the settings. Choose audio input now.";
constexpr std::int64_t kRate = 48000;

// Debian's ffmpeg and nothing else.
ProgramSearch real_ffmpeg() {
    ProgramSearch search;
    search.ffmpeg_paths = {kDebianFfmpeg};
    search.path_folders = std::vector<fs::path>{};
    return search;
}

// One program at a fixed path, nothing on PATH.
ProgramSearch only(const fs::path& program) {
    ProgramSearch search;
    search.ffmpeg_paths = {program};
    search.path_folders = std::vector<fs::path>{};
    return search;
}

void must_run(const std::vector<std::string>& argv) {
    const auto r = run(argv, Stderr::join);
    ASSERT_TRUE(r.ok()) << orvo::test_support::command_line(argv) << "\n" << r.out;
}

// ffprobe's key=value lines for the entries asked.
std::map<std::string, std::string> probe(const fs::path& file, const std::string& entries,
                                         const std::string& streams = "a:0") {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (!streams.empty()) argv.insert(argv.end(), {"-select_streams", streams});
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1", "file:" + file.string()});
    const auto r = run(argv, Stderr::join);
    EXPECT_TRUE(r.ok()) << r.out;
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The playing time of a source as ffprobe's container reading gives it: the
// duration less the start time (an MP3's first sample plays after its
// encoder delay, which the duration counts).
double source_seconds(const fs::path& file) {
    auto v = probe(file, "format=duration,start_time", "");
    const double start = v["start_time"] == "N/A" ? 0.0 : std::stod(v["start_time"]);
    return std::stod(v["duration"]) - std::max(start, 0.0);
}

// Frames of a WAV file as soxi counts them.
std::int64_t soxi_frames(const fs::path& file) {
    const auto r = run({"soxi", "-s", file.string()}, Stderr::join);
    EXPECT_TRUE(r.ok()) << r.out;
    return std::stoll(r.out);
}

struct Pcm {
    core::WavFormat format;
    std::vector<std::int16_t> samples;  // interleaved
};

Pcm read_pcm(const fs::path& file) {
    Pcm pcm;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << file;
    if (fd < 0) return pcm;
    core::FdInput input{core::UniqueFd(fd)};
    core::BufferedReader reader(input);
    auto wav = core::WavStream::open(reader);
    EXPECT_TRUE(wav) << file;
    if (!wav) return pcm;
    pcm.format = wav->format();
    std::vector<std::int16_t> block(8192);
    for (;;) {
        auto n = wav->read_samples(block);
        EXPECT_TRUE(n);
        if (!n || *n == 0) break;
        pcm.samples.insert(pcm.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return pcm;
}

// The frequency of a tone on the left channel, from its rising zero crossings.
double tone_hz(const Pcm& pcm) {
    const std::size_t channels = pcm.format.channels;
    std::size_t rises = 0;
    for (std::size_t i = channels; i < pcm.samples.size(); i += channels)
        if (pcm.samples[i - channels] < 0 && pcm.samples[i] >= 0) ++rises;
    const double seconds = static_cast<double>(pcm.samples.size() / channels) / pcm.format.sample_rate;
    return static_cast<double>(rises) / seconds;
}

std::string text_of(const Error& e) { return e.to_string(); }

std::optional<std::error_code> io_code(const Error& e) {
    if (const auto* io = std::get_if<Error::Io>(&e.value)) return io->source;
    return std::nullopt;
}

bool is_asset_name(const std::string& name) {
    static const std::regex pattern("audio-[A-Za-z0-9]{6}\\.wav");
    return std::regex_match(name, pattern);
}

class AudioImportTest : public ::testing::Test {
public:
    AudioImportTest() {
        bundle.write("screen.mp4", "");
        bundle.write("telemetry.jsonl", "");
        manifest = t::plain_manifest(10);
        bundle.write("project.json", manifest.to_json(core::json::Layout::Pretty).value());
    }
    ~AudioImportTest() override {
        Language::activate(Language::Ukrainian);
        ::unsetenv("ORVO_FFMPEG_STAND_IN");
        ::unsetenv("ORVO_FFMPEG_STAND_IN_LOG");
    }

    // The names in the bundle folder.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(bundle.path())) names.insert(e.path().filename().string());
        return names;
    }
    // Entries an import may leave behind: its scratch folder and new files.
    std::vector<std::string> import_leftovers() const {
        std::vector<std::string> out;
        for (const auto& name : entries())
            if (name.starts_with(".orvo-audio-") || name.starts_with("audio-")) out.push_back(name);
        return out;
    }

    // espeak-ng's speech (22,050 Hz mono WAV), converted to another format by ffmpeg.
    fs::path speech(const std::string& extension) {
        const fs::path wav = sources / "speech.wav";
        if (!fs::exists(wav)) must_run({"espeak-ng", "-w", wav.string(), kSpeech});
        if (extension == "wav") return wav;
        static const std::map<std::string, std::string> codecs = {
            {"flac", "flac"}, {"mp3", "libmp3lame"}, {"m4a", "aac"}, {"opus", "libopus"}};
        const fs::path out = sources / ("speech." + extension);
        if (!fs::exists(out))
            must_run({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + wav.string(), "-c:a", codecs.at(extension),
                      "file:" + out.string()});
        return out;
    }

    // A sox sine tone.
    fs::path tone(const std::string& name, double hz, double seconds, int rate = 44100) {
        const fs::path out = sources / name;
        must_run({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", out.string(), "synth",
                  std::to_string(seconds), "sine", std::to_string(hz)});
        return out;
    }

    std::expected<core::timeline::Project, core::Error> load() {
        return core::timeline::Project::load(bundle.path().c_str());
    }

    // The failure of an import that must leave the bundle as it was.
    Error failure(const fs::path& source, const ProgramSearch& search, std::string_view name = "x") {
        const auto before = entries();
        auto r = import_track(bundle.path(), source, name, Tick::zero(), search);
        EXPECT_FALSE(r) << "imported " << (r ? r->track.asset : "");
        EXPECT_EQ(entries(), before);
        EXPECT_TRUE(import_leftovers().empty());
        return r ? Error{} : r.error();
    }

    void stand_in(const char* mode) { ::setenv("ORVO_FFMPEG_STAND_IN", mode, 1); }

    TempDir bundle;
    TempDir sources;
    core::Manifest manifest;
};

// ---------------------------------------------------------------- real ffmpeg

class RealFfmpegFormats : public AudioImportTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealFfmpegFormats, SpeechBecomesA48kStereo16BitTrackTheMixerPlays) {
    const fs::path source = speech(GetParam());
    const Tick at = Tick::from_units(kRate / 2, kRate);  // 0.5 s, a whole frame
    auto imported = import_track(bundle.path(), source, "Speech", at, real_ffmpeg());
    ASSERT_TRUE(imported) << imported.error().chain();
    const core::AudioTrack& track = imported->track;

    // The new bundle file, and nothing else left.
    EXPECT_TRUE(is_asset_name(track.asset)) << track.asset;
    EXPECT_EQ(imported->file.path(), bundle / track.asset);
    EXPECT_EQ(import_leftovers(), std::vector<std::string>{track.asset});

    // 48 kHz stereo 16-bit PCM, as ffprobe and soxi see it.
    const fs::path file = bundle / track.asset;
    auto stream = probe(file, "stream=codec_name,sample_rate,channels,bits_per_sample");
    EXPECT_EQ(stream["codec_name"], "pcm_s16le");
    EXPECT_EQ(stream["sample_rate"], "48000");
    EXPECT_EQ(stream["channels"], "2");
    EXPECT_EQ(stream["bits_per_sample"], "16");
    const std::int64_t frames = soxi_frames(file);

    // Its duration, within 50 ms of the source's.
    EXPECT_EQ(track.length, Tick::from_units(frames, kRate));
    EXPECT_EQ(track.source_length, track.length);
    EXPECT_NEAR(track.length.to_seconds(), source_seconds(source), 0.050) << GetParam();
    EXPECT_EQ(track.name, "Speech");
    EXPECT_EQ(track.at, at);
    EXPECT_EQ(track.offset, Tick::zero());
    EXPECT_EQ(track.gain, 1.0f);
    EXPECT_FALSE(track.on_sequence);
    EXPECT_FALSE(track.muted);

    // The project takes the track, and the mixer plays the file's frames from `at` on.
    auto project = load();
    ASSERT_TRUE(project) << project.error().to_string();
    auto set = project->set_audio({track});
    ASSERT_TRUE(set) << set.error().to_string();
    imported->file.keep();
    auto mixer = Mixer::open(*project);
    ASSERT_TRUE(mixer) << mixer.error().chain();
    ASSERT_EQ(mixer->input_count(), 1u);
    const Pcm pcm = read_pcm(file);
    ASSERT_EQ(pcm.samples.size(), static_cast<std::size_t>(frames) * 2);
    constexpr std::uint64_t kFirstFileFrame = 24000;  // 0.5 s into the speech
    std::vector<StereoFrame> out(4096);
    auto mixed = mixer->block(kRate / 2 + kFirstFileFrame, kRate, out);
    ASSERT_TRUE(mixed) << mixed.error().chain();
    float loudest = 0;
    // The frame positions fall on whole file frames up to the rounding of the
    // mixer's double-precision position (a fraction of about 1e-9 at most).
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t k = kFirstFileFrame + i;
        ASSERT_NEAR(out[i][0], static_cast<float>(pcm.samples[2 * k]) / 32768.0f, 1e-6) << i;
        ASSERT_NEAR(out[i][1], static_cast<float>(pcm.samples[2 * k + 1]) / 32768.0f, 1e-6) << i;
        loudest = std::max(loudest, std::abs(out[i][0]));
    }
    EXPECT_GT(loudest, 0.05f);  // speech, not silence
    // Before `at` the track is silent.
    auto before = mixer->block(0, kRate, out);
    ASSERT_TRUE(before);
    for (const auto& frame : out) ASSERT_EQ(frame, (StereoFrame{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Speech, RealFfmpegFormats, ::testing::Values("wav", "flac", "mp3", "m4a", "opus"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(AudioImportTest, TextFileIsUnreadableInBothLanguages) {
    const fs::path source = sources / "notes.txt";
    sources.write("notes.txt", "Not audio at all.\n");
    const Error uk = failure(source, real_ffmpeg());
    EXPECT_EQ(text_of(uk), "Не вдалося прочитати цей аудіофайл");
    Language::activate(Language::English);
    const Error en = failure(source, real_ffmpeg());
    EXPECT_EQ(text_of(en), "Couldn\u2019t read this audio file");
    // The text is picked when shown.
    EXPECT_EQ(text_of(uk), "Couldn\u2019t read this audio file");
}

TEST_F(AudioImportTest, M4aCutBeforeItsIndexIsUnreadable) {
    speech("m4a");
    const std::string bytes = sources.read("speech.m4a");
    // ffmpeg writes the index (moov) after the media data: the first half has none.
    const std::string half = bytes.substr(0, bytes.size() / 2);
    ASSERT_EQ(half.find("moov"), std::string::npos);
    ASSERT_NE(bytes.find("moov", half.size()), std::string::npos);
    sources.write("cut.m4a", half);
    EXPECT_EQ(text_of(failure(sources / "cut.m4a", real_ffmpeg())), "Не вдалося прочитати цей аудіофайл");
    Language::activate(Language::English);
    EXPECT_EQ(text_of(failure(sources / "cut.m4a", real_ffmpeg())), "Couldn\u2019t read this audio file");
}

TEST_F(AudioImportTest, Mp3CutInHalfStillConverts) {
    const fs::path whole = speech("mp3");
    const std::string bytes = sources.read("speech.mp3");
    sources.write("cut.mp3", bytes.substr(0, bytes.size() / 2));
    auto full = import_track(bundle.path(), whole, "full", Tick::zero(), real_ffmpeg());
    auto cut = import_track(bundle.path(), sources / "cut.mp3", "cut", Tick::zero(), real_ffmpeg());
    ASSERT_TRUE(full) << full.error().chain();
    ASSERT_TRUE(cut) << cut.error().chain();
    const double ratio = cut->track.length.to_seconds() / full->track.length.to_seconds();
    EXPECT_GT(ratio, 0.35);
    EXPECT_LT(ratio, 0.65);
    EXPECT_EQ(cut->track.length, Tick::from_units(soxi_frames(bundle / cut->track.asset), kRate));
}

TEST_F(AudioImportTest, WavWithoutFramesIsAnEmptyTrack) {
    const fs::path source = sources / "empty.wav";
    must_run({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", source.string(), "trim", "0", "0"});
    // ffmpeg itself converts it with status 0 into a WAV without frames.
    const fs::path converted = sources / "converted.wav";
    std::vector<std::string> argv = {kDebianFfmpeg.string()};
    for (auto& a : converter_arguments(source, converted)) argv.push_back(a);
    must_run(argv);
    EXPECT_EQ(soxi_frames(converted), 0);

    EXPECT_TRUE(failure(source, real_ffmpeg()).is(Fault::EmptyAudioTrack));
    EXPECT_EQ(text_of(failure(source, real_ffmpeg())), "empty audio track");
}

TEST_F(AudioImportTest, NamesThatLookLikeAProtocolOrAnOptionImportAsThemselves) {
    // Beside them, the files a concatenation of "a.wav|b.wav" would read.
    tone("a.wav", 220, 0.4);
    tone("b.wav", 330, 0.5);
    tone("concat:a.wav|b.wav", 880, 1.6);
    const fs::path dash = sources / "-i.mp3";
    must_run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=660:duration=1.2", "-c:a",
              "libmp3lame", "file:" + dash.string()});

    struct Case {
        const char* name;
        double hz, seconds;
    };
    for (const Case& c : {Case{"concat:a.wav|b.wav", 880, 1.6}, Case{"-i.mp3", 660, 1.2}}) {
        SCOPED_TRACE(c.name);
        // Absolute, and relative to the current folder.
        for (bool relative : {false, true}) {
            const fs::path cwd = fs::current_path();
            if (relative) fs::current_path(sources.path());
            auto r = import_track(bundle.path(), relative ? fs::path(c.name) : sources / c.name, c.name, Tick::zero(),
                                  real_ffmpeg());
            if (relative) fs::current_path(cwd);
            ASSERT_TRUE(r) << r.error().chain();
            EXPECT_EQ(r->track.name, c.name);
            EXPECT_NEAR(r->track.length.to_seconds(), c.seconds, 0.050);
            EXPECT_NEAR(tone_hz(read_pcm(r->file.path())), c.hz, 10);
        }
    }
}

TEST_F(AudioImportTest, NameIsCutToItsFirst52Scalars) {
    // 60 scalars of one, two, three and four bytes.
    std::vector<std::string> scalars;
    for (const char* piece : {"З", "в", "у", "к", "’", " ", "🎙", "a"})
        for (int i = 0; i < 7; ++i) scalars.emplace_back(piece);
    scalars.resize(60, "ї");
    std::string name, first52;
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        name += scalars[i];
        if (i < 52) first52 += scalars[i];
    }
    ASSERT_EQ(core::utf8::count_scalars(name), 60u);

    auto r = import_track(bundle.path(), tone("tone.wav", 440, 0.3), name, Tick::zero(), real_ffmpeg());
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->track.name, first52);
    EXPECT_EQ(core::utf8::count_scalars(r->track.name), 52u);
    EXPECT_TRUE(core::utf8::is_valid(r->track.name));

    // A short name stays whole.
    auto s = import_track(bundle.path(), sources / "tone.wav", "Озвучка", Tick::zero(), real_ffmpeg());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->track.name, "Озвучка");
}

TEST(AudioImportText, FirstScalarsAndValidUtf8) {
    EXPECT_EQ(first_scalars("", 52), "");
    EXPECT_EQ(first_scalars("abc", 2), "ab");
    EXPECT_EQ(first_scalars("абв", 2), "аб");
    EXPECT_EQ(first_scalars("a🎙b", 2), "a🎙");
    EXPECT_EQ(first_scalars("ab", 0), "");
    EXPECT_EQ(valid_utf8("plain"), "plain");
    EXPECT_EQ(valid_utf8("a\xFF" "b"), "a\uFFFD" "b");
    EXPECT_EQ(valid_utf8("\xC0\xAF"), "\uFFFD\uFFFD");           // overlong
    EXPECT_EQ(valid_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(valid_utf8("я\xD1"), "я\uFFFD");                    // cut sequence
}

TEST_F(AudioImportTest, InvalidBytesOfTheNameAreReplaced) {
    auto r = import_track(bundle.path(), tone("tone.wav", 440, 0.3), "voice\xFF take", Tick::zero(), real_ffmpeg());
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->track.name, "voice\uFFFD take");
}

TEST_F(AudioImportTest, TwoImportsOfOneSourceGiveTwoAssets) {
    const fs::path source = speech("wav");
    auto a = import_track(bundle.path(), source, "one", Tick::zero(), real_ffmpeg());
    auto b = import_track(bundle.path(), source, "one", Tick::zero(), real_ffmpeg());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->track.asset, b->track.asset);
    EXPECT_TRUE(is_asset_name(a->track.asset) && is_asset_name(b->track.asset));
    EXPECT_EQ(a->track.length, b->track.length);
    EXPECT_EQ(bundle.read(a->track.asset), bundle.read(b->track.asset));
    EXPECT_EQ(import_leftovers().size(), 2u);
}

TEST_F(AudioImportTest, ImportsRunAtOnce) {
    const fs::path source = speech("flac");
    constexpr int kImports = 4;
    std::vector<std::optional<std::expected<ImportedTrack, Error>>> results(kImports);
    std::vector<std::thread> threads;
    for (int i = 0; i < kImports; ++i)
        threads.emplace_back([&, i] { results[i] = import_track(bundle.path(), source, "x", Tick::zero(), real_ffmpeg()); });
    for (auto& th : threads) th.join();
    std::set<std::string> assets;
    for (auto& r : results) {
        ASSERT_TRUE(*r) << (*r).error().chain();
        assets.insert((**r).track.asset);
    }
    EXPECT_EQ(assets.size(), static_cast<std::size_t>(kImports));
    EXPECT_EQ(import_leftovers().size(), static_cast<std::size_t>(kImports));
}

TEST_F(AudioImportTest, DroppedGuardDeletesTheFileAKeptOneLeavesIt) {
    const fs::path source = tone("tone.wav", 440, 0.3);
    fs::path dropped_path;
    {
        auto dropped = import_track(bundle.path(), source, "dropped", Tick::zero(), real_ffmpeg());
        ASSERT_TRUE(dropped);
        dropped_path = dropped->file.path();
        EXPECT_TRUE(fs::is_regular_file(dropped_path));
    }
    EXPECT_FALSE(fs::exists(dropped_path));
    EXPECT_TRUE(import_leftovers().empty());

    fs::path kept_path;
    {
        auto kept = import_track(bundle.path(), source, "kept", Tick::zero(), real_ffmpeg());
        ASSERT_TRUE(kept);
        kept_path = kept->file.path();
        kept->file.keep();
    }
    EXPECT_TRUE(fs::is_regular_file(kept_path));
    EXPECT_EQ(import_leftovers(), std::vector<std::string>{kept_path.filename().string()});
    EXPECT_GT(fs::file_size(kept_path), 44u);
}

// ------------------------------------------------------ finding and starting

// Said as the missing program, naming the file and what to install, in either language.
TEST_F(AudioImportTest, NoFfmpegFoundNamesTheFileAndWhatToInstall) {
    const fs::path source = speech("wav");
    ProgramSearch none;
    none.ffmpeg_paths = {};
    none.path_folders = std::vector<fs::path>{sources.path()};  // no "ffmpeg" in it
    const struct {
        Language language;
        std::string expected;
    } cases[] = {
        {Language::Ukrainian,
         "Щоб перетворити speech.wav на WAV, потрібен ffmpeg, а його не встановлено: У жодній теці зі змінної PATH "
         "немає програми ffmpeg. Установіть пакет Debian ffmpeg (sudo apt install ffmpeg)"},
        {Language::English,
         "Converting speech.wav to WAV needs ffmpeg, which is not installed: No folder of PATH holds an ffmpeg "
         "program. Install the Debian package ffmpeg (sudo apt install ffmpeg)"},
    };
    for (const auto& c : cases) {
        const ThreadLanguage language(c.language);
        EXPECT_EQ(app_error(failure(source, none)).text(), c.expected);
    }
}

TEST_F(AudioImportTest, StandInThatCannotBeStartedGivesTheSystemsError) {
    const fs::path source = speech("wav");
    // A file at a fixed path without any execute bit.
    const fs::path plain = sources / "ffmpeg-not-executable-stand-in";
    sources.write("ffmpeg-not-executable-stand-in", "#!/bin/sh\nexit 0\n");
    ::chmod(plain.c_str(), 0644);
    const Error denied = failure(source, only(plain));
    ASSERT_TRUE(io_code(denied)) << denied.to_string();
    EXPECT_EQ(*io_code(denied), std::errc::permission_denied);
    // An executable script whose interpreter is missing.
    const fs::path orphan = sources / "ffmpeg-missing-interpreter-stand-in";
    sources.write("ffmpeg-missing-interpreter-stand-in", "#!/nonexistent/interpreter\n");
    ::chmod(orphan.c_str(), 0755);
    const Error missing = failure(source, only(orphan));
    ASSERT_TRUE(io_code(missing)) << missing.to_string();
    EXPECT_EQ(*io_code(missing), std::errc::no_such_file_or_directory);
}

TEST_F(AudioImportTest, StandInSeesTheExactArgumentList) {
    const fs::path source = speech("wav");
    const fs::path log = sources / "arguments.log";
    stand_in("log");
    ::setenv("ORVO_FFMPEG_STAND_IN_LOG", log.c_str(), 1);
    // Relative source, made absolute from the current folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(sources.path());
    auto r = import_track(bundle.path(), "speech.wav", "logged", Tick::zero(), only(kStandIn));
    fs::current_path(cwd);
    ASSERT_TRUE(r) << r.error().chain();

    std::string line = sources.read("arguments.log");
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t nul; (nul = line.find('\0', start)) != std::string::npos; start = nul + 1)
        args.push_back(line.substr(start, nul - start));
    args.push_back(line.substr(start));
    ASSERT_EQ(args.size(), 18u);
    // The scratch folder's name is random but for what it is and the source it is made from;
    // the rest is fixed.
    const std::string target = args[17];
    const std::string prefix = "file:" + bundle.path().string() + "/.orvo-audio-";
    ASSERT_TRUE(target.starts_with(prefix)) << target;
    const std::string scratch = target.substr(prefix.size());
    const std::string source_name = source.filename().string();
    EXPECT_TRUE(scratch.ends_with("." + source_name + "/audio.wav")) << scratch;
    EXPECT_TRUE(std::regex_match(scratch.substr(0, 6), std::regex("[A-Za-z0-9]{6}"))) << scratch;
    const std::vector<std::string> expected = {"-nostdin", "-v", "error", "-protocol_whitelist", "file",
                                               "-i", "file:" + source.string(),
                                               "-map", "0:a:0", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2",
                                               "-f", "wav", target};
    EXPECT_EQ(args, expected);
    EXPECT_EQ(converter_arguments(source, target.substr(5)), expected);
    // Converted by the real ffmpeg behind the stand-in; the scratch folder is gone.
    EXPECT_EQ(import_leftovers(), std::vector<std::string>{r->track.asset});
}

// ------------------------------------------------ converted files refused

TEST_F(AudioImportTest, StandInOutputOfAnotherSampleFormatIsRefused) {
    const fs::path source = speech("wav");
    for (const char* mode : {"pcm24", "float32", "channels3", "rate0"}) {
        SCOPED_TRACE(mode);
        stand_in(mode);
        const Error e = failure(source, only(kStandIn));
        EXPECT_TRUE(e.is(Fault::ImportFormat)) << e.to_string();
        EXPECT_EQ(text_of(e), "expected PCM16 mono or stereo WAV");
    }
}

TEST_F(AudioImportTest, StandInMonoOutputAtAnotherRateIsTakenAtItsRate) {
    stand_in("mono44100");
    auto r = import_track(bundle.path(), speech("wav"), "mono", Tick::zero(), only(kStandIn));
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->track.length, Tick::from_units(11025, 44100));
    EXPECT_EQ(r->track.source_length, r->track.length);
}

TEST_F(AudioImportTest, StandInOutputTheWavReaderRefusesGivesItsError) {
    stand_in("not-wav");
    const Error e = failure(speech("wav"), only(kStandIn));
    ASSERT_TRUE(std::holds_alternative<core::WavError>(e.value)) << e.to_string();
    EXPECT_EQ(std::get<core::WavError>(e.value), core::WavError::NotWave);
}

TEST_F(AudioImportTest, StandInThatWritesNothingGivesTheSystemsError) {
    stand_in("nothing");
    const Error e = failure(speech("wav"), only(kStandIn));
    ASSERT_TRUE(io_code(e)) << e.to_string();
    EXPECT_EQ(*io_code(e), std::errc::no_such_file_or_directory);
}

TEST_F(AudioImportTest, StandInUnsuccessfulExitIsUnreadableEvenWithGoodOutput) {
    stand_in("exit1");
    EXPECT_EQ(text_of(failure(speech("wav"), only(kStandIn))), "Не вдалося прочитати цей аудіофайл");
}

}  // namespace
}  // namespace orvo::encode::audio
