#include "orvo_core/model.hpp"

#include "orvo_core/rule_messages.hpp"
#include "record_cases.hpp"

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;

TEST(Point, JsonForms) {
    check_cases<Point>({
        {R"({"x":0,"y":1})", R"({"x":0.0,"y":1.0})"},
        {R"({"y":0.25,"x":-3e-5})", R"({"x":-3e-5,"y":0.25})"},
        {R"([0.5,2])", R"({"x":0.5,"y":2.0})"},
        {R"([0.5])", "invalid length 1, expected struct Point with 2 elements at line 1 column 5"},
        {R"([0.5,1,2])", "invalid length 3, expected struct Point with 2 elements at line 1 column 9"},
        {R"({"x":0})", "missing field `y` at line 1 column 7"},
        {R"({"x":0,"y":1,"z":2})", "unknown field `z`, expected `x` or `y` at line 1 column 14"},
        {R"({"x":0,"x":1,"y":1})", "duplicate field `x` at line 1 column 8"},
        {R"({"x":"0","y":1})", "invalid type: string \"0\", expected f64 at line 1 column 6"},
    });
    check_round_trip<Point>(R"({"x":0.1,"y":1e-7})");
}

TEST(ZoomKeyframe, JsonForms) {
    check_cases<ZoomKeyframe>({
        {R"({"at":5,"scale":2,"target":{"click":5}})", R"({"at":5,"scale":2.0,"target":{"click":5}})"},
        {R"({"target":{"point":[0,0]},"scale":0.5,"instant":false,"at":-1})",
         R"({"at":-1,"scale":0.5,"target":{"point":{"x":0.0,"y":0.0}}})"},
        {R"({"instant":true,"at":5,"scale":1.5,"target":{"point":{"x":2,"y":-1}}})",
         R"({"instant":true,"at":5,"scale":1.5,"target":{"point":{"x":2.0,"y":-1.0}}})"},
        {R"([true,5,1,{"click":0}])", R"({"instant":true,"at":5,"scale":1.0,"target":{"click":0}})"},
        // In the array form the leading `instant` cannot be left off.
        {R"([5,1,{"click":0}])", "invalid length 3, expected struct ZoomKeyframe with 4 elements at line 1 column 17"},
        {R"([5,1,{"click":0},true])", "invalid type: integer `5`, expected a boolean at line 1 column 2"},
        {R"([false,5,1])", "invalid length 3, expected struct ZoomKeyframe with 4 elements at line 1 column 11"},
        // Missing keys are reported in the order at, scale, target.
        {R"({"instant":true})", "missing field `at` at line 1 column 16"},
        {R"({"target":{"click":1},"at":1})", "missing field `scale` at line 1 column 29"},
        {R"({"at":1,"scale":1})", "missing field `target` at line 1 column 18"},
        {R"({"at":1.5,"scale":1,"target":{"click":1}})", "invalid type: floating point `1.5`, expected i64 at line 1 column 7"},
        {R"({"at":1,"scale":1,"target":"click"})", "invalid type: unit variant, expected newtype variant at line 1 column 28"},
    });
    check_round_trip<ZoomKeyframe>(R"({"instant":true,"at":9223372036854775807,"scale":4.0,"target":{"click":-9}})");
    // The pretty form puts the one key of a target on its own line like any other.
    EXPECT_EQ(testing::read_then_write<ZoomKeyframe>(R"({"at":5,"scale":2,"target":{"click":5}})",
                                                     json::Layout::Pretty),
              "{\n  \"at\": 5,\n  \"scale\": 2.0,\n  \"target\": {\n    \"click\": 5\n  }\n}");
}

TEST(Trim, JsonFormsAndRule) {
    check_cases<Trim>({
        {R"({"end":5,"start":0})", R"({"start":0,"end":5})"},
        {R"([1,2])", R"({"start":1,"end":2})"},
        {R"([1])", "invalid length 1, expected struct Trim with 2 elements at line 1 column 3"},
        {R"({"start":0,"end":5.0})", "invalid type: floating point `5.0`, expected i64 at line 1 column 18"},
        {R"({"start":0})", "missing field `end` at line 1 column 11"},
    });
    const Tick d{100};
    struct RuleCase {
        Trim trim;
        bool valid;
    };
    const RuleCase cases[] = {
        {{Tick{0}, Tick{100}}, true}, {{Tick{99}, Tick{100}}, true}, {{Tick{-1}, Tick{5}}, false},
        {{Tick{5}, Tick{5}}, false},  {{Tick{6}, Tick{5}}, false},   {{Tick{0}, Tick{101}}, false},
    };
    for (const auto& c : cases) {
        auto r = c.trim.validate(d);
        EXPECT_EQ(r.has_value(), c.valid) << c.trim.start.value << ".." << c.trim.end.value;
        if (!r) {
            EXPECT_EQ(r.error().invalid_message(), "trim must satisfy 0 <= start < end <= duration");
        }
    }
}

}  // namespace
}  // namespace orvo::core
