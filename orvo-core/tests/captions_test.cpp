#include "orvo_core/captions.hpp"

#include "record_cases.hpp"

#include <limits>

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;
using testing::message_of;
using testing::repeat;

Caption cue(std::int64_t start, std::int64_t end, std::string text, std::vector<std::int64_t> onsets = {}) {
    Caption c;
    c.range = Trim{Tick{start}, Tick{end}};
    c.text = std::move(text);
    for (auto o : onsets) c.word_starts.push_back(Tick{o});
    return c;
}

TEST(Caption, JsonForms) {
    check_cases<Caption>({
        {R"({"range":{"start":0,"end":5},"text":"hi"})", R"({"range":{"start":0,"end":5},"text":"hi"})"},
        {R"({"text":"a b","word_starts":[],"range":[0,5]})", R"({"range":{"start":0,"end":5},"text":"a b"})"},
        {R"({"word_starts":[0,3],"range":[0,5],"text":"a\nb"})",
         R"({"word_starts":[0,3],"range":{"start":0,"end":5},"text":"a\nb"})"},
        {R"([[0,3],[0,5],"a b"])", R"({"word_starts":[0,3],"range":{"start":0,"end":5},"text":"a b"})"},
        {R"([[0,3],[0,5]])", "invalid length 2, expected struct Caption with 3 elements at line 1 column 13"},
        {R"({"range":[0,5]})", "missing field `text` at line 1 column 15"},
        {R"({"range":[0,5],"text":"a","speaker":"x"})",
         "unknown field `speaker`, expected one of `word_starts`, `range`, `text` at line 1 column 27"},
        {R"({"range":[0,5],"text":"a","text":"b"})", "duplicate field `text` at line 1 column 27"},
        {R"({"range":[0,5],"text":"a","word_starts":[0.5]})",
         "invalid type: floating point `0.5`, expected i64 at line 1 column 42"},
        {R"({"range":[0,5],"text":null})", "invalid type: null, expected a string at line 1 column 23"},
    });
    check_round_trip<Caption>(R"({"word_starts":[0,0,9],"range":{"start":-1,"end":9223372036854775807},"text":"x y z"})");
}

TEST(CaptionSettings, JsonForms) {
    check_cases<CaptionStyle>({
        {R"("word_focus")", R"("word_focus")"},
        {R"({"hype":null})", R"("hype")"},
        {R"("Hype")", "unknown variant `Hype`, expected one of `classic`, `hype`, `word_focus`, `neo_minimal` at line 1 column 1"},
    });
    check_cases<CaptionPosition>({
        {R"("top")", R"("top")"},
        {R"({"bottom":null})", R"("bottom")"},
        {R"({"custom":{"x":0.5,"y":0.9}})", R"({"custom":{"x":0.5,"y":0.9}})"},
        {R"({"custom":[0,1]})", R"({"custom":{"x":0.0,"y":1.0}})"},
        {R"("custom")", "invalid type: unit variant, expected newtype variant at line 1 column 1"},
        {R"({"custom":null})", "invalid type: null, expected struct Point at line 1 column 11"},
        {R"({"top":1})", "invalid type: integer `1`, expected unit at line 1 column 8"},
        {R"("middle")",
         "unknown variant `middle`, expected one of `template`, `top`, `center`, `bottom`, `custom` at line 1 column 1"},
        {R"({"top":null,"center":null})", "invalid length 2, expected map with a single key at line 1 column 26"},
        {R"(["top"])", "invalid type: sequence, expected enum CaptionPosition at line 1 column 1"},
    });
    check_cases<CaptionTypography>({
        {R"({})", R"({"size_percent":100})"},
        {R"({"color":[1,2,3],"font":"inter"})", R"({"font":"inter","size_percent":100,"color":[1,2,3]})"},
        {R"({"font":null,"color":null,"size_percent":50})", R"({"size_percent":50})"},
        {R"(["ibm_plex_mono",120])", R"({"font":"ibm_plex_mono","size_percent":120})"},
        {R"([null,100,[1,2,3]])", R"({"size_percent":100,"color":[1,2,3]})"},
        {R"({"size_percent":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 17"},
        {R"({"size_percent":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 17"},
        {R"({"color":[0,0,256]})", "invalid value: integer `256`, expected u8 at line 1 column 15"},
        {R"({"font":"arial"})",
         "unknown variant `arial`, expected one of `inter`, `source_serif4`, `ibm_plex_mono` at line 1 column 9"},
        {R"({"weight":700})", "unknown field `weight`, expected one of `font`, `size_percent`, `color` at line 1 column 2"},
    });
}

TEST(Caption, ListRule) {
    const Tick d{1000};
    const std::string_view many = "too many or overlapping speech captions";
    const std::string_view trim = "trim must satisfy 0 <= start < end <= duration";
    const std::string_view timing = "invalid caption word timing";
    const std::string_view text = "caption must contain 1–500 printable characters";
    struct RuleCase {
        const char* what;
        std::vector<Caption> list;
        std::string_view message;
    };
    const RuleCase cases[] = {
        {"empty", {}, ""},
        {"touching", {cue(0, 10, "a"), cue(10, 20, "b")}, ""},
        {"one tick of overlap", {cue(0, 10, "a"), cue(9, 20, "b")}, many},
        {"out of order", {cue(10, 20, "a"), cue(0, 5, "b")}, many},
        // The order rule runs over the whole list before any caption's own rules.
        {"bad range then overlap", {cue(5, 5, "a"), cue(0, 1, "b")}, many},
        {"ends at the duration", {cue(0, 1000, "a")}, ""},
        {"ends after it", {cue(0, 1001, "a")}, trim},
        {"empty range", {cue(5, 5, "a")}, trim},
        {"negative start", {cue(-1, 5, "a")}, trim},
        {"500 Cyrillic letters", {cue(0, 10, repeat("ж", 500))}, ""},
        {"501 characters", {cue(0, 10, repeat("é", 501))}, text},
        {"500 with a leading space", {cue(0, 10, " " + std::string(499, 'a'))}, ""},
        {"only spaces", {cue(0, 10, "  \u3000 ")}, text},
        {"empty text", {cue(0, 10, "")}, text},
        {"line feed", {cue(0, 10, "a\nb")}, ""},
        {"tab", {cue(0, 10, "a\tb")}, text},
        {"carriage return", {cue(0, 10, "a\r\nb")}, text},
        {"C1 control", {cue(0, 10, "a\u0085b")}, text},
        {"DEL", {cue(0, 10, "a\x7F")}, text},
        {"onsets 0, 0, 5", {cue(0, 10, "a b c", {0, 0, 5})}, ""},
        {"onsets over a line break", {cue(0, 10, "a\n b  c", {0, 2, 5})}, ""},
        {"first onset not 0", {cue(0, 10, "a b c", {1, 2, 5})}, timing},
        {"last onset at the length", {cue(0, 10, "a b c", {0, 5, 10})}, timing},
        {"last onset just inside", {cue(0, 10, "a b c", {0, 5, 9})}, ""},
        {"two onsets for three words", {cue(0, 10, "a b c", {0, 5})}, timing},
        {"decreasing onsets", {cue(0, 10, "a b c", {0, 5, 3})}, timing},
        // Word timing is checked before the text.
        {"timing before text", {cue(0, 10, "a\tb", {0, 5, 6})}, timing},
        {"range before timing", {cue(0, 1001, "a", {3})}, trim},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(message_of(validate_captions(c.list, d)), c.message) << c.what;

    std::vector<Caption> full;
    for (std::int64_t i = 0; i < 12000; ++i) full.push_back(cue(i * 10, i * 10 + 10, "w"));
    const Tick long_duration{1'000'000};
    EXPECT_EQ(message_of(validate_captions(full, long_duration)), "");
    full.push_back(cue(120'000, 120'010, "w"));
    EXPECT_EQ(message_of(validate_captions(full, long_duration)), many);
}

TEST(CaptionSettings, PositionAndSizeRules) {
    const std::string_view center = "caption center must be inside the canvas";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct PositionCase {
        CaptionPosition p;
        std::string_view message;
    };
    const PositionCase positions[] = {
        {CaptionPosition{}, ""},
        {CaptionPosition{CaptionPosition::Top{}}, ""},
        {CaptionPosition::custom({0, 0}), ""},
        {CaptionPosition::custom({1, 1}), ""},
        {CaptionPosition::custom({1.0000001, 0.5}), center},
        {CaptionPosition::custom({0.5, -0.0000001}), center},
        {CaptionPosition::custom({nan, 0.5}), center},
    };
    for (const PositionCase& c : positions) {
        EXPECT_EQ(message_of(c.p.validate()), c.message) << json::to_text(c.p).value_or("NaN");
    }
    const std::string_view size = "caption font size must be 50 to 200 percent";
    for (auto [percent, message] : {std::pair<std::uint16_t, std::string_view>{50, ""}, {200, ""}, {100, ""},
                                    {49, size}, {201, size}, {0, size}}) {
        CaptionTypography t;
        t.size_percent = percent;
        EXPECT_EQ(message_of(t.validate()), message) << percent;
    }
}

TEST(Caption, Clipped) {
    const Caption abc = cue(100, 130, "a b c", {0, 10, 20});
    struct ClipCase {
        const char* what;
        Caption caption;
        std::int64_t span_start, span_end, output_start;
        std::optional<Caption> expected;
    };
    const ClipCase cases[] = {
        {"cut inside word b", abc, 115, 200, 0, cue(0, 15, "b c", {0, 5})},
        {"cut exactly at b", abc, 110, 200, 0, cue(0, 20, "b c", {0, 10})},
        {"end before b", abc, 0, 110, 50, cue(150, 160, "a", {0})},
        {"end inside b", abc, 0, 111, 0, cue(100, 111, "a b", {0, 10})},
        {"both ends cut", abc, 105, 121, 1000, cue(1000, 1016, "a b c", {0, 5, 15})},
        {"wholly inside", abc, 50, 200, 1000, cue(1050, 1080, "a b c", {0, 10, 20})},
        {"touching after", abc, 130, 200, 0, std::nullopt},
        {"touching before", abc, 0, 100, 0, std::nullopt},
        {"no timing keeps the text", cue(100, 130, "a  b\nc"), 120, 125, 0, cue(0, 5, "a  b\nc")},
        // Line breaks and runs of spaces between kept words become single spaces.
        {"line breaks", cue(0, 30, "a\nb   c", {0, 10, 20}), 5, 30, 0, cue(0, 25, "a b c", {0, 5, 15})},
        {"after the last onset", abc, 125, 130, 0, cue(0, 5, "c", {0})},
    };
    for (const ClipCase& c : cases) {
        EXPECT_EQ(c.caption.clipped(Tick{c.span_start}, Tick{c.span_end}, Tick{c.output_start}), c.expected) << c.what;
    }
    // Saturating arithmetic at the limits.
    const Caption far = cue(0, 10, "x");
    const auto moved = far.clipped(Tick{0}, Tick{10}, Tick::max_value());
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->range.start, Tick::max_value());
    EXPECT_EQ(moved->range.end, Tick::max_value());
}

TEST(Caption, ActiveWord) {
    const Caption timed = cue(100, 130, "a b c", {0, 10, 20});
    const Caption even = cue(100, 200, "one two");
    const Caption tiny = cue(0, 1, "a b c");
    const Caption huge = cue(0, INT64_MAX, "a b c");
    struct WordCase {
        const Caption* caption;
        std::int64_t t;
        std::size_t word;
    };
    const WordCase cases[] = {
        {&timed, 0, 0},    {&timed, 100, 0},   {&timed, 109, 0},  {&timed, 110, 1},
        {&timed, 115, 1},  {&timed, 120, 2},   {&timed, 5000, 2},
        {&even, 50, 0},    {&even, 100, 0},    {&even, 149, 0},   {&even, 150, 1},
        {&even, 199, 1},   {&even, 10'000, 1},
        {&tiny, 0, 0},     {&tiny, 1, 2},      {&huge, INT64_MAX - 1, 2},
        {&huge, INT64_MAX / 3 + 1, 1},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(c.caption->active_word(Tick{c.t}), c.word) << c.caption->text << " at " << c.t;
    }
    EXPECT_EQ(cue(0, 10, "  ").active_word(Tick{5}), 0U);
    EXPECT_EQ(cue(0, 10, "solo", {0}).active_word(Tick{9}), 0U);
}

}  // namespace
}  // namespace orvo::core
