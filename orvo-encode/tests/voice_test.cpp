// Voice clean-up: the filter chain, the processed track's name, the lanes,
// every refusal before ffmpeg starts, and ffmpeg's result checked through
// stand-ins that write right and wrong output.

#include "orvo_encode/voice.hpp"

#include "orvo_core/utf8.hpp"
#include "orvo_test_support/run.hpp"
#include "voice_fixture.hpp"
#include "wav_bytes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode::voice {
namespace {

using core::testing::pcm16_bytes;
using core::testing::pcm16_wav;
using core::testing::WavSpec;
using core::testing::wav_file;
using test_support::read_file;
using test_support::TempDir;
using testing::chunk_sizes;
using testing::only;
using testing::stand_in_ffmpeg;
using testing::VoiceBundle;

// Switches the language for one scope.
class LanguageScope {
public:
    explicit LanguageScope(Language language) : saved_(Language::current()) { Language::activate(language); }
    ~LanguageScope() { Language::activate(saved_); }

private:
    Language saved_;
};

// Sets an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvScope() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

bool same_text(const Error& e, const Text& text) {
    return std::holds_alternative<Text>(e.value) && std::get<Text>(e.value).en == text.en &&
           std::get<Text>(e.value).uk == text.uk;
}

std::vector<std::int16_t> ramp(std::size_t n) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(static_cast<int>(i * 37 % 60000) - 30000);
    return out;
}

std::string stand_in_log_text(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += a + "\n";
    return text;
}

TEST(VoiceFilter, BothStylesResampleBackAndEndAtTheSourceLength) {
    const std::string plain =
        "aresample=48000,apad=pad_len=1200,highpass=f=75,afftdn=nr=12:nf=-42:tn=1,"
        "agate=threshold=0.009:ratio=1.6:attack=5:release=130:range=0.32,"
        "atrim=start_sample=1200,aresample=44100,apad,atrim=end_sample=441000";
    const std::string level =
        "aresample=48000,apad=pad_len=1200,highpass=f=75,afftdn=nr=12:nf=-42:tn=1,"
        "agate=threshold=0.009:ratio=1.6:attack=5:release=130:range=0.32,"
        "acompressor=threshold=0.10:ratio=3:attack=8:release=120:makeup=1.6,"
        "alimiter=limit=0.90:level=0:latency=1,"
        "atrim=start_sample=1200,aresample=44100,apad,atrim=end_sample=441000";
    EXPECT_EQ(filter_text(44100, 441000, false), plain);
    EXPECT_EQ(filter_text(44100, 441000, true), level);

    struct Case {
        std::uint32_t rate;
        std::uint64_t frames;
        std::string tail;
    };
    const Case cases[] = {
        {8000, 1, ",atrim=start_sample=1200,aresample=8000,apad,atrim=end_sample=1"},
        {192000, 1ull << 40, ",atrim=start_sample=1200,aresample=192000,apad,atrim=end_sample=1099511627776"},
        {48000, 4294967295ull, ",atrim=start_sample=1200,aresample=48000,apad,atrim=end_sample=4294967295"},
    };
    for (const auto& c : cases) {
        for (bool levelling : {false, true}) {
            const std::string text = filter_text(c.rate, c.frames, levelling);
            EXPECT_TRUE(text.starts_with("aresample=48000,apad=pad_len=1200,")) << text;
            EXPECT_TRUE(text.ends_with(c.tail)) << text;
            const auto gate = text.find("agate="), trim = text.find("atrim=start_sample=");
            const auto compressor = text.find("acompressor="), limiter = text.find("alimiter=");
            ASSERT_NE(gate, std::string::npos);
            if (levelling) {
                ASSERT_NE(compressor, std::string::npos);
                ASSERT_NE(limiter, std::string::npos);
                EXPECT_LT(gate, compressor);
                EXPECT_LT(compressor, limiter);
                EXPECT_LT(limiter, trim);
            } else {
                EXPECT_EQ(compressor, std::string::npos) << text;
                EXPECT_EQ(limiter, std::string::npos) << text;
            }
        }
    }
}

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(VoiceName, First48CharactersThenTheLabelInTheCurrentLanguage) {
    const std::string a60 = repeat("a", 60), a48 = repeat("a", 48);
    struct Case {
        std::string source;
        bool level;
        Language language;
        std::string expected;
    };
    const Case cases[] = {
        {a60, false, Language::English, a48 + " \u00B7 Reduce noise"},
        {a60, true, Language::English, a48 + " \u00B7 Podcast"},
        {a60, false, Language::Ukrainian, a48 + " \u00B7 Приглушити шум"},
        {repeat("ж", 60), true, Language::Ukrainian, repeat("ж", 48) + " \u00B7 Подкаст"},
        // Four-byte characters count as one each.
        {repeat("\U0001F3A4", 50), false, Language::English, repeat("\U0001F3A4", 48) + " \u00B7 Reduce noise"},
        {repeat("b", 48), true, Language::English, repeat("b", 48) + " \u00B7 Podcast"},
        {"Мікрофон", false, Language::English, "Мікрофон \u00B7 Reduce noise"},
        {"", true, Language::English, " \u00B7 Podcast"},
    };
    for (const auto& c : cases) {
        LanguageScope scope(c.language);
        const std::string name = processed_name(c.source, c.level);
        EXPECT_EQ(name, c.expected) << c.source;
        EXPECT_TRUE(core::utf8::is_valid(name));
    }
}

core::AudioTrack named_track(const std::string& name, bool muted) {
    auto track = core::testing::audio_track(name + ".wav", 1);
    track.name = name;
    track.muted = muted;
    return track;
}

TEST(VoiceLanes, SourceMutedAndTheCopyTakesItsAudibility) {
    struct Case {
        bool source_muted;
        bool copy_muted_before;  // what the processed track carried in
    };
    const Case cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        core::Manifest manifest = core::testing::plain_manifest(10);
        manifest.audio = {named_track("a", false), named_track("voice", c.source_muted), named_track("b", true)};
        const auto processed = named_track("processed", c.copy_muted_before);
        auto tracks = lanes(manifest, 1, processed);
        ASSERT_TRUE(tracks) << tracks.error().to_string();
        ASSERT_EQ(tracks->size(), 4u);
        EXPECT_EQ((*tracks)[0], manifest.audio[0]);
        EXPECT_EQ((*tracks)[2], manifest.audio[2]);
        EXPECT_EQ((*tracks)[1].name, "voice");
        EXPECT_TRUE((*tracks)[1].muted);
        EXPECT_EQ((*tracks)[3].name, "processed");
        EXPECT_EQ((*tracks)[3].muted, c.source_muted);
        // The manifest itself is left alone.
        EXPECT_EQ(manifest.audio[1].muted, c.source_muted);
    }
}

TEST(VoiceLanes, SixteenTracksAndBadIndexRefusedFifteenGiveTheSixteenth) {
    LanguageScope scope(Language::English);
    core::Manifest manifest = core::testing::plain_manifest(10);
    for (int i = 0; i < 15; ++i) manifest.audio.push_back(named_track(fmt::format("t{}", i), false));

    auto bad = lanes(manifest, 15, named_track("p", false));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is(Fault::NoSuchAudioTrack));
    EXPECT_EQ(bad.error().to_string(), "No such audio track");

    auto sixteen = lanes(manifest, 14, named_track("p", false));
    ASSERT_TRUE(sixteen);
    ASSERT_EQ(sixteen->size(), 16u);
    EXPECT_EQ(sixteen->back().name, "p");
    EXPECT_TRUE(core::validate_audio_tracks(*sixteen, manifest.duration));

    manifest.audio = *sixteen;
    auto full = lanes(manifest, 0, named_track("q", false));
    ASSERT_FALSE(full);
    EXPECT_TRUE(same_text(full.error(), kFreeLane));
    EXPECT_EQ(full.error().to_string(), "Free one audio lane for the processed copy.");
    LanguageScope uk(Language::Ukrainian);
    EXPECT_EQ(full.error().to_string(), "Для обробленої копії потрібна одна вільна звукова доріжка.");
}

// Every refusal before ffmpeg: the stand-in logs its arguments when it runs,
// so an absent log shows it never started.
TEST_F(VoiceBundle, RefusedBeforeFfmpegStartsWithNoFileLeft) {
    LanguageScope scope(Language::English);
    const auto samples = ramp(200);
    const auto good = pcm16_wav(samples, 44100, 1);
    // "data" header ends 8 bytes before the samples.
    const std::size_t header = good.size() - samples.size() * 2;
    auto claiming_more = good;  // declares two frames more than it holds
    const std::uint32_t declared = static_cast<std::uint32_t>(samples.size() * 2 + 4);
    for (int i = 0; i < 4; ++i) claiming_more[header - 4 + i] = static_cast<std::uint8_t>(declared >> (8 * i));
    // Cut by one frame, far less than its header: the whole file is still
    // longer than the sample bytes the header declares.
    auto cut = good;
    cut.resize(cut.size() - 2);
    ASSERT_GT(cut.size(), samples.size() * 2);
    const std::vector<std::uint8_t> no_bytes;
    const std::vector<std::uint8_t> one_sample = pcm16_bytes(std::vector<std::int16_t>{5});

    struct Case {
        std::string what;
        std::vector<std::uint8_t> file;  // empty: no file
        std::string expected;
    };
    const std::string format = "Expected a complete mono or stereo PCM16 WAV track";
    const Case cases[] = {
        {"24-bit", wav_file(WavSpec{1, 1, 44100, 24, 1}, std::vector<std::uint8_t>(300, 1)), format},
        {"float", wav_file(WavSpec{3, 1, 44100, 32, 1}, std::vector<std::uint8_t>(400, 0)), format},
        {"extensible float", wav_file(WavSpec{0xFFFE, 1, 44100, 16, 3}, pcm16_bytes(samples)), format},
        {"three channels", pcm16_wav(ramp(300), 44100, 3), format},
        {"7999 Hz", pcm16_wav(samples, 7999, 1), format},
        {"192001 Hz", pcm16_wav(samples, 192001, 1), format},
        {"no frames", wav_file(WavSpec{1, 1, 44100, 16, 1}, no_bytes), format},
        {"half a stereo frame", wav_file(WavSpec{1, 2, 44100, 16, 1}, one_sample), format},
        {"header claims more frames", claiming_more, format},
        {"cut by less than its header", cut, format},
        {"not a WAV", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'},
         "not a RIFF WAVE file"},
    };
    for (const auto& c : cases) {
        manifest.audio.clear();
        write("track.wav", c.file);
        add_track("track.wav", 200, 44100);
        auto project = load();
        ASSERT_TRUE(project) << project.error().to_string();
        EnvScope log("ORVO_STAND_IN_LOG", dir.file("stand-in.log"));
        auto result = enhance(*project, dir.path(), 0, false, only(stand_in_ffmpeg()));
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().to_string(), c.expected) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "stand-in.log")) << c.what;
        EXPECT_TRUE(voice_files().empty()) << c.what;
    }
}

TEST_F(VoiceBundle, TrackListRefusalsComeBeforeAnyWork) {
    LanguageScope scope(Language::English);
    // The files are no WAV files: the refusals below come before any is read.
    for (int i = 0; i < 16; ++i) {
        const std::string name = fmt::format("t{}.wav", i);
        dir.write(name, "not a WAV file");
        add_track(name, 100, 8000);
    }
    auto project = load();
    ASSERT_TRUE(project) << project.error().to_string();
    EnvScope log("ORVO_STAND_IN_LOG", dir.file("stand-in.log"));
    auto full = enhance(*project, dir.path(), 0, true, only(stand_in_ffmpeg()));
    ASSERT_FALSE(full);
    EXPECT_TRUE(same_text(full.error(), kFreeLane)) << full.error().to_string();

    manifest.audio.resize(3);
    project = load();
    ASSERT_TRUE(project);
    auto past = enhance(*project, dir.path(), 3, true, only(stand_in_ffmpeg()));
    ASSERT_FALSE(past);
    EXPECT_TRUE(past.error().is(Fault::NoSuchAudioTrack)) << past.error().to_string();
    // A file gone since loading is the project's own error.
    std::filesystem::remove(dir / "t2.wav");
    auto missing = enhance(*project, dir.path(), 2, true, only(stand_in_ffmpeg()));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<core::Error>(missing.error().value)) << missing.error().to_string();
    EXPECT_FALSE(std::filesystem::exists(dir / "stand-in.log"));
    EXPECT_TRUE(voice_files().empty());
}

// A well-behaved stand-in: the exact command line, the whole source file on
// standard input, the header sizes written afterwards, the source unchanged.
TEST_F(VoiceBundle, StandInOutputIsCheckedSealedAndNamed) {
    LanguageScope scope(Language::English);
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::size_t frames;
        bool level;
        bool stream_source;  // the source's own data size left at 0xFFFFFFFF
    };
    const Case cases[] = {
        {44100, 1, 1000, false, false}, {48000, 2, 777, true, false}, {8000, 1, 1, true, false},
        {192000, 2, 3000, false, false}, {22050, 1, 500, false, true},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.rate) + "/" + std::to_string(c.channels);
        const auto samples = ramp(c.frames * c.channels);
        auto source = pcm16_wav(samples, c.rate, c.channels);
        if (c.stream_source) {
            const auto sizes = chunk_sizes(source);
            for (std::size_t i = 0; i < 4; ++i) source[sizes.data_offset - 4 + i] = 0xFF;
        }
        manifest.audio.clear();
        write("keep.wav", pcm16_wav(ramp(10), 8000, 1));
        add_track("keep.wav", 10, 8000);
        write("voice.wav", source);
        auto& track = add_track("voice.wav", c.frames, c.rate);
        track.name = "Мікрофон";
        track.on_sequence = true;
        track.at = Tick::from_seconds(2);
        track.gain = 1.5f;
        track.muted = c.level;
        auto project = load();
        ASSERT_TRUE(project) << project.error().to_string();

        EnvScope log("ORVO_STAND_IN_LOG", dir.file("stand-in.log"));
        EnvScope input("ORVO_STAND_IN_STDIN", dir.file("stand-in.stdin"));
        auto result = enhance(*project, dir.path(), 1, c.level, only(stand_in_ffmpeg()));
        ASSERT_TRUE(result) << what << ": " << result.error().chain();

        EXPECT_EQ(dir.read("stand-in.log"),
                  stand_in_log_text(ffmpeg_arguments(filter_text(c.rate, c.frames, c.level))));
        const std::vector<std::string> expected_args = {
            "-nostdin", "-v", "error", "-protocol_whitelist", "pipe", "-f", "wav", "-i", "pipe:0", "-map", "0:a:0",
            "-af", filter_text(c.rate, c.frames, c.level), "-c:a", "pcm_s16le", "-f", "wav", "pipe:1"};
        EXPECT_EQ(ffmpeg_arguments(filter_text(c.rate, c.frames, c.level)), expected_args);
        EXPECT_EQ(read_file(dir / "stand-in.stdin"), source) << what;
        EXPECT_EQ(read_file(dir / "voice.wav"), source) << what;

        core::AudioTrack expected = project->manifest.audio[1];
        expected.asset = result->track.asset;
        expected.name = std::string("Мікрофон \u00B7 ") + (c.level ? "Podcast" : "Reduce noise");
        EXPECT_EQ(result->track, expected);
        EXPECT_TRUE(std::regex_match(result->track.asset, std::regex("voice-[A-Za-z0-9]{6}\\.wav")))
            << result->track.asset;
        EXPECT_EQ(result->file.path(), dir / result->track.asset);
        EXPECT_EQ(voice_files(), std::vector<std::string>{result->track.asset});

        const auto out = read_file(result->file.path());
        const auto sizes = chunk_sizes(out);
        ASSERT_GT(sizes.data_offset, 0u);
        EXPECT_EQ(sizes.riff, out.size() - 8) << what;
        EXPECT_EQ(sizes.data, out.size() - sizes.data_offset) << what;
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(sizes.data_offset), out.end()),
                  pcm16_bytes(samples))
            << what;
        const auto soxi = test_support::run({"soxi", "-s", result->file.path().string()});
        ASSERT_TRUE(soxi.ok()) << what;
        EXPECT_EQ(soxi.out, std::to_string(c.frames) + "\n") << what;

        // Dropping the guard deletes the file.
        { auto dropped = std::move(*result); }
        EXPECT_TRUE(voice_files().empty());
    }
}

TEST_F(VoiceBundle, FifteenTracksTheKeptCopyBecomesTheSixteenth) {
    for (int i = 0; i < 15; ++i) {
        const std::string name = fmt::format("t{}.wav", i);
        write(name, pcm16_wav(ramp(80), 8000, 1));
        add_track(name, 80, 8000);
    }
    auto project = load();
    ASSERT_TRUE(project) << project.error().to_string();
    auto result = enhance(*project, dir.path(), 7, false, only(stand_in_ffmpeg()));
    ASSERT_TRUE(result) << result.error().chain();
    result->file.keep();
    auto tracks = lanes(project->manifest, 7, result->track);
    ASSERT_TRUE(tracks) << tracks.error().to_string();
    ASSERT_EQ(tracks->size(), 16u);
    auto edited = *project;
    ASSERT_TRUE(edited.set_audio(*tracks));
    ASSERT_TRUE(edited.open_asset(tracks->back().asset));
    { auto dropped = std::move(*result); }
    EXPECT_EQ(voice_files().size(), 1u);
}

// Stand-ins that write the wrong length, rate or channels, or fail: refused,
// the new file gone, the source untouched.
TEST_F(VoiceBundle, StandInWrongOutputIsRefusedAndDeleted) {
    struct Case {
        std::string mode;
        std::uint16_t channels;
        std::string expected;
    };
    const std::string timing = "Processed voice timing mismatch";
    const std::string needs = "Voice processing requires a local FFmpeg 7 or later with audio filters.";
    const Case cases[] = {
        {"frame-more", 1, timing},     {"frame-less", 1, timing},     {"frame-more", 2, timing},
        {"frame-less", 2, timing},     {"other-rate", 1, timing},     {"other-rate", 2, timing},
        {"other-channels", 1, timing}, {"other-channels", 2, timing}, {"fail", 1, needs},
    };
    LanguageScope scope(Language::English);
    const auto source = pcm16_wav(ramp(2 * 4410), 44100, 2);
    const auto mono = pcm16_wav(ramp(4410), 44100, 1);
    for (const auto& c : cases) {
        const auto& bytes = c.channels == 2 ? source : mono;
        manifest.audio.clear();
        write("voice.wav", bytes);
        add_track("voice.wav", 4410, 44100);
        auto project = load();
        ASSERT_TRUE(project) << project.error().to_string();
        EnvScope mode("ORVO_STAND_IN_FFMPEG", c.mode);
        auto result = enhance(*project, dir.path(), 0, c.channels == 2, only(stand_in_ffmpeg()));
        ASSERT_FALSE(result) << c.mode;
        EXPECT_EQ(result.error().chain(), c.expected) << c.mode;
        if (c.mode == "fail") {
            EXPECT_TRUE(same_text(result.error(), kNeedsFfmpeg));
        }
        EXPECT_TRUE(voice_files().empty()) << c.mode;
        EXPECT_EQ(read_file(dir / "voice.wav"), bytes) << c.mode;
    }
}

TEST_F(VoiceBundle, FfmpegThatCannotBeStartedNamesTheSystemsReason) {
    LanguageScope scope(Language::English);
    write("voice.wav", pcm16_wav(ramp(100), 8000, 1));
    add_track("voice.wav", 100, 8000);
    auto project = load();
    ASSERT_TRUE(project);
    // A fixed path is taken when it is a file, executable or not.
    dir.write("not-executable", "#!/bin/sh\nexit 0\n");
    ::chmod(dir.file("not-executable").c_str(), 0644);
    struct Case {
        ProgramSearch search;
        std::errc reason;
    };
    const Case cases[] = {
        {ProgramSearch{{}, {}, std::vector<std::filesystem::path>{}}, std::errc::no_such_file_or_directory},
        {ProgramSearch{{}, {"/nonexistent/ffmpeg"}, std::vector<std::filesystem::path>{"/nonexistent"}},
         std::errc::no_such_file_or_directory},
        {ProgramSearch{{}, {dir / "not-executable"}, std::vector<std::filesystem::path>{}},
         std::errc::permission_denied},
    };
    for (const auto& c : cases) {
        auto result = enhance(*project, dir.path(), 0, false, c.search);
        ASSERT_FALSE(result);
        EXPECT_TRUE(same_text(result.error(), kNeedsFfmpeg)) << result.error().chain();
        EXPECT_EQ(result.error().cause, std::make_error_code(c.reason)) << result.error().chain();
        EXPECT_EQ(result.error().chain(), "Voice processing requires a local FFmpeg 7 or later with audio filters.: " +
                                              std::make_error_code(c.reason).message());
        EXPECT_TRUE(voice_files().empty());
    }
    LanguageScope uk(Language::Ukrainian);
    auto result = enhance(*project, dir.path(), 0, false, ProgramSearch{{}, {}, std::vector<std::filesystem::path>{}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "Для обробки голосу потрібен локальний FFmpeg 7 або новіший з аудіофільтрами.");
}

// An "ffmpeg" in the current folder, reachable only through a relative or an
// empty PATH entry, never runs: the lookup skips both and starts only
// absolute paths.
TEST_F(VoiceBundle, StandInInTheCurrentFolderNeverRunsThroughPath) {
    write("voice.wav", pcm16_wav(ramp(100), 8000, 1));
    add_track("voice.wav", 100, 8000);
    auto project = load();
    ASSERT_TRUE(project);

    TempDir here, elsewhere;
    std::filesystem::copy_file(testing::marker_stand_in(), here / "ffmpeg");
    std::filesystem::create_symlink(stand_in_ffmpeg(), elsewhere / "ffmpeg");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(here.path());
    struct Case {
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {".::", false},
        {"", false},
        {":.:" + here.path().filename().string(), false},
        {".::" + elsewhere.path().string(), true},
    };
    for (const auto& c : cases) {
        EnvScope path("PATH", c.path);
        auto result = enhance(*project, dir.path(), 0, false, ProgramSearch{{}, {}, std::nullopt});
        EXPECT_FALSE(std::filesystem::exists(here / "ffmpeg-stand-in-ran")) << c.path;
        EXPECT_FALSE(std::filesystem::exists(dir / "ffmpeg-stand-in-ran")) << c.path;
        if (c.found) {
            EXPECT_TRUE(result) << c.path << ": " << result.error().chain();
        } else {
            ASSERT_FALSE(result) << c.path;
            EXPECT_TRUE(same_text(result.error(), kNeedsFfmpeg)) << c.path;
            EXPECT_EQ(result.error().cause, std::make_error_code(std::errc::no_such_file_or_directory)) << c.path;
        }
    }
    std::filesystem::current_path(cwd);
    // The marker stand-in does write its mark when started directly.
    std::filesystem::current_path(here.path());
    EXPECT_FALSE(test_support::run({(here / "ffmpeg").string()}, test_support::Stderr::discard).ok());
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::exists(here / "ffmpeg-stand-in-ran"));
}

}  // namespace
}  // namespace orvo::encode::voice
