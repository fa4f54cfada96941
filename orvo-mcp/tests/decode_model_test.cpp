// The project-model records inside tool arguments, read by their project.json
// readers or, where arguments are read more strictly, by readers of their own;
// and the writers of model values in tool results.

#include "decode_test_support.hpp"
#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/schema/parameters.hpp"
#include "orvo_mcp/schema/timeline.hpp"

#include <fmt/format.h>

#include <string>

namespace orvo::mcp {
namespace {

using testing::Case;
using testing::check_cases;
using testing::decoded;
using testing::kSingleKey;

std::string keyframe_args(std::string_view keyframe) {
    return fmt::format(R"({{"keyframe":{}}})", keyframe);
}

TEST(ModelRecordArguments, ZoomKeyframeTargetAndPoint) {
    const core::ZoomKeyframe plain = decoded<AddKey>(keyframe_args(R"({"at":0,"scale":2,"target":{"click":123456789}})")).keyframe;
    EXPECT_EQ(plain, (core::ZoomKeyframe{false, Tick{0}, 2.0, core::ZoomTarget::click(Tick{123456789})}));
    EXPECT_EQ(decoded<AddKey>(keyframe_args(R"({"at":1,"scale":0.5,"instant":true,"target":{"click":-1}})")).keyframe,
              (core::ZoomKeyframe{true, Tick{1}, 0.5, core::ZoomTarget::click(Tick{-1})}));
    EXPECT_EQ(decoded<AddKey>(keyframe_args(R"({"at":1,"scale":1,"target":{"point":{"x":1,"y":0}}})")).keyframe.target,
              core::ZoomTarget::point(core::Point{1.0, 0.0}));
    EXPECT_EQ(decoded<AddKey>(keyframe_args(R"({"at":1,"scale":1,"target":{"point":[0.5,0.25]}})")).keyframe.target,
              core::ZoomTarget::point(core::Point{0.5, 0.25}));
    const std::string cases[][2] = {
        {R"({"at":0,"target":{"click":1}})", "missing field `scale`"},
        {R"({"at":0,"scale":1,"target":"point"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"at":0,"scale":1,"target":"zoom"})", "unknown variant `zoom`, expected `point` or `click`"},
        {R"({"at":0,"scale":1,"target":{}})", kSingleKey},
        {R"({"at":0,"scale":1,"target":{"point":{"x":0,"y":0},"click":1}})", kSingleKey},
        {R"({"at":0,"scale":1,"target":7})", "invalid type: integer `7`, expected string or map"},
        {R"({"at":0,"scale":1,"target":null})", "invalid type: null, expected string or map"},
        {R"({"at":0,"scale":1,"target":["click",1]})", "invalid type: sequence, expected string or map"},
        {R"({"at":0,"scale":1,"target":{"click":"1"}})", "invalid type: string \"1\", expected i64"},
        {R"({"at":0,"scale":1,"target":{"point":{"x":0.25}}})", "missing field `y`"},
        {R"({"at":0,"scale":1,"target":{"point":{"x":0.25,"y":1,"z":0}}})", "unknown field `z`, expected `x` or `y`"},
        {R"({"at":0,"scale":1,"target":{"point":[0.5]}})", "invalid length 1, expected struct Point with 2 elements"},
        {R"({"at":0,"scale":1,"instant":null,"target":{"click":1}})", "invalid type: null, expected a boolean"},
        {R"([0,1,{"click":1}])", "invalid length 3, expected struct ZoomKeyframe with 4 elements"},
    };
    for (const auto& [keyframe, error] : cases) {
        const std::string args = keyframe_args(keyframe);
        check_cases<AddKey>(std::array{Case{args.c_str(), error.c_str()}});
    }
    EXPECT_EQ(decoded<AddKey>(keyframe_args(R"([false,5,3,{"click":2}])")).keyframe,
              (core::ZoomKeyframe{false, Tick{5}, 3.0, core::ZoomTarget::click(Tick{2})}));
}

TEST(ModelRecordArguments, DefaultedRecordsTakeDefaultsAndNoContentRuleIsChecked) {
    media::Canvas defaults;
    defaults.crop = core::Crop{};
    defaults.cursor = core::CursorStyle{};
    EXPECT_EQ(decoded<media::Canvas>(R"({"cursor":{},"crop":{}})"), defaults);
    EXPECT_EQ(decoded<media::Canvas>(R"({"cursor":[true]})").cursor, (core::CursorStyle{true, false, false, false, 100}));
    EXPECT_EQ(decoded<AutoZoom>(R"({"settings":[300]})").settings, (core::AutoZoomSettings{300, 2000, 3000}));
    EXPECT_EQ(decoded<AutoZoom>(R"({"settings":{}})").settings, (core::AutoZoomSettings{200, 2000, 3000}));
    EXPECT_EQ(decoded<media::Canvas>(R"({"cursor":{"size_percent":40}})").cursor->size_percent, 40);
    EXPECT_EQ(decoded<media::Camera>(R"({"position":{"x":1.5,"y":0}})").position, (core::Point{1.5, 0.0}));
    check_cases<media::Canvas>(std::array{
        Case{R"({"backdrop":"solid"})"},
        Case{R"({"backdrop":"image"})"},
        Case{R"({"backdrop":"Solid"})", "unknown variant `Solid`, expected one of `solid`, `aurora`"},
        Case{R"({"aspect":["square"]})", "invalid type: sequence, expected string or map"},
        Case{R"({"aspect":{}})", kSingleKey},
        Case{R"({"aspect":{"square":null,"portrait":null}})", kSingleKey},
    });
}

TEST(ModelRecordArguments, TrimAndTransitionsInsideSceneEdits) {
    using E = timeline::SceneEdit;
    EXPECT_EQ(decoded<timeline::SceneEdits>(R"({"edits":[{"cut":{"range":[0,1000]}}]})").edits.at(0),
              (E{E::Cut{core::Trim{Tick{0}, Tick{1000}}}}));
    const Case cases[] = {
        {R"({"edits":[{"cut":{"range":[0]}}]})", "invalid length 1, expected struct Trim with 2 elements"},
        {R"({"edits":[{"cut":{"range":{"start":0}}}]})", "missing field `end`"},
        {R"({"edits":[{"transition":{"index":0,"transition":{"cut":null},"milliseconds":1,"sound":"auto"}}]})"},
        {R"({"edits":[{"transition":{"index":0,"transition":{"cut":1},"milliseconds":1,"sound":"auto"}}]})",
         "invalid type: integer `1`, expected unit"},
        {R"({"edits":[{"transition":{"index":0,"transition":"cut","milliseconds":1,"sound":"loud"}}]})",
         "unknown variant `loud`, expected one of `auto`, `silent`, `whoosh`, `chime`"},
    };
    check_cases<timeline::SceneEdits>(cases);
    const Case set_trim[] = {
        {R"({"start":-5,"end":1})"},
        {R"({"start":0})", "missing field `end`"},
        {R"({"start":0,"end":1,"length":1})", "unknown field `length`, expected `start` or `end`"},
    };
    check_cases<core::Trim>(set_trim);
}

// A whole graphic around a kind.
std::string graphic_args(std::string_view kind, std::string_view color = "[255,0,0]") {
    return fmt::format(R"({{"edit":{{"add":{{"graphic":{{"kind":{},"range":[0,10],"a":[0,0],"b":[1,1],"color":{},)"
                       R"("stroke":1,"filled":false,"opacity":255,"visible":true}}}}}}}})",
                       kind, color);
}

core::Graphic added_graphic(const std::string& args) {
    const media::Graphics g = decoded<media::Graphics>(args);
    const auto* add = std::get_if<media::GraphicEdit::Add>(&g.edit.value);
    return add != nullptr ? add->graphic : core::Graphic{};
}

TEST(GraphicRecordArguments, KindsTextBlocksAndColours) {
    using K = core::GraphicKind;
    EXPECT_EQ(added_graphic(graphic_args(R"("line")")).kind, K{K::Line{}});
    EXPECT_EQ(added_graphic(graphic_args(R"({"line":null})")).kind, K{K::Line{}});
    EXPECT_EQ(added_graphic(graphic_args(R"({"blur":{"strength":40}})")).kind, K{K::Blur{40}});
    EXPECT_EQ(added_graphic(graphic_args(R"({"blur":{"strength":0}})")).kind, K{K::Blur{0}});
    EXPECT_EQ(added_graphic(graphic_args(R"({"text":{"content":"Hi","font":"ibm_plex_mono","size":48}})")).kind,
              (K{core::TextBlock{"Hi", core::TextFont::ibm_plex_mono, 48}}));
    EXPECT_EQ(added_graphic(graphic_args(R"({"text":{"content":"Hi","font":{"inter":null},"size":4}})")).kind,
              (K{core::TextBlock{"Hi", core::TextFont::inter, 4}}));
    EXPECT_EQ(added_graphic(graphic_args(R"({"text":["Hi","source_serif4",48]})")).kind,
              (K{core::TextBlock{"Hi", core::TextFont::source_serif4, 48}}));
    EXPECT_EQ(added_graphic(graphic_args(R"({"gif":{"data":"R0lGODlh"}})")).kind, (K{K::Gif{core::SharedText("R0lGODlh")}}));
    EXPECT_EQ(added_graphic(graphic_args(R"({"redact":null})")).kind, K{K::Redact{}});
    EXPECT_EQ(added_graphic(graphic_args(R"("line")")).stroke, 1.0f);

    const std::string cases[][2] = {
        {graphic_args(R"("blur")"), "invalid type: unit variant"},
        {graphic_args(R"("text")"), "invalid type: unit variant"},
        {graphic_args(R"({"blur":{}})"), "missing field `strength`"},
        {graphic_args(R"({"blur":{"strength":300}})"), "invalid value: integer `300`, expected u8"},
        {graphic_args(R"({"blur":{"strength":40,"radius":2}})"), "unknown field `radius`, expected `strength`"},
        {graphic_args(R"({"line":1})"), "invalid type: integer `1`, expected unit"},
        {graphic_args(R"({"line":null,"circle":null})"), kSingleKey},
        {graphic_args("{}"), kSingleKey},
        {graphic_args("5"), "invalid type: integer `5`, expected string or map"},
        {graphic_args(R"(["line"])"), "invalid type: sequence, expected string or map"},
        {graphic_args(R"({"blur":[40]})"), "invalid type: sequence, expected struct variant GraphicKind::Blur"},
        {graphic_args(R"({"blur":40})"), "invalid type: integer `40`, expected struct variant GraphicKind::Blur"},
        {graphic_args(R"({"gif":["R0lGODlh"]})"), "invalid type: sequence, expected struct variant GraphicKind::Gif"},
        {graphic_args(R"({"text":"Hi"})"), "invalid type: string \"Hi\", expected struct TextBlock"},
        {graphic_args(R"({"text":{"content":"Hi","font":5,"size":8}})"), "invalid type: integer `5`, expected string or map"},
        {graphic_args(R"({"text":{"content":"Hi","font":{},"size":8}})"), kSingleKey},
        {graphic_args(R"({"text":{"content":"Hi","font":{"inter":null,"ibm_plex_mono":null},"size":8}})"), kSingleKey},
        {graphic_args(R"({"text":["Hi",["inter"],8]})"), "invalid type: sequence, expected string or map"},
        {graphic_args(R"({"text":{"content":"Hi","size":8}})"), "missing field `font`"},
        {graphic_args(R"("hexagon")"), "unknown variant `hexagon`"},
        {graphic_args(R"({"text":{"content":"Hi","font":"inter","size":70000}})"), "invalid value: integer `70000`, expected u16"},
        {graphic_args(R"({"text":{"content":"Hi","font":"Inter","size":8}})"),
         "unknown variant `Inter`, expected one of `inter`, `source_serif4`, `ibm_plex_mono`"},
        {graphic_args(R"("line")", "[255,0]"), "invalid length 2, expected an array of length 3"},
        {graphic_args(R"("line")", "[255,0,0,0]"), "invalid length 4, expected an array of length 3"},
        {graphic_args(R"("line")", "[256,0,0]"), "invalid value: integer `256`, expected u8"},
    };
    for (const auto& [args, error] : cases) check_cases<media::Graphics>(std::array{Case{args.c_str(), error.c_str()}});
    check_cases<media::Graphics>(std::array{
        Case{R"({"edit":{"add":{"graphic":{"kind":"line","range":[0,1],"a":[0,0],"b":[1,1],"color":[0,0,0],"stroke":1,"filled":false,"opacity":-1,"visible":true}}}})",
             "invalid value: integer `-1`, expected u8"},
        Case{R"({"edit":{"add":{"graphic":{"kind":"line","range":[0,1],"a":[0,0],"b":[1,1],"color":[0,0,0],"stroke":1,"filled":false,"opacity":1}}}})",
             "missing field `visible`"},
    });
}

TEST(CaptionRecordArguments, CaptionsAndGuideSteps) {
    const auto caption = decoded<media::Captions>(R"({"cues":[{"range":{"start":0,"end":48000},"text":"Hi"}]})");
    ASSERT_TRUE(caption.cues.has_value());
    EXPECT_EQ(caption.cues->at(0), (core::Caption{{}, core::Trim{Tick{0}, Tick{48000}}, "Hi"}));
    const Case captions[] = {
        {R"({"cues":[{"range":{"start":0,"end":48000},"text":"Hi","words":[]}]})", "unknown field `words`, expected one of `word_starts`, `range`, `text`"},
        {R"({"cues":[{"range":{"start":0,"end":48000},"text":"Hi","word_starts":null}]})", "invalid type: null, expected a sequence"},
        {R"({"cues":[{"range":{"start":0,"end":48000}}]})", "missing field `text`"},
        {R"({"cues":[{}]})", "missing field `range`"},
        {R"({"cues":[{"range":[5,1],"text":"","word_starts":[3,2]}]})"},
        {R"({"style":"neo-minimal"})", "unknown variant `neo-minimal`, expected one of `classic`, `hype`, `word_focus`, `neo_minimal`"},
    };
    check_cases<media::Captions>(captions);
    EXPECT_EQ(decoded<media::Steps>(R"({"steps":[{"at":0,"title":"Hi"},[0,"Hi"]]})").steps,
              (std::vector<core::GuideStep>{{Tick{0}, "Hi", ""}, {Tick{0}, "Hi", ""}}));
    const Case steps[] = {
        {R"({"steps":[{"at":1.5,"title":"Hi"}]})", "invalid type: floating point `1.5`"},
        {R"({"steps":[[0]]})", "invalid length 1, expected struct GuideStep with 2 to 3 elements"},
        {R"({"steps":[[0,"a","b","c"]]})", "invalid length 4, expected struct GuideStep with 2 to 3 elements"},
        {R"({"steps":[{"at":0,"title":"Hi","note":null}]})", "invalid type: null, expected a string"},
    };
    check_cases<media::Steps>(steps);
}

// The words published for each choice are those the project.json writer writes.
template <class E>
void expect_words_match_core(std::size_t count) {
    const auto words = words_of(E{});
    ASSERT_EQ(words.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto text = core::json::to_text(static_cast<E>(i));
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, fmt::format("\"{}\"", words[i]));
    }
}

TEST(ModelWriters, ChoicesAreWrittenAsTheirWordsAndTextBlocksWithAllThreeKeys) {
    expect_words_match_core<core::AspectRatio>(5);
    expect_words_match_core<core::Backdrop>(9);
    expect_words_match_core<core::CaptureQuality>(3);
    expect_words_match_core<core::PresenterMode>(3);
    expect_words_match_core<core::Transition>(4);
    expect_words_match_core<core::TransitionSound>(4);
    expect_words_match_core<core::InkDisappearance>(2);
    expect_words_match_core<core::CaptionStyle>(4);
    expect_words_match_core<core::TextFont>(3);
    expect_words_match_core<core::MouseButton>(3);

    const std::pair<json::Value, std::string_view> written[] = {
        {write_value(core::MouseButton::left), R"("left")"},
        {write_value(core::MouseButton::right), R"("right")"},
        {write_value(core::MouseButton::other), R"("other")"},
        {write_value(core::Transition::cross_dissolve), R"("cross_dissolve")"},
        {write_value(core::Transition::fade_white), R"("fade_white")"},
        {write_value(core::TransitionSound::auto_), R"("auto")"},
        {write_value(core::TransitionSound::chime), R"("chime")"},
        {write_value(core::TextFont::source_serif4), R"("source_serif4")"},
        {write_value(core::TextBlock{"Hi", core::TextFont::source_serif4, 48}),
         R"({"content":"Hi","font":"source_serif4","size":48})"},
        {write_value(core::TextBlock{"", core::TextFont::inter, 0}), R"({"content":"","font":"inter","size":0})"},
    };
    for (const auto& [value, text] : written) EXPECT_EQ(compact_text(value), text);
}

}  // namespace
}  // namespace orvo::mcp
