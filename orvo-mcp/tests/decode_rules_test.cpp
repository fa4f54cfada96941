// Decoding rules shared by every parameter record, and the zoom, background,
// scene, click, canvas and camera arguments.

#include "decode_test_support.hpp"
#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/schema/output.hpp"
#include "orvo_mcp/schema/parameters.hpp"
#include "orvo_mcp/schema/recording.hpp"
#include "orvo_mcp/schema/timeline.hpp"

namespace orvo::mcp {
namespace {

using testing::Case;
using testing::check_cases;
using testing::decoded;
using testing::decode_text;
using testing::kSingleKey;

TEST(ArgumentDecoding, EmptyTakesNoArgumentsAnEmptyObjectOrAnEmptyArrayOnly) {
    EXPECT_TRUE(decode_arguments<Empty>(nullptr).has_value());
    const Case cases[] = {
        {"{}"},
        {"[]"},
        {R"({"verbose":true})", "unknown field `verbose`, there are no fields"},
        {"[1]", "invalid length 1, expected struct Empty with 0 elements"},
        {"null", "invalid type: null, expected struct Empty"},
        {R"("x")", "invalid type: string \"x\", expected struct Empty"},
    };
    check_cases<Empty>(cases);
    EXPECT_EQ(decode_text<Empty>(R"({"a":1})").error().reply_text(),
              "failed to deserialize parameters: unknown field `a`, there are no fields");
}

TEST(ArgumentDecoding, NullIsAbsentForOptionalKeysAndRefusedForDefaultedOnes) {
    EXPECT_EQ(decoded<timeline::Clicks>(R"({"start":null,"limit":null})"), timeline::Clicks{});
    EXPECT_EQ(decoded<media::Canvas>(R"({"rgb":null,"cursor":null,"backdrop":null})"), media::Canvas{});
    check_cases<media::Voice>(std::array{Case{R"({"index":0,"podcast":null})", "invalid type: null, expected a boolean"}});
    check_cases<output::Review>(std::array{Case{R"({"feedback":null})", "invalid type: null, expected a boolean"}});
    check_cases<recording::Start>(std::array{
        Case{R"({"source":{"kind":"main"},"click_ripples":null})", "invalid type: null, expected a boolean"},
        Case{R"({"source":{"kind":"main"},"countdown_seconds":null})", "invalid type: null, expected u8"},
    });
    check_cases<media::Camera>(std::array{Case{R"({"index":null})", "invalid type: null, expected u64"}});
}

TEST(ArgumentDecoding, IntegersMustBeWrittenAsIntegersWithinTheirWidth) {
    const Case cases[] = {
        {R"({"at":5})"},
        {R"({"at":5.0})", "invalid type: floating point `5.0`, expected i64"},
        {R"({"at":5e0})", "invalid type: floating point `5e0`, expected i64"},
        {R"({"at":-9223372036854775808})"},
        {R"({"at":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
    };
    check_cases<RemoveKey>(cases);
    EXPECT_EQ(decoded<media::Camera>(R"({"size":5})").size, 5.0);
    check_cases<timeline::Clicks>(std::array{Case{R"({"limit":-1})", "invalid value: integer `-1`, expected u64"}});
    check_cases<Background>(std::array{Case{R"({"rgb":[0,256,0]})", "invalid value: integer `256`, expected u8"}});
}

TEST(ArgumentDecoding, KeysAreVisitedInByteOrderAndARepeatedKeyKeepsItsLastValue) {
    const Case cases[] = {
        // "aa" sorts before the wrongly typed "at".
        {R"({"at":"x","aa":1})", "unknown field `aa`, expected `at` or `keyframe`"},
        // "zz" sorts after it.
        {R"({"zz":1,"at":"x"})", "invalid type: string \"x\", expected i64"},
        // A wrong type is reported before a missing key.
        {R"({"keyframe":5})", "invalid type: integer `5`, expected struct ZoomKeyframe"},
        {R"({})", "missing field `at`"},
    };
    check_cases<UpdateKey>(cases);
    EXPECT_EQ(decoded<RemoveKey>(R"({"at":1,"at":2})").at, Tick{2});
    // At every depth, also inside records that keep their project.json reader.
    const AddKey key = decoded<AddKey>(
        R"({"keyframe":{"at":1,"scale":2,"target":{"click":7},"at":3},"keyframe":{"at":4,"at":5,"scale":1.5,"target":{"click":9}}})");
    EXPECT_EQ(key.keyframe, (core::ZoomKeyframe{false, Tick{5}, 1.5, core::ZoomTarget::click(Tick{9})}));
}

TEST(ArgumentDecoding, RootRecordsTakeOnlyObjectsAndNestedRecordsAlsoTheirArrayForm) {
    const Case roots[] = {
        {R"({"start":0,"end":1000})"},
        {"[0,1000]", "invalid type: sequence, expected struct Trim"},
    };
    check_cases<core::Trim>(roots);
    check_cases<timeline::Clicks>(std::array{Case{"[0,5]", "invalid type: sequence, expected struct Clicks"}});
    const auto edits = decoded<timeline::SceneEdits>(R"({"edits":[{"cut":{"range":[0,1000]}}]})");
    ASSERT_EQ(edits.edits.size(), 1U);
    EXPECT_EQ(std::get<timeline::SceneEdit::Cut>(edits.edits[0].value).range, (core::Trim{Tick{0}, Tick{1000}}));
}

TEST(ZoomArguments, DecodeTable) {
    EXPECT_EQ(decode_arguments<AutoZoom>(nullptr).value(), AutoZoom{});
    EXPECT_EQ(decoded<AutoZoom>("{}"), AutoZoom{});
    EXPECT_EQ(decoded<AutoZoom>(R"({"settings":null})"), AutoZoom{});
    EXPECT_EQ(decoded<AutoZoom>(R"({"settings":{"mouse_hold_ms":500}})").settings,
              (core::AutoZoomSettings{200, 500, 3000}));
    check_cases<AutoZoom>(std::array{Case{R"({"plan":1})", "unknown field `plan`, expected `settings`"}});
    const Case update[] = {
        {R"({"keyframe":{"at":0,"scale":1,"target":{"click":0}}})", "missing field `at`"},
        {R"({"at":1.5,"keyframe":{"at":0,"scale":1,"target":{"click":0}}})", "invalid type: floating point `1.5`"},
        {R"({"at":1.0,"keyframe":{"at":0,"scale":1,"target":{"click":0}}})", "invalid type: floating point `1.0`"},
        {R"({"at":3,"keyframe":{"at":0,"scale":1,"target":{"click":0}}})"},
    };
    check_cases<UpdateKey>(update);
    check_cases<AddKey>(std::array{Case{"{}", "missing field `keyframe`"}});
    const Case background[] = {
        {R"({"rgb":[1,2,3]})"},
        {R"({"rgb":[0,255,0]})"},
        {R"({"rgb":[1,2]})", "invalid length 2, expected an array of length 3"},
        {R"({"rgb":[1,2,3,4]})", "invalid length 4, expected an array of length 3"},
        {R"({"rgb":[-1,2,3]})", "invalid value: integer `-1`, expected u8"},
        {R"({"rgb":"#ff0000"})", "invalid type: string \"#ff0000\""},
    };
    check_cases<Background>(background);
    EXPECT_EQ(decoded<Background>(R"({"rgb":[10,20,30]})").rgb, (core::Rgb{10, 20, 30}));
}

TEST(SceneArguments, DecodeTable) {
    const Case cases[] = {
        {R"({"edits":[]})"},
        {R"({"edits":[{"remove":{"index":0}}]})"},
        {R"({"edits":["remove"]})", "invalid type: unit variant, expected struct variant"},
        {R"({"edits":[{"remove":{"index":0},"cut":{}}]})", kSingleKey},
        {R"({"edits":[{}]})", kSingleKey},
        {R"({"edits":[{"rotate":{}}]})",
         "unknown variant `rotate`, expected one of `split`, `cut`, `trim`, `move`, `remove`, `cursor`, `transition`"},
        {R"({"edits":[5]})", "invalid type: integer `5`, expected string or map"},
        {R"({"edits":[{"remove":[0]}]})", "invalid type: sequence, expected struct variant SceneEdit::Remove"},
        {R"({"edits":[{"transition":{"index":1,"transition":"cross_dissolve","milliseconds":500}}]})",
         "missing field `sound`"},
        {R"({"edits":[{"transition":{"index":1,"transition":"cut","milliseconds":70000,"sound":"auto"}}]})",
         "invalid value: integer `70000`, expected u16"},
        {R"({"edits":[{"transition":{"index":1,"transition":5,"milliseconds":7,"sound":"auto"}}]})",
         "invalid type: integer `5`, expected string or map"},
        {R"({"edits":[{"cursor":{"index":0,"visible":"yes"}}]})", "expected a boolean"},
        {R"({"edits":[{"move":{"index":0,"to":1,"from":2}}]})", "unknown field `from`, expected `index` or `to`"},
        // The first bad item stops decoding.
        {R"({"edits":[{"remove":{}},5]})", "missing field `index`"},
        {R"({"edits":[{"cut":{"range":[0]}}]})", "invalid length 1, expected struct Trim with 2 elements"},
        {"{}", "missing field `edits`"},
    };
    check_cases<timeline::SceneEdits>(cases);
    const auto all = decoded<timeline::SceneEdits>(
        R"({"edits":[{"split":{"at":5}},{"trim":{"index":1,"range":{"start":2,"end":3}}},{"move":{"index":2,"to":0}},)"
        R"({"cursor":{"visible":true,"index":3}},{"transition":{"index":1,"transition":{"fade_black":null},"milliseconds":500,"sound":"chime"}}]})");
    using E = timeline::SceneEdit;
    const std::vector<E> expected{
        E{E::Split{Tick{5}}},
        E{E::Resize{1, core::Trim{Tick{2}, Tick{3}}}},
        E{E::Move{2, 0}},
        E{E::Cursor{3, true}},
        E{E::SetTransition{1, core::Transition::fade_black, 500, core::TransitionSound::chime}},
    };
    EXPECT_EQ(all.edits, expected);
}

TEST(ClickArguments, DecodeTable) {
    EXPECT_EQ(decode_arguments<timeline::Clicks>(nullptr).value(), timeline::Clicks{});
    EXPECT_EQ(decoded<timeline::Clicks>(R"({"start":10,"limit":0})"), (timeline::Clicks{Tick{10}, 0}));
    check_cases<timeline::Clicks>(std::array{
        Case{R"({"limit":501})"},
        Case{R"({"limit":-1})", "invalid value: integer `-1`, expected u64"},
        Case{R"({"page":1})", "unknown field `page`, expected `start` or `limit`"},
    });
}

TEST(CanvasArguments, DecodeTable) {
    const Case cases[] = {
        {"{}"},
        {R"({"rgb":[1,2]})", "invalid length 2, expected an array of length 3"},
        {R"({"rgb":[1,2,3,4]})", "invalid length 4"},
        {R"({"rgb":[256,0,0]})", "invalid value: integer `256`, expected u8"},
        {R"({"rgb":[-1,0,0]})", "invalid value: integer `-1`, expected u8"},
        {R"({"screen_percent":300})", "invalid value: integer `300`, expected u8"},
        {R"({"screen_percent":20})"},
        {R"({"corner_radius_px":70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"corner_radius":4})",
         "unknown field `corner_radius`, expected one of `backdrop`, `rgb`, `image_file`, `corner_radius_px`, `aspect`, "
         "`crop`, `screen_percent`, `show_screen`, `show_clicks`, `click_ripples`, `cursor`, `show_annotations`, "
         "`enable_zoom`"},
        {R"({"backdrop":"Solid"})", "unknown variant `Solid`"},
        {R"({"backdrop":3})", "invalid type: integer `3`, expected string or map"},
        {R"({"cursor":{"size_percent":70000}})", "invalid value: integer `70000`, expected u16"},
        {R"({"crop":{"left":300}})", "invalid value: integer `300`, expected u8"},
        {R"({"crop":{"left":2.5}})", "invalid type: floating point `2.5`"},
    };
    check_cases<media::Canvas>(cases);
    const auto canvas = decoded<media::Canvas>(
        R"({"backdrop":"image","crop":[4],"cursor":{"size_percent":40},"screen_percent":20,"aspect":{"square":null}})");
    EXPECT_EQ(canvas.backdrop, core::Backdrop::image);
    EXPECT_EQ(canvas.crop, (core::Crop{4, 0, 0, 0}));
    EXPECT_EQ(canvas.cursor, (core::CursorStyle{false, false, false, false, 40}));
    EXPECT_EQ(canvas.screen_percent, 20);
    EXPECT_EQ(canvas.aspect, core::AspectRatio::square);
}

TEST(CameraArguments, DecodeTable) {
    EXPECT_EQ(decoded<media::Camera>("{}"), media::Camera{});
    const Case cases[] = {
        {R"({"index":null})", "invalid type: null, expected u64"},
        {R"({"index":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"index":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"background":{"mode":"color"}})", "missing field `rgb`"},
        {R"({"background":{"rgb":[1,2,3]}})", "missing field `mode`"},
        {R"({"background":{"mode":"image","file":"a.png","x":1}})", "unknown field `x`, expected `file`"},
        {R"({"background":{"mode":"color","file":"a.png"}})", "unknown field `file`, expected `rgb`"},
        {R"({"background":{"mode":"sepia"}})",
         "unknown variant `sepia`, expected one of `original`, `transparent`, `color`, `image`"},
        {R"({"background":{"mode":1}})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"background":"color"})", "invalid type: string \"color\", expected internally tagged enum CameraBackdrop"},
        {R"({"background":["original",1]})", "invalid length 1"},
        {R"({"background":["color"]})",
         "invalid length 0, expected struct variant CameraBackdrop::Color with 1 element"},
        {R"({"presenter_marks":[1.5]})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"clip":{"start":0,"offset":0}})", "missing field `length`"},
    };
    check_cases<media::Camera>(cases);
    using B = media::CameraBackdrop;
    EXPECT_EQ(decoded<media::Camera>(R"({"background":{"mode":"original","rgb":[1,2,3]}})").background,
              B{B::Original{}});
    EXPECT_EQ(decoded<media::Camera>(R"({"background":null})").background, std::nullopt);
    EXPECT_EQ(decoded<media::Camera>(R"({"background":["color",[1,2,3]]})").background, (B{B::Color{{1, 2, 3}}}));
    EXPECT_EQ(decoded<media::Camera>(R"({"background":{"file":"me.jpg","mode":"image"}})").background,
              B{B::Image{"me.jpg"}});
    EXPECT_EQ(decoded<media::Camera>(R"({"presenter_marks":[]})").presenter_marks, std::vector<Tick>{});
    EXPECT_EQ(decoded<media::Camera>("{}").presenter_marks, std::nullopt);
    const auto camera = decoded<media::Camera>(
        R"({"index":2,"size":1,"position":[0.5,2],"presenter_mode":"auto","clip":[1,2,3],"reset_clip":false})");
    EXPECT_EQ(camera.index, 2U);
    EXPECT_EQ(camera.size, 1.0);
    EXPECT_EQ(camera.position, (core::Point{0.5, 2.0}));
    EXPECT_EQ(camera.presenter_mode, core::PresenterMode::auto_);
    EXPECT_EQ(camera.clip, (core::CameraEdit{Tick{1}, Tick{2}, Tick{3}}));
    EXPECT_EQ(camera.reset_clip, false);
}

}  // namespace
}  // namespace orvo::mcp
