// Word grouping, the 16 kHz speech excerpt, SubRip files and the model lookup.

#include "orvo_encode/transcribe.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/timeline/srt_import.hpp"
#include "orvo_core/wav_stream.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "speech_excerpt.hpp"
#include "timeline_fixture.hpp"
#include "transcribe_fixture.hpp"
#include "wav_bytes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace orvo::encode::transcribe {
namespace {

namespace fs = std::filesystem;
using core::Caption;
using test_support::TempDir;
using test_support::run;

Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

WhisperWord word(std::int64_t from, std::int64_t to, std::string text) { return {{from, to}, std::move(text)}; }

// A caption expected from grouping: text, range and word starts in
// milliseconds from the base.
struct Expected {
    std::string text;
    std::int64_t start, end;
    std::vector<std::int64_t> starts;
};

Caption caption_of(const Expected& e, Tick base) {
    Caption c;
    c.text = e.text;
    c.range = {base + ms(e.start), base + ms(e.end)};
    for (auto s : e.starts) c.word_starts.push_back(ms(s));
    return c;
}

TEST(GroupWords, Table) {
    const std::string twenty(20, 'a'), twenty_one(21, 'b'), twenty_two(22, 'c');
    // 20 Cyrillic letters are 40 bytes but 20 characters.
    std::string cyrillic;
    for (int i = 0; i < 20; ++i) cyrillic += "ж";
    struct Case {
        const char* name;
        std::vector<WhisperWord> words;
        std::int64_t available_ms;
        std::vector<Expected> captions;
    };
    const Case cases[] = {
        {"a full stop ends the caption",
         {word(0, 300, " Hello"), word(500, 800, " world."), word(900, 1200, " Again")},
         10000,
         {{"Hello world.", 0, 800, {0, 500}}, {"Again", 900, 1200, {0}}}},
        {"a pause of exactly 0.45 s joins", {word(0, 100, "a"), word(550, 600, "b")}, 10000,
         {{"a b", 0, 600, {0, 550}}}},
        {"a pause of 0.451 s splits", {word(0, 100, "a"), word(551, 600, "b")}, 10000,
         {{"a", 0, 100, {0}}, {"b", 551, 600, {0}}}},
        {"a word whose to equals its from lasts 1 ms", {word(100, 100, "x")}, 10000, {{"x", 100, 101, {0}}}},
        {"a word of spaces is skipped before its times are checked",
         {word(0, 100, "a"), word(-5, -10, "  \t "), word(200, 300, "b")},
         10000,
         {{"a b", 0, 300, {0, 200}}}},
        {"a word at the limit ends the grouping, later words included",
         {word(0, 100, "a"), word(1000, 1100, "b"), word(200, 300, "c")},
         1000,
         {{"a", 0, 100, {0}}}},
        {"the end is cut to the available time", {word(900, 1500, "a")}, 1000, {{"a", 900, 1000, {0}}}},
        {"42 characters join, 43 do not",
         {word(0, 100, twenty), word(200, 300, twenty_one), word(1000, 1100, twenty), word(1200, 1300, twenty_two)},
         10000,
         {{twenty + " " + twenty_one, 0, 300, {0, 200}}, {twenty, 1000, 1100, {0}}, {twenty_two, 1200, 1300, {0}}}},
        {"characters are counted, not bytes", {word(0, 100, cyrillic), word(200, 300, twenty_one)}, 10000,
         {{cyrillic + " " + twenty_one, 0, 300, {0, 200}}}},
        {"exclamation mark, question mark and ellipsis end sentences",
         {word(0, 100, "Hi!"), word(200, 300, "Why?"), word(400, 500, "Well\u2026"), word(600, 700, "so")},
         10000,
         {{"Hi!", 0, 100, {0}}, {"Why?", 200, 300, {0}}, {"Well\u2026", 400, 500, {0}}, {"so", 600, 700, {0}}}},
        {"an overlapping word joins even after a sentence end", {word(0, 500, "Stop."), word(400, 450, "go")}, 10000,
         {{"Stop. go", 0, 500, {0, 400}}}},
        {"Unicode spaces are trimmed and each inner word gets a start",
         {word(0, 100, "\u00a0one"), word(200, 400, "\u2003два слова\u3000")},
         10000,
         {{"one два слова", 0, 400, {0, 200, 200}}}},
        {"a new caption gives every inner word the start 0", {word(0, 100, "a b  c")}, 10000,
         {{"a b  c", 0, 100, {0, 0, 0}}}},
    };
    const Tick base = Tick::from_seconds(2.5);
    for (const Case& c : cases) {
        auto got = group_words(c.words, base, ms(c.available_ms));
        ASSERT_TRUE(got) << c.name << ": " << got.error().to_string();
        std::vector<Caption> want;
        for (const auto& e : c.captions) want.push_back(caption_of(e, base));
        EXPECT_EQ(*got, want) << c.name;
    }
}

TEST(GroupWords, Refusals) {
    struct Case {
        const char* name;
        std::vector<WhisperWord> words;
        Fault fault;
    };
    std::vector<WhisperWord> too_many, most;
    for (int i = 0; i < 12001; ++i) too_many.push_back(word(i * 10, i * 10 + 5, "w."));
    most.assign(too_many.begin(), too_many.end() - 1);
    const Case cases[] = {
        {"negative from", {word(0, 10, "a"), word(-1, 10, "b")}, Fault::WhisperTimestamp},
        {"to before from", {word(50, 49, "a")}, Fault::WhisperTimestamp},
        {"12,001 captions", too_many, Fault::TooManyCaptions},
    };
    for (const Case& c : cases) {
        auto got = group_words(c.words, Tick::zero(), Tick::from_seconds(1000));
        ASSERT_FALSE(got) << c.name;
        EXPECT_TRUE(got.error().is(c.fault)) << c.name << ": " << got.error().to_string();
    }
    auto twelve_thousand = group_words(most, Tick::zero(), Tick::from_seconds(1000));
    ASSERT_TRUE(twelve_thousand);
    EXPECT_EQ(twelve_thousand->size(), 12000u);
}

// ---- the speech excerpt

std::vector<std::uint8_t> pcm_bytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> out;
    for (auto s : samples) core::testing::put16(out, static_cast<std::uint16_t>(s));
    return out;
}

// The decimation worked out independently: after source frame i, the number
// of output samples written so far is floor((i + 1) * 16000 / rate); the
// frames since the last output form the bucket whose truncated mean they get.
std::vector<std::int16_t> expected_decimation(const std::vector<std::int16_t>& interleaved, int channels,
                                              std::uint64_t rate, std::vector<std::size_t>* bucket_sizes) {
    std::vector<std::int16_t> out;
    std::int64_t sum = 0, n = 0;
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        std::int64_t frame_sum = 0;
        for (int c = 0; c < channels; ++c) frame_sum += interleaved[i * channels + c];
        sum += frame_sum / channels;  // C++ division truncates toward zero, as the mean must
        ++n;
        const std::uint64_t before = i * 16000 / rate, after = (i + 1) * 16000 / rate;
        if (after == before) continue;
        out.insert(out.end(), after - before, static_cast<std::int16_t>(sum / n));
        if (bucket_sizes) bucket_sizes->push_back(static_cast<std::size_t>(n));
        sum = n = 0;
    }
    return out;
}

std::vector<std::int16_t> read_wav_samples(const fs::path& path, core::WavFormat* format) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    core::FdInput input{core::UniqueFd(fd)};
    core::BufferedReader reader(input);
    auto wav = core::WavStream::open(reader);
    EXPECT_TRUE(wav);
    if (!wav) return {};
    *format = wav->format();
    std::vector<std::int16_t> all, block(4096);
    for (;;) {
        auto n = wav->read_samples(block);
        EXPECT_TRUE(n);
        if (!n || *n == 0) break;
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return all;
}

core::UniqueFd open_read(const fs::path& path) { return core::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

TEST(SpeechExcerpt, DecimationTable) {
    struct Case {
        std::uint32_t rate;
        int channels;
        double seconds;
        // For a rate above 16 kHz, the sizes every bucket may have.
        std::vector<std::size_t> bucket_sizes;
    };
    const Case cases[] = {
        {44100, 2, 0.5, {2, 3}}, {48000, 2, 0.25, {3}}, {48000, 1, 0.25, {3}}, {22050, 1, 0.3, {1, 2}},
        {16000, 1, 0.2, {1}},    {8000, 1, 0.2, {1}},   {8000, 2, 0.2, {1}},   {11025, 2, 0.3, {1}},
        {192000, 2, 0.1, {12}},  {96000, 1, 0.1, {6}},
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rate) + " Hz x" + std::to_string(c.channels);
        TempDir dir;
        const auto frames = static_cast<std::size_t>(c.rate * c.seconds);
        std::vector<std::int16_t> source(frames * static_cast<std::size_t>(c.channels));
        // Extremes and odd negative sums show the truncation toward zero and the 32-bit sums.
        for (std::size_t i = 0; i < source.size(); ++i) {
            source[i] = i % 97 == 0   ? std::int16_t{-32768}
                        : i % 89 == 0 ? std::int16_t{-3}
                                      : static_cast<std::int16_t>(sample(random));
        }
        core::testing::WavSpec spec;
        spec.channels = static_cast<std::uint16_t>(c.channels);
        spec.rate = c.rate;
        test_support::write_file(dir / "in.wav", core::testing::wav_file(spec, pcm_bytes(source)));

        core::Manifest m = core::testing::plain_manifest(10);
        core::AudioTrack track = core::testing::audio_track("in.wav", c.seconds);
        auto excerpt = write_speech_excerpt(open_read(dir / "in.wav"), track, m, dir / "voice.wav");
        ASSERT_TRUE(excerpt) << name << ": " << excerpt.error().to_string();
        EXPECT_EQ(excerpt->start_frame, 0u) << name;
        EXPECT_EQ(excerpt->frame_count, frames) << name;

        std::vector<std::size_t> sizes;
        const auto want = expected_decimation(source, c.channels, c.rate, &sizes);
        core::WavFormat format;
        const auto got = read_wav_samples(dir / "voice.wav", &format);
        EXPECT_EQ(format.sample_rate, 16000u) << name;
        EXPECT_EQ(format.channels, 1) << name;
        EXPECT_EQ(got, want) << name;
        EXPECT_EQ(got.size(), frames * 16000 / c.rate) << name;
        for (auto s : sizes) {
            EXPECT_NE(std::find(c.bucket_sizes.begin(), c.bucket_sizes.end(), s), c.bucket_sizes.end())
                << name << ": a bucket of " << s;
        }
        if (c.rate == 8000) {
            for (std::size_t i = 0; i + 1 < got.size(); i += 2) ASSERT_EQ(got[i], got[i + 1]) << name << " at " << i;
        }
        // sox reads the header as 16 kHz mono 16-bit with that many samples.
        const auto soxi = run({"soxi", "-r", dir.file("voice.wav")});
        EXPECT_EQ(soxi.out, "16000\n") << name;
        EXPECT_EQ(run({"soxi", "-c", dir.file("voice.wav")}).out, "1\n") << name;
        EXPECT_EQ(run({"soxi", "-b", dir.file("voice.wav")}).out, "16\n") << name;
        EXPECT_EQ(run({"soxi", "-s", dir.file("voice.wav")}).out, std::to_string(want.size()) + "\n") << name;
    }
}

TEST(SpeechExcerpt, PlacementTable) {
    // Where the excerpt lies in a file of 10 s at 8 kHz.
    struct Case {
        const char* name;
        double at, offset, length, source_length;
        bool on_sequence;
        std::vector<core::Trim> removed;
        std::uint64_t frames_in_file;
        std::optional<Fault> fault;
        std::uint64_t start_frame = 0, frame_count = 0;
        double available = 0;
    };
    const auto s = core::testing::sec;
    const Case cases[] = {
        {"whole track", 0, 0, 5, 10, false, {}, 80000, std::nullopt, 0, 40000, 5},
        {"offset floors to a frame", 1, 0.25001, 2, 10, false, {}, 80000, std::nullopt, 2000, 16000, 2},
        {"a length of 1.5 frames rounds up to 2", 0, 0, 0.0001875, 10, false, {}, 80000, std::nullopt, 0, 2, 0.0001875},
        {"a length of 0.48 frames rounds to none", 0, 0, 0.00006, 10, false, {}, 80000, Fault::TrackEmpty},
        {"a track longer than the video is cut to its end", 7, 0, 10, 10, false, {}, 80000, std::nullopt, 0, 24000, 3},
        {"on the sequence the limit is the edited duration", 5, 0, 10, 10, true, {{s(1), s(3)}}, 80000, std::nullopt, 0,
         24000, 3},
        {"at the video's end", 10, 0, 1, 10, false, {}, 80000, Fault::TrackOutsideVideo},
        {"past the edited duration", 8.5, 0, 1, 10, true, {{s(1), s(3)}}, 80000, Fault::TrackOutsideVideo},
        {"a file shorter than the manifest says", 0, 6, 2, 10, false, {}, 40000, Fault::TrackEmpty},
        {"a start frame beyond 32 bits", 0, 600000, 1, 700000, false, {}, 8'000'000'000ull, Fault::IntegralRange},
    };
    for (const Case& c : cases) {
        core::Manifest m = core::testing::plain_manifest(10);
        m.removed = c.removed;
        core::AudioTrack t = core::testing::audio_track("a.wav", c.source_length);
        t.at = s(c.at);
        t.offset = s(c.offset);
        t.length = s(c.length);
        t.on_sequence = c.on_sequence;
        auto got = excerpt_of(t, m, 8000, c.frames_in_file);
        if (c.fault) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_TRUE(got.error().is(*c.fault)) << c.name << ": " << got.error().to_string();
            continue;
        }
        ASSERT_TRUE(got) << c.name << ": " << got.error().to_string();
        EXPECT_EQ(got->start_frame, c.start_frame) << c.name;
        EXPECT_EQ(got->frame_count, c.frame_count) << c.name;
        EXPECT_EQ(got->available, s(c.available)) << c.name;
    }
}

// ---- SubRip files

TEST(ReadSrt, Table) {
    TempDir dir;
    const std::string good =
        "1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\nlines\n";
    dir.write("good.srt", good);
    dir.write("no-arrow.srt", "1\n00:00:01,000 00:00:02,000\nx\n");
    dir.write("bad-utf8.srt", "1\n00:00:01,000 --> 00:00:02,000\n\xff\xfe\n");
    // 5 MiB whose last bytes inside the read limit cut a two-byte character.
    std::string big = "1\n00:00:01,000 --> 00:00:02,000\n";
    while (big.size() < (5u << 20)) big += "ж";
    dir.write("big.srt", big);
    dir.write("empty.srt", "");
    struct Case {
        const char* file;
        std::string error;  // empty: success
    };
    const Case cases[] = {
        {"no-arrow.srt", "invalid project: missing SRT time range"},
        {"bad-utf8.srt", std::make_error_code(std::errc::illegal_byte_sequence).message()},
        {"big.srt", "invalid project: SRT exceeds 4 MiB"},
        {"missing.srt", std::make_error_code(std::errc::no_such_file_or_directory).message()},
    };
    for (const Case& c : cases) {
        auto got = read_srt(dir / c.file);
        ASSERT_FALSE(got) << c.file;
        EXPECT_EQ(got.error().to_string(), c.error) << c.file;
    }
    auto captions = read_srt(dir / "good.srt");
    ASSERT_TRUE(captions) << captions.error().to_string();
    ASSERT_EQ(captions->size(), 2u);
    EXPECT_EQ((*captions)[0].text, "Hello there");
    EXPECT_EQ((*captions)[0].range, (core::Trim{ms(1000), ms(2500)}));
    EXPECT_EQ((*captions)[1].text, "Two\nlines");
    EXPECT_EQ((*captions)[1].range, (core::Trim{ms(3000), ms(4000)}));
    auto none = read_srt(dir / "empty.srt");
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_TRUE(none->empty());
}

TEST(WriteSrt, Table) {
    TempDir dir;
    core::Manifest m = core::testing::plain_manifest(10);
    m.removed = {{Tick::from_seconds(2), Tick::from_seconds(3)}};
    Caption a;
    a.text = "First";
    a.range = {ms(500), ms(1500)};
    Caption b;
    b.text = "Across the cut";
    b.range = {ms(1800), ms(3600)};
    m.captions = {a, b};
    using testing::Cue;
    using testing::ffmpeg_cues;
    const std::vector<Cue> want = {
        {500, 1500, "First"}, {1800, 2000, "Across the cut"}, {2000, 2600, "Across the cut"}};

    fs::create_directory(dir / "out");
    dir.write("out/old.srt", std::string(10000, 'x'));
    fs::create_directory(dir / "out/taken.srt");
    struct Case {
        std::string path;
        std::string error;  // empty: success
    };
    const std::string missing_folder = std::make_error_code(std::errc::no_such_file_or_directory).message();
    const Case cases[] = {
        {(dir / "out/plain.srt").string(), ""},
        {(dir / "out/CAPS.SRT").string(), ""},
        {(dir / "out/Mixed.Srt").string(), ""},
        {(dir / "out/old.srt").string(), ""},  // replaced whole
        {(dir / "out/cues.txt").string(), "Choose an .srt file"},
        {(dir / "out/srt").string(), "Choose an .srt file"},
        {(dir / "out/.srt").string(), "Choose an .srt file"},
        {"", "Choose an .srt file"},
        {(dir / "nowhere/x.srt").string(), missing_folder},
        {(dir / "out/taken.srt").string(), std::make_error_code(std::errc::is_a_directory).message()},
    };
    for (const Case& c : cases) {
        auto r = write_srt(m, c.path);
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error().to_string(), c.error) << c.path;
            continue;
        }
        ASSERT_TRUE(r) << c.path << ": " << r.error().to_string();
        EXPECT_EQ(test_support::read_file(c.path).size(), m.subtitles_srt().size()) << c.path;
        EXPECT_EQ(ffmpeg_cues(c.path), want) << c.path;
    }
    // A relative path is taken from the current folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir / "out");
    auto relative = write_srt(m, "relative.srt");
    fs::current_path(cwd);
    ASSERT_TRUE(relative) << relative.error().to_string();
    EXPECT_EQ(ffmpeg_cues(dir / "out/relative.srt"), want);
    // No temporary file is left beside the destinations; the folder in the way is untouched.
    for (const auto& name : testing::entries(dir / "out")) {
        EXPECT_FALSE(name.starts_with(".tmp") || name.starts_with(".orvo-")) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "out/taken.srt"));
    EXPECT_TRUE(fs::is_empty(dir / "out/taken.srt"));
}

// ---- the model

TEST(RecommendedModel, DataFolderTable) {
    TempDir dir;
    const std::string tail = "OrvoPlenk/Models/ggml-large-v3.bin";
    fs::create_directories(dir / "xdg/OrvoPlenk/Models");
    dir.write("xdg/" + tail, "m");
    fs::create_directories(dir / "home/.local/share/OrvoPlenk/Models");
    dir.write("home/.local/share/" + tail, "m");
    fs::create_directories(dir / "folder" / tail);  // a folder of that name
    fs::create_directories(dir / "linked/OrvoPlenk/Models");
    fs::create_symlink(dir / "xdg" / tail, dir / "linked" / tail);
    fs::create_directories(dir / "dangling/OrvoPlenk/Models");
    fs::create_symlink(dir / "nothing", dir / "dangling" / tail);
    struct Case {
        std::optional<std::string> xdg, home;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {dir.file("xdg"), dir.file("home"), dir / "xdg" / tail},
        {std::nullopt, dir.file("home"), dir / "home/.local/share" / tail},
        {"relative/xdg", dir.file("home"), dir / "home/.local/share" / tail},
        {"", dir.file("home"), dir / "home/.local/share" / tail},
        {dir.file("folder"), dir.file("home"), std::nullopt},
        {dir.file("linked"), dir.file("home"), dir / "linked" / tail},
        {dir.file("dangling"), dir.file("home"), std::nullopt},
        {dir.file("empty"), dir.file("home"), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        testing::ScopedEnv env;
        if (c.xdg) env.set("XDG_DATA_HOME", *c.xdg); else env.unset("XDG_DATA_HOME");
        if (c.home) env.set("HOME", *c.home); else env.unset("HOME");
        EXPECT_EQ(recommended_model(), c.want) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

}  // namespace
}  // namespace orvo::encode::transcribe
