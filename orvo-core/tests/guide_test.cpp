#include "orvo_core/guide.hpp"

#include "record_cases.hpp"

#include <vector>

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;

GuideStep step(std::int64_t at, std::string title = "t", std::string note = "") {
    return GuideStep{Tick{at}, std::move(title), std::move(note)};
}

TEST(GuideStep, JsonForms) {
    check_cases<GuideStep>({
        {R"({"title":"Open","at":5})", R"({"at":5,"title":"Open"})"},
        {R"({"at":5,"title":"","note":""})", R"({"at":5,"title":""})"},
        {R"({"at":5,"title":"a","note":"line\nnext"})", R"({"at":5,"title":"a","note":"line\nnext"})"},
        {R"([5,"a"])", R"({"at":5,"title":"a"})"},
        {R"({"at":5})", "missing field `title` at line 1 column 8"},
        {R"({"title":"a"})", "missing field `at` at line 1 column 13"},
        {R"({"at":5.5,"title":"a"})", "invalid type: floating point `5.5`, expected i64 at line 1 column 7"},
        {R"({"at":5,"title":7})", "invalid type: integer `7`, expected a string at line 1 column 17"},
        {R"({"at":5,"title":"a","note":null})", "invalid type: null, expected a string at line 1 column 28"},
        {R"({"at":5,"title":"a","title":"b"})", "duplicate field `title` at line 1 column 21"},
        {R"({"at":5,"title":"a","notes":""})",
         "unknown field `notes`, expected one of `at`, `title`, `note` at line 1 column 21"},
    });
    check_round_trip<GuideStep>(R"({"at":0,"title":"Крок \"один\"","note":"a\nb"})");
}

TEST(GuideStep, ListRule) {
    const Tick d{1000};
    std::string cyrillic_160;
    for (int i = 0; i < 160; ++i) cyrillic_160 += "ж";
    ASSERT_EQ(cyrillic_160.size(), 320u);

    std::vector<GuideStep> max_steps;
    for (int i = 0; i < 128; ++i) max_steps.push_back(step(i));
    std::vector<GuideStep> too_many = max_steps;
    too_many.push_back(step(128));

    struct RuleCase {
        const char* what;
        std::vector<GuideStep> steps;
        bool valid;
    };
    const RuleCase cases[] = {
        {"empty list", {}, true},
        {"128 steps", max_steps, true},
        {"129 steps", too_many, false},
        {"5 and 6", {step(5), step(6)}, true},
        {"5 and 5", {step(5), step(5)}, false},
        {"out of order", {step(6), step(5)}, false},
        {"at 0", {step(0)}, true},
        {"at duration", {step(1000)}, false},
        {"just before duration", {step(999)}, true},
        {"negative", {step(-1)}, false},
        {"blank title", {step(1, "  ")}, true},
        {"160 two-byte characters", {step(1, cyrillic_160)}, true},
        {"161 characters", {step(1, cyrillic_160 + "x")}, false},
        {"title with tab", {step(1, "a\tb")}, false},
        {"title with line feed", {step(1, "a\nb")}, false},
        {"title with U+0085", {step(1, "a\u0085b")}, false},
        {"title with U+007F", {step(1, "a\x7f")}, false},
        {"title with U+00A0", {step(1, "a\u00a0b")}, true},
        {"note with line feeds", {step(1, "t", "a\nb\n")}, true},
        {"note with carriage return", {step(1, "t", "a\r\nb")}, false},
        {"note with tab", {step(1, "t", "a\tb")}, false},
        {"note of 2000", {step(1, "t", std::string(2000, 'n'))}, true},
        {"note of 2001", {step(1, "t", std::string(2001, 'n'))}, false},
        {"bad step after good ones", {step(1), step(2), step(3, "t", "\x01")}, false},
    };
    for (const auto& c : cases) {
        auto r = validate_guide_steps(c.steps, d);
        EXPECT_EQ(r.has_value(), c.valid) << c.what;
        if (!r) {
            EXPECT_EQ(r.error().kind(), Error::Kind::Invalid);
            EXPECT_EQ(r.error().invalid_message(), "invalid guide steps") << c.what;
        }
    }
}

TEST(GuideStep, DisplayTitle) {
    struct TitleCase {
        std::string title;
        std::uint64_t number;
        std::string word;
        std::string shown;
    };
    const TitleCase cases[] = {
        {"  ", 2, "Step", "Step 2"},
        {"", 3, "Крок", "Крок 3"},
        {"\t\u3000\u00a0\u2028", 18446744073709551615ull, "Step", "Step 18446744073709551615"},
        {" Open the menu", 1, "Step", " Open the menu"},
        {"Save ", 1, "Step", "Save "},
        {" \u200b", 4, "Step", " \u200b"},  // a zero-width space is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(step(1, c.title).display_title(c.number, c.word), c.shown);
}

}  // namespace
}  // namespace orvo::core
