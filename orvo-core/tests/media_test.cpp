#include "orvo_core/media.hpp"

#include "record_cases.hpp"

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;
using testing::message_of;

TEST(AssetPath, Names) {
    struct NameCase {
        std::string name;
        std::string_view extension;
        bool accepted;
    };
    const NameCase cases[] = {
        {"voice.wav", ".wav", true},
        {"audio/voice.wav", ".wav", true},
        {"голос.wav", ".wav", true},
        {".wav", ".wav", true},
        {"a/b/c/screen.mp4", ".mp4", true},
        {"telemetry.jsonl", ".jsonl", true},
        {"voice.WAV", ".wav", false},
        {"voice.wav", ".mp4", false},
        {"/voice.wav", ".wav", false},
        {"audio//voice.wav", ".wav", false},
        {"./voice.wav", ".wav", false},
        {"audio/./voice.wav", ".wav", false},
        {"../voice.wav", ".wav", false},
        {"audio/../voice.wav", ".wav", false},
        {"audio\\voice.wav", ".wav", false},
        {"c:voice.wav", ".wav", false},
        {"voice\t.wav", ".wav", false},
        {"voice\n.wav", ".wav", false},
        {"voice\x7F.wav", ".wav", false},
        {"voice\u0085.wav", ".wav", false},
        {"voice\u00A0.wav", ".wav", true},  // a printable character above the C1 controls
        {"", ".wav", false},
        {"dir/", "/", false},
    };
    for (const NameCase& c : cases) EXPECT_EQ(asset_path(c.name, c.extension), c.accepted) << c.name;
}

TEST(AudioTrack, IsMicrophone) {
    struct MicCase {
        const char* asset;
        bool microphone;
    };
    const MicCase cases[] = {
        {"microphone.wav", true},         {"takes/2/microphone.wav", true}, {"Microphone.wav", false},
        {"my-microphone.wav", false},     {"microphone.wav/voice.wav", false}, {"microphone.wav.wav", false},
    };
    for (const MicCase& c : cases) {
        AudioTrack t;
        t.asset = c.asset;
        EXPECT_EQ(t.is_microphone(), c.microphone) << c.asset;
    }
}

TEST(AudioTrack, JsonForms) {
    check_cases<AudioTrack>({
        {R"({"asset":"a.wav","name":"Voice","at":0,"offset":5,"length":10,"source_length":20,"gain":0.8,"muted":false})",
         R"({"asset":"a.wav","name":"Voice","at":0,"offset":5,"length":10,"source_length":20,"gain":0.8,"muted":false})"},
        {R"({"on_sequence":false,"asset":"a.wav","name":"","at":0,"offset":0,"length":1,"source_length":1,"gain":1,"muted":true})",
         R"({"asset":"a.wav","name":"","at":0,"offset":0,"length":1,"source_length":1,"gain":1.0,"muted":true})"},
        // gain keeps the nearest 32-bit float and is written in its shortest form.
        {R"({"asset":"a.wav","name":"","at":0,"offset":0,"length":1,"source_length":1,"gain":0.1000000001,"muted":true})",
         R"({"asset":"a.wav","name":"","at":0,"offset":0,"length":1,"source_length":1,"gain":0.1,"muted":true})"},
        {R"([true,"a.wav","n",1,2,3,4,2,false])",
         R"({"on_sequence":true,"asset":"a.wav","name":"n","at":1,"offset":2,"length":3,"source_length":4,"gain":2.0,"muted":false})"},
        {R"(["a.wav","n",1,2,3,4,2,false])", "invalid length 8, expected struct AudioTrack with 9 elements at line 1 column 29"},
        {R"({"asset":"a.wav","name":"n","at":0,"offset":0,"length":1,"source_length":1,"gain":1})",
         "missing field `muted` at line 1 column 84"},
        {R"({"asset":"a.wav","name":"n","at":0,"offset":0,"length":1,"source_length":1,"gain":1,"muted":false,"x":1})",
         "unknown field `x`, expected one of `on_sequence`, `asset`, `name`, `at`, `offset`, `length`, "
         "`source_length`, `gain`, `muted` at line 1 column 99"},
        {R"({"asset":"a.wav","name":"n","at":0,"offset":0,"length":1,"source_length":1,"gain":null,"muted":false})",
         "invalid type: null, expected f32 at line 1 column 83"},
        {R"({"asset":"a.wav","name":"n","at":"0","offset":0,"length":1,"source_length":1,"gain":1,"muted":false})",
         "invalid type: string \"0\", expected i64 at line 1 column 34"},
        {R"({"asset":"a.wav","name":"n","at":0,"offset":0,"length":1e1,"source_length":1,"gain":1,"muted":false})",
         "invalid type: floating point `1e1`, expected i64 at line 1 column 56"},
        {R"({"asset":"a.wav","name":"n","at":0,"offset":0,"length":1,"source_length":1,"gain":1,"muted":0})",
         "invalid type: integer `0`, expected a boolean at line 1 column 93"},
    });
    check_round_trip<AudioTrack>(
        R"({"on_sequence":true,"asset":"t/microphone.wav","name":"Mic","at":-9223372036854775808,)"
        R"("offset":9223372036854775807,"length":1,"source_length":2,"gain":1.5e-7,"muted":true})");
}

TEST(ScreenPart, JsonForms) {
    check_cases<ScreenPart>({
        {R"({"asset":"s2.mp4","at":7})", R"({"at":7,"asset":"s2.mp4"})"},
        {R"([7,"s2.mp4"])", R"({"at":7,"asset":"s2.mp4"})"},
        {R"([7])", "invalid length 1, expected struct ScreenPart with 2 elements at line 1 column 3"},
        {R"({"at":7,"asset":null})", "invalid type: null, expected a string at line 1 column 17"},
        {R"({"at":7})", "missing field `asset` at line 1 column 8"},
    });
}

AudioTrack track(std::int64_t at, std::int64_t offset, std::int64_t length, std::int64_t source_length,
                 float gain = 1.0f) {
    AudioTrack t;
    t.asset = "voice.wav";
    t.name = "Voice";
    t.at = Tick{at};
    t.offset = Tick{offset};
    t.length = Tick{length};
    t.source_length = Tick{source_length};
    t.gain = gain;
    return t;
}

TEST(AudioTrack, ListRule) {
    const Tick d{1000};
    const std::string_view bad = "invalid audio track";
    constexpr std::int64_t kMax = INT64_MAX;
    struct RuleCase {
        const char* what;
        std::vector<AudioTrack> tracks;
        std::string_view message;
    };
    auto named = [](std::size_t bytes) {
        AudioTrack t = track(0, 0, 10, 10);
        t.name = std::string(bytes, 'n');
        return t;
    };
    auto asset = [](const char* name) {
        AudioTrack t = track(0, 0, 10, 10);
        t.asset = name;
        return t;
    };
    const RuleCase cases[] = {
        {"empty", {}, ""},
        {"16 tracks", std::vector<AudioTrack>(16, track(0, 0, 10, 10)), ""},
        {"17 tracks", std::vector<AudioTrack>(17, track(0, 0, 10, 10)), bad},
        {"name of 256 bytes", {named(256)}, ""},
        {"name of 257 bytes", {named(257)}, bad},
        {"at equal to duration", {track(1000, 0, 10, 10)}, ""},
        {"at after duration", {track(1001, 0, 10, 10)}, bad},
        {"negative at", {track(-1, 0, 10, 10)}, bad},
        {"end past duration", {track(999, 0, 500, 500)}, ""},
        {"length = source - offset", {track(0, 5, 10, 15)}, ""},
        {"one tick more", {track(0, 5, 11, 15)}, bad},
        {"length 0", {track(0, 0, 0, 15)}, bad},
        {"negative offset", {track(0, -1, 1, 15)}, bad},
        {"gain 0", {track(0, 0, 1, 1, 0.0f)}, ""},
        {"gain 2", {track(0, 0, 1, 1, 2.0f)}, ""},
        {"gain 2.5", {track(0, 0, 1, 1, 2.5f)}, bad},
        {"gain -0.0001", {track(0, 0, 1, 1, -0.0001f)}, bad},
        {"gain NaN", {track(0, 0, 1, 1, std::numeric_limits<float>::quiet_NaN())}, bad},
        {"offset at the end of the file", {track(0, kMax, 1, kMax)}, bad},
        // source_length - offset saturates instead of wrapping to a large room.
        {"source_length - offset saturates", {track(0, 1, 5, INT64_MIN)}, bad},
        {"wrong extension", {asset("voice.mp4")}, bad},
        {"absolute name", {asset("/voice.wav")}, bad},
        {"second track bad", {track(0, 0, 1, 1), track(0, 0, 0, 1)}, bad},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(message_of(validate_audio_tracks(c.tracks, d)), c.message) << c.what;
    // at + length overflows only with a huge duration.
    EXPECT_EQ(message_of(validate_audio_tracks(std::vector{track(kMax - 5, 0, 10, 10)}, Tick{kMax})), bad);
}

TEST(ScreenPart, Rule) {
    const Tick d{100};
    const std::string_view bad = "invalid recording sources";
    auto parts = [](std::initializer_list<std::int64_t> ats) {
        std::vector<ScreenPart> out;
        for (auto at : ats) out.push_back(ScreenPart{Tick{at}, "part.mp4"});
        return out;
    };
    std::vector<ScreenPart> many;
    for (std::int64_t i = 1; i <= 256; ++i) many.push_back(ScreenPart{Tick{i}, "p.mp4"});
    struct RuleCase {
        const char* what;
        std::vector<ScreenPart> list;
        std::string_view message;
    };
    const RuleCase cases[] = {
        {"empty", {}, ""},
        {"increasing", parts({1, 50, 99}), ""},
        {"first at 0", parts({0}), bad},
        {"same at twice", parts({10, 10}), bad},
        {"out of order", parts({20, 10}), bad},
        {"at duration", parts({100}), bad},
        {"255 parts", std::vector<ScreenPart>(many.begin(), many.begin() + 255), ""},
        {"256 parts", many, bad},
        {"bad name", {ScreenPart{Tick{5}, "part.wav"}}, bad},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(message_of(validate_screen_parts(c.list, Tick{c.list.size() > 200 ? 1000 : d.value})), c.message)
            << c.what;
    }
}

TEST(MediaNames, Rule) {
    const std::string_view bad = "expected relative .mp4 and .jsonl asset paths";
    EXPECT_EQ(message_of(validate_media_names("screen.mp4", "telemetry.jsonl")), "");
    EXPECT_EQ(message_of(validate_media_names("screen.mov", "telemetry.jsonl")), bad);
    EXPECT_EQ(message_of(validate_media_names("screen.mp4", "/telemetry.jsonl")), bad);
    EXPECT_EQ(message_of(validate_media_names("../screen.mp4", "telemetry.json")), bad);
}

}  // namespace
}  // namespace orvo::core
