#include "orvo_core/auto_zoom.hpp"

#include "record_cases.hpp"

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;

TEST(AutoZoomSettings, JsonForms) {
    check_cases<AutoZoomSettings>({
        {R"({})", R"({"max_scale_percent":200,"mouse_hold_ms":2000,"typing_hold_ms":3000})"},
        {R"({"typing_hold_ms":0,"max_scale_percent":65535})",
         R"({"max_scale_percent":65535,"mouse_hold_ms":2000,"typing_hold_ms":0})"},
        {R"({"max_scale_percent":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 22"},
        {R"({"mouse_hold_ms":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 18"},
        {R"({"mouse_hold_ms":1.5})", "invalid type: floating point `1.5`, expected u16 at line 1 column 18"},
        {R"({"max_scale":200})",
         "unknown field `max_scale`, expected one of `max_scale_percent`, `mouse_hold_ms`, `typing_hold_ms` at line 1 column 2"},
        {R"({"mouse_hold_ms":1,"mouse_hold_ms":1})", "duplicate field `mouse_hold_ms` at line 1 column 20"},
        {R"([400])", R"({"max_scale_percent":400,"mouse_hold_ms":2000,"typing_hold_ms":3000})"},
    });
    check_round_trip<AutoZoomSettings>(R"({"max_scale_percent":100,"mouse_hold_ms":30000,"typing_hold_ms":0})");
}

TEST(AutoZoomSettings, Validate) {
    struct RuleCase {
        std::uint16_t scale, mouse, typing;
        bool valid;
    };
    const RuleCase cases[] = {
        {200, 2000, 3000, true}, {100, 0, 0, true},          {400, 30000, 30000, true},
        {99, 2000, 3000, false}, {401, 2000, 3000, false},   {200, 30001, 3000, false},
        {200, 2000, 30001, false}, {0, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto r = AutoZoomSettings{c.scale, c.mouse, c.typing}.validate();
        EXPECT_EQ(r.has_value(), c.valid) << c.scale << " " << c.mouse << " " << c.typing;
        if (!r) {
            EXPECT_EQ(r.error().invalid_message(),
                      "auto zoom must be 1\u20134\u00D7 with hold times of 0\u201330 seconds");
        }
    }
}

TEST(ClickRegion, JsonForms) {
    check_cases<ClickRegion>({
        {R"({"lo":{"x":0,"y":0},"hi":[1,1]})", R"({"lo":{"x":0.0,"y":0.0},"hi":{"x":1.0,"y":1.0}})"},
        {R"({"lo":{"x":0.5,"y":0.5}})", "missing field `hi` at line 1 column 24"},
        {R"({"lo":[0,0],"hi":[1,1],"mid":[0,0]})", "unknown field `mid`, expected `lo` or `hi` at line 1 column 24"},
    });
    check_round_trip<ClickRegion>(R"({"lo":{"x":0.0625,"y":0.08333333333333333},"hi":{"x":1.0,"y":1.0}})");
}

}  // namespace
}  // namespace orvo::core
