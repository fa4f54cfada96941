#include "orvo_core/segments.hpp"

#include "record_cases.hpp"

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;

Scene scene(std::int64_t b0, std::int64_t b1, std::int64_t r0, std::int64_t r1) {
    Scene s;
    s.bounds = Trim{Tick{b0}, Tick{b1}};
    s.range = Trim{Tick{r0}, Tick{r1}};
    return s;
}

TEST(Scene, JsonForms) {
    check_cases<Scene>({
        // Defaults: no hide_cursor, no transition_sound, but always transition and transition_ms.
        {R"({"range":[0,5],"bounds":[0,9]})",
         R"({"bounds":{"start":0,"end":9},"range":{"start":0,"end":5},"transition":"cut","transition_ms":400})"},
        {R"({"bounds":[0,9],"range":[0,5],"hide_cursor":true,"transition":{"fade_black":null},)"
         R"("transition_sound":"chime","transition_ms":0})",
         R"({"bounds":{"start":0,"end":9},"range":{"start":0,"end":5},"hide_cursor":true,)"
         R"("transition":"fade_black","transition_sound":"chime","transition_ms":0})"},
        {R"({"bounds":[0,9],"range":[0,5],"hide_cursor":false,"transition_sound":"auto"})",
         R"({"bounds":{"start":0,"end":9},"range":{"start":0,"end":5},"transition":"cut","transition_ms":400})"},
        // The array form holds two to six values.
        {R"([{"start":0,"end":9},[0,5]])",
         R"({"bounds":{"start":0,"end":9},"range":{"start":0,"end":5},"transition":"cut","transition_ms":400})"},
        {R"([[0,9],[0,5],true,"cross_dissolve",{"whoosh":null},2000])",
         R"({"bounds":{"start":0,"end":9},"range":{"start":0,"end":5},"hide_cursor":true,)"
         R"("transition":"cross_dissolve","transition_sound":"whoosh","transition_ms":2000})"},
        {R"([[0,9]])", "invalid length 1, expected struct Scene with 2 to 6 elements at line 1 column 7"},
        {R"([[0,9],[0,5],false,"cut","auto",400,0])",
         "invalid length 7, expected struct Scene with 2 to 6 elements at line 1 column 38"},
        // With both missing, bounds is reported.
        {R"({"hide_cursor":true})", "missing field `bounds` at line 1 column 20"},
        {R"({"bounds":[0,9],"range":[0,5],"transition_ms":65535})",
         R"({"bounds":{"start":0,"end":9},"range":{"start":0,"end":5},"transition":"cut","transition_ms":65535})"},
        {R"({"bounds":[0,9],"range":[0,5],"transition_ms":70000})",
         "invalid value: integer `70000`, expected u16 at line 1 column 47"},
        {R"({"bounds":[0,9],"range":[0,5],"transition":"Cut"})",
         "unknown variant `Cut`, expected one of `cut`, `cross_dissolve`, `fade_black`, `fade_white` at line 1 column 44"},
        {R"({"bounds":[0,9],"range":[0,5],"transition_sound":"Whoosh"})",
         "unknown variant `Whoosh`, expected one of `auto`, `silent`, `whoosh`, `chime` at line 1 column 50"},
        {R"({"bounds":[0,9],"range":[0,5],"transition":null})",
         "invalid type: null, expected enum Transition at line 1 column 44"},
        {R"({"bounds":[0,9],"range":[0,5],"transition":{"cut":1}})",
         "invalid type: integer `1`, expected unit at line 1 column 51"},
        {R"({"bounds":[0,9],"range":[0,5],"transitions":"cut"})",
         "unknown field `transitions`, expected one of `bounds`, `range`, `hide_cursor`, `transition`, "
         "`transition_sound`, `transition_ms` at line 1 column 31"},
    });
    check_round_trip<Scene>(
        R"({"bounds":{"start":3,"end":90},"range":{"start":4,"end":50},"hide_cursor":true,)"
        R"("transition":"fade_white","transition_sound":"silent","transition_ms":50})");
}

TEST(Scene, Rule) {
    const Tick d{1000};
    struct RuleCase {
        Scene s;
        std::string_view message;  // empty when valid
    };
    auto with_ms = [](Scene s, std::uint16_t ms) {
        s.transition_ms = ms;
        return s;
    };
    const std::string_view trim = "trim must satisfy 0 <= start < end <= duration";
    const std::string_view bounds = "invalid scene bounds or transition";
    const RuleCase cases[] = {
        {scene(0, 1000, 10, 20), ""},
        {with_ms(scene(0, 100, 0, 100), 50), ""},
        {with_ms(scene(0, 100, 0, 100), 2000), ""},
        {with_ms(scene(0, 100, 0, 100), 40), bounds},
        {with_ms(scene(0, 100, 0, 100), 2001), bounds},
        {scene(0, 100, 0, 101), bounds},       // range ends one tick after bounds
        {scene(10, 100, 9, 50), bounds},       // range starts before bounds
        {scene(0, 1000, 0, 1001), trim},       // range beyond the duration
        {scene(0, 1001, 0, 1000), trim},       // bounds beyond the duration
        {scene(5, 5, 0, 10), trim},            // empty bounds
        {with_ms(scene(0, 2000, 5, 5), 1), trim},  // range checked first, then bounds, then the rest
    };
    for (const auto& c : cases) {
        auto r = c.s.validate(d);
        if (c.message.empty()) {
            EXPECT_TRUE(r) << r.error().to_string();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().invalid_message(), c.message);
        }
    }
}

TEST(Scene, SplitCutsInsideTheRange) {
    Scene a = scene(0, 100, 10, 90);
    a.transition = Transition::fade_black;
    a.transition_sound = TransitionSound::chime;
    a.transition_ms = 700;
    a.hide_cursor = true;
    Scene b = scene(100, 200, 100, 200);
    std::vector<Scene> scenes{a, b};

    ASSERT_TRUE(Scene::split(scenes, 0, Tick{11}));
    ASSERT_EQ(scenes.size(), 3u);
    Scene first = a;
    first.bounds.end = Tick{11};
    first.range.end = Tick{11};
    Scene second = scene(11, 100, 11, 90);
    second.hide_cursor = true;
    second.transition_ms = 700;
    EXPECT_EQ(scenes[0], first);  // keeps its fade, sound, length and cursor
    EXPECT_EQ(scenes[1], second);  // entered by a cut with the automatic sound
    EXPECT_EQ(scenes[2], b);
    EXPECT_EQ(scenes[0].range.end.value - scenes[0].range.start.value, 1);
}

TEST(Scene, SplitRefusals) {
    const std::vector<Scene> before{scene(0, 100, 10, 90)};
    struct RefusalCase {
        std::size_t index;
        std::int64_t at;
        std::string_view message;
    };
    const RefusalCase cases[] = {
        {0, 10, "split must be inside a scene"},
        {0, 90, "split must be inside a scene"},
        {0, 5, "split must be inside a scene"},
        {0, 95, "split must be inside a scene"},
        {1, 50, "unknown scene"},
        {99, 50, "unknown scene"},
    };
    for (const auto& c : cases) {
        std::vector<Scene> scenes = before;
        auto r = Scene::split(scenes, c.index, Tick{c.at});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Error::Kind::Invalid);
        EXPECT_EQ(r.error().invalid_message(), c.message);
        EXPECT_EQ(scenes, before);
    }
    std::vector<Scene> scenes = before;
    ASSERT_TRUE(Scene::split(scenes, 0, Tick{89}));
    EXPECT_EQ(scenes[1].range, (Trim{Tick{89}, Tick{90}}));
}

}  // namespace
}  // namespace orvo::core
