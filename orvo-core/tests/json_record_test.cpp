// The record rules of the toolkit: each text either reads and writes back as
// the given text, or is refused with the given error.

#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/segments.hpp"
#include "orvo_core/sound_effects.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvo::core {
namespace {

// A record that exercises every kind of key.
struct Sample {
    std::int64_t id = 0;
    std::uint8_t small = 7;
    std::optional<std::uint32_t> count;
    float level = 1.0f;
    std::vector<std::string> tags;

    friend bool operator==(const Sample&, const Sample&) = default;
};
ORVO_JSON_CODEC(Sample);
ORVO_JSON_DEFINE(Sample, json::record<Sample>("Sample",
    json::required("id", &Sample::id),
    json::defaulted("small", &Sample::small),
    json::omittable("count", &Sample::count),
    json::omittable("level", &Sample::level),
    json::omittable("tags", &Sample::tags)))

// The two exceptions a record may declare.
struct Lenient {
    std::int64_t a = 0;
    friend bool operator==(const Lenient&, const Lenient&) = default;
};
ORVO_JSON_CODEC(Lenient);
ORVO_JSON_DEFINE(Lenient, json::record<Lenient>("Lenient", json::required("a", &Lenient::a)).skip_unknown_keys())

struct LastWins {
    std::int64_t a = 0;
    friend bool operator==(const LastWins&, const LastWins&) = default;
};
ORVO_JSON_CODEC(LastWins);
ORVO_JSON_DEFINE(LastWins, json::record<LastWins>("LastWins", json::required("a", &LastWins::a)).last_duplicate_wins())

struct Case {
    std::string text;
    std::string result;  // the compact text written back, or the error
};

template <class T>
void check(const Case& c) {
    auto r = json::from_text<T>(c.text);
    std::string got;
    if (r) {
        auto w = json::to_text(*r);
        ASSERT_TRUE(w) << c.text;
        got = *w;
    } else {
        got = r.error().to_string();
    }
    EXPECT_EQ(got, c.result) << c.text;
}

TEST(JsonRecord, KeysDefaultsAndOmissions) {
    const Case cases[] = {
        {R"({"id":5})", R"({"id":5,"small":7})"},
        {R"({"small":1,"id":-5,"level":0.5,"count":3,"tags":["a"]})",
         R"({"id":-5,"small":1,"count":3,"level":0.5,"tags":["a"]})"},
        {R"({"id":5,"level":1,"count":null,"tags":[]})", R"({"id":5,"small":7})"},
        {R"({})", "missing field `id` at line 1 column 2"},
        {R"({"small":1})", "missing field `id` at line 1 column 11"},
        // A key given twice, an unknown key (case matters).
        {R"({"id":1,"id":1})", "duplicate field `id` at line 1 column 9"},
        {R"({"id":1,"Id":1})",
         "unknown field `Id`, expected one of `id`, `small`, `count`, `level`, `tags` at line 1 column 9"},
        // Fractions and exponents where an integer belongs.
        {R"({"id":1.0})", "invalid type: floating point `1.0`, expected i64 at line 1 column 7"},
        {R"({"id":1e3})", "invalid type: floating point `1e3`, expected i64 at line 1 column 7"},
        {R"({"id":1,"small":2.5})", "invalid type: floating point `2.5`, expected u8 at line 1 column 17"},
        // Integers outside their width.
        {R"({"id":1,"small":255})", R"({"id":1,"small":255})"},
        {R"({"id":1,"small":256})", "invalid value: integer `256`, expected u8 at line 1 column 17"},
        {R"({"id":1,"small":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 17"},
        {R"({"id":1,"small":-0})", R"({"id":1,"small":0})"},
        {R"({"id":9223372036854775807})", R"({"id":9223372036854775807,"small":7})"},
        {R"({"id":-9223372036854775808})", R"({"id":-9223372036854775808,"small":7})"},
        {R"({"id":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 7"},
        {R"({"id":1,"count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {R"({"id":1,"count":99999999999999999999999})",
         "invalid value: integer `99999999999999999999999`, expected u32 at line 1 column 17"},
        // Floats: integers are read as floats, overflow is refused, underflow reads as zero.
        {R"({"id":1,"level":2})", R"({"id":1,"small":7,"level":2.0})"},
        {R"({"id":1,"level":3.5e38})", "number out of range at line 1 column 17"},
        {R"({"id":1,"level":-1e-50})", R"({"id":1,"small":7,"level":-0.0})"},
        // null only where the field is optional; wrong JSON types.
        {R"({"id":null})", "invalid type: null, expected i64 at line 1 column 7"},
        {R"({"id":1,"level":null})", "invalid type: null, expected f32 at line 1 column 17"},
        {R"({"id":"1"})", "invalid type: string \"1\", expected i64 at line 1 column 7"},
        {R"({"id":1,"tags":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 16"},
        {R"({"id":1,"tags":[true]})", "invalid type: boolean `true`, expected a string at line 1 column 17"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 1"},
        {R"(7)", "invalid type: integer `7`, expected struct Sample at line 1 column 1"},
        // The array form: values in declaration order, trailing defaults left off.
        {R"([5])", R"({"id":5,"small":7})"},
        {R"([5,1,null,0.25,["x"]])", R"({"id":5,"small":1,"level":0.25,"tags":["x"]})"},
        {R"([])", "invalid length 0, expected struct Sample with 1 to 5 elements at line 1 column 2"},
        {R"([5,1,null,0.25,[],0])", "invalid length 6, expected struct Sample with 1 to 5 elements at line 1 column 20"},
        {R"([5,null])", "invalid type: null, expected u8 at line 1 column 4"},
        // Text-level faults come first.
        {R"({"id":1} x)", "trailing characters at line 1 column 10"},
        {"{\"id\":1,\"tags\":[\"\xC3\x28\"]}", "invalid UTF-8 at line 1 column 18"},
    };
    for (const Case& c : cases) check<Sample>(c);
}

TEST(JsonRecord, LongStringsAreCutInMessages) {
    std::string text = "{\"id\":\"" + std::string(100, 'A') + "\"}";
    auto r = json::from_text<Sample>(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid type: string \"" + std::string(60, 'A') + "\"..., expected i64");
}

// Whatever a message quotes from the text (a key, a variant name, a number) is cut after 60
// characters, so a value of megabytes never comes back whole; 60 or fewer stay as they are.
TEST(JsonRecord, LongKeysNamesAndNumbersAreCutInMessages) {
    const std::string long_key(1 << 20, 'k');
    const std::string sixty(60, 'k');
    const std::string cyrillic = std::string(59, 'k') + "\xD0\xB6\xD0\xB6";  // 61 characters, the last two two-byte
    const std::string digits(5000, '7');
    struct Named {
        std::string text, message;
    };
    const Named cases[] = {
        {"{\"" + long_key + "\":1}", "unknown field `" + sixty + "...`, expected one of `id`, `small`, `count`, `level`, `tags`"},
        {"{\"" + sixty + "\":1}", "unknown field `" + sixty + "`, expected one of `id`, `small`, `count`, `level`, `tags`"},
        {"{\"" + cyrillic + "\":1}", "unknown field `" + std::string(59, 'k') + "\xD0\xB6...`, expected one of `id`, `small`, `count`, `level`, `tags`"},
        {"{\"id\":1,\"small\":" + digits + "}", "invalid value: integer `" + std::string(60, '7') + "...`, expected u8"},
    };
    for (const Named& c : cases) {
        auto r = json::from_text<Sample>(c.text);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().message, c.message);
    }
    auto variant = json::from_text<Transition>("\"" + long_key + "\"");
    ASSERT_FALSE(variant);
    EXPECT_EQ(variant.error().message,
              "unknown variant `" + sixty + "...`, expected one of `cut`, `cross_dissolve`, `fade_black`, `fade_white`");
}

TEST(JsonRecord, PerRecordExceptions) {
    check<Lenient>({R"({"z":[1,{}],"a":3,"z":0})", R"({"a":3})"});
    check<Lenient>({R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 8"});
    check<Lenient>({R"({"z":1})", "missing field `a` at line 1 column 7"});
    check<LastWins>({R"({"a":1,"a":2})", R"({"a":2})"});
    check<LastWins>({R"({"a":1,"b":2})", "unknown field `b`, expected `a` at line 1 column 8"});
}

TEST(JsonRecord, UnitEnumerations) {
    const Case cases[] = {
        {R"("fade_white")", R"("fade_white")"},
        {R"({"cross_dissolve":null})", R"("cross_dissolve")"},
        {R"("Cut")", "unknown variant `Cut`, expected one of `cut`, `cross_dissolve`, `fade_black`, `fade_white` at line 1 column 1"},
        {R"({"wipe":null})", "unknown variant `wipe`, expected one of `cut`, `cross_dissolve`, `fade_black`, `fade_white` at line 1 column 2"},
        {R"({"cut":0})", "invalid type: integer `0`, expected unit at line 1 column 8"},
        {R"({"cut":null,"fade_black":null})", "invalid length 2, expected map with a single key at line 1 column 30"},
        {R"({})", "invalid length 0, expected map with a single key at line 1 column 2"},
        {R"(1)", "invalid type: integer `1`, expected enum Transition at line 1 column 1"},
        {R"(["cut"])", "invalid type: sequence, expected enum Transition at line 1 column 1"},
    };
    for (const Case& c : cases) check<Transition>(c);
}

TEST(JsonRecord, ExternallyTaggedEnumerations) {
    const Case cases[] = {
        {R"({"click":5})", R"({"click":5})"},
        {R"({"point":{"x":0,"y":0}})", R"({"point":{"x":0.0,"y":0.0}})"},
        {R"({"point":[1,0.5]})", R"({"point":{"x":1.0,"y":0.5}})"},
        {R"("point")", "invalid type: unit variant, expected newtype variant at line 1 column 1"},
        {R"("click")", "invalid type: unit variant, expected newtype variant at line 1 column 1"},
        {R"("zoom")", "unknown variant `zoom`, expected `point` or `click` at line 1 column 1"},
        {R"({"Click":5})", "unknown variant `Click`, expected `point` or `click` at line 1 column 2"},
        {R"({"click":5.0})", "invalid type: floating point `5.0`, expected i64 at line 1 column 10"},
        {R"({"click":5,"point":{"x":0,"y":0}})", "invalid length 2, expected map with a single key at line 1 column 33"},
        {R"({"click":null})", "invalid type: null, expected i64 at line 1 column 10"},
        {R"([5])", "invalid type: sequence, expected enum ZoomTarget at line 1 column 1"},
    };
    for (const Case& c : cases) check<ZoomTarget>(c);
}

TEST(JsonRecord, PositionsInPrettyText) {
    auto r = json::from_text<Scene>("{\n  \"bounds\": [0, 5],\n  \"range\": [0, 5],\n  \"hide_cursor\": 1\n}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (JsonError{"invalid type: integer `1`, expected a boolean", 4, 18}));
}

TEST(JsonRecord, BufferedValuesReadWithoutPositions) {
    auto v = json::parse(R"({"clicks":{"enabled":1}})").value();
    auto r = json::from_value<SoundEffects>(v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (JsonError{"invalid type: integer `1`, expected a boolean", 0, 0}));
    auto tree = json::to_value(SoundEffects{});
    ASSERT_TRUE(tree);
    EXPECT_EQ(json::from_value<SoundEffects>(*tree).value(), SoundEffects{});
    EXPECT_EQ(tree->find("clicks")->find("volume")->number_text(), "70");
}

TEST(JsonRecord, WriterErrorsReachTheCaller) {
    ZoomKeyframe k{false, Tick{1}, std::nan(""), ZoomTarget::click(Tick{1})};
    auto r = json::to_text(k, json::Layout::Pretty);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "float value is not finite");
    Sample s;
    s.tags = {"ok", "\xFF"};
    EXPECT_EQ(json::to_text(s).error().message, "string is not valid UTF-8");
}

}  // namespace
}  // namespace orvo::core
