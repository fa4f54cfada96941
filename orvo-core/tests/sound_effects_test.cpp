#include "orvo_core/sound_effects.hpp"

#include "record_cases.hpp"

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;

TEST(SoundEffects, JsonForms) {
    const std::string all_default =
        R"({"clicks":{"enabled":false,"volume":70},"transitions":{"enabled":false,"volume":70}})";
    check_cases<SoundEffects>({
        {R"({})", all_default},
        {R"({"clicks":{"enabled":true}})",
         R"({"clicks":{"enabled":true,"volume":70},"transitions":{"enabled":false,"volume":70}})"},
        {R"({"transitions":{"volume":69}})",
         R"({"clicks":{"enabled":false,"volume":70},"transitions":{"enabled":false,"volume":69}})"},
        {R"({"clicks":{"volume":255}})",
         R"({"clicks":{"enabled":false,"volume":255},"transitions":{"enabled":false,"volume":70}})"},
        {R"({"clicks":{"volume":256}})", "invalid value: integer `256`, expected u8 at line 1 column 21"},
        {R"({"clicks":{"volume":-1}})", "invalid value: integer `-1`, expected u8 at line 1 column 21"},
        {R"({"clicks":{"volume":70.5}})", "invalid type: floating point `70.5`, expected u8 at line 1 column 21"},
        {R"({"clicks":{"volume":"70"}})", "invalid type: string \"70\", expected u8 at line 1 column 21"},
        {R"({"clicks":{"enabled":1}})", "invalid type: integer `1`, expected a boolean at line 1 column 22"},
        {R"({"click":{}})", "unknown field `click`, expected `clicks` or `transitions` at line 1 column 2"},
        {R"({"clicks":{},"clicks":{}})", "duplicate field `clicks` at line 1 column 14"},
        {R"({"clicks":null})", "invalid type: null, expected struct EffectTrack at line 1 column 11"},
        {R"([[true],[false,1]])",
         R"({"clicks":{"enabled":true,"volume":70},"transitions":{"enabled":false,"volume":1}})"},
    });
    check_round_trip<SoundEffects>(
        R"({"clicks":{"enabled":true,"volume":0},"transitions":{"enabled":true,"volume":100}})");
    EXPECT_EQ(json::from_text<SoundEffects>("{}").value(), SoundEffects{});
}

TEST(SoundEffects, VolumeRule) {
    struct RuleCase {
        std::uint8_t clicks;
        std::uint8_t transitions;
        bool valid;
    };
    const RuleCase cases[] = {{70, 70, true},   {0, 0, true},     {100, 100, true},
                              {101, 70, false}, {70, 101, false}, {255, 255, false}};
    for (const auto& c : cases) {
        SoundEffects s;
        s.clicks = EffectTrack{true, c.clicks};
        s.transitions = EffectTrack{false, c.transitions};
        auto r = s.validate();
        EXPECT_EQ(r.has_value(), c.valid) << int(c.clicks) << " " << int(c.transitions);
        if (!r) {
            EXPECT_EQ(r.error().to_string(), "invalid project: sound effect volume must be 0\u2013100");
        }
    }
}

TEST(TransitionSound, JsonForms) {
    check_cases<TransitionSound>({
        {R"("auto")", R"("auto")"},
        {R"("silent")", R"("silent")"},
        {R"({"whoosh":null})", R"("whoosh")"},
        {R"("chime")", R"("chime")"},
        {R"("Whoosh")", "unknown variant `Whoosh`, expected one of `auto`, `silent`, `whoosh`, `chime` at line 1 column 1"},
    });
    EXPECT_EQ(TransitionSound{}, TransitionSound::auto_);
}

}  // namespace
}  // namespace orvo::core
