// The graphics, annotation, asset, audio, caption, guide-step, output,
// recording and stitch arguments.

#include "decode_test_support.hpp"
#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/schema/output.hpp"
#include "orvo_mcp/schema/recording.hpp"
#include "orvo_mcp/schema/stitch.hpp"

namespace orvo::mcp {
namespace {

using testing::Case;
using testing::check_cases;
using testing::decoded;
using testing::kSingleKey;

TEST(GraphicsArguments, DecodeTable) {
    const Case cases[] = {
        {R"({"edit":{"remove":{"index":0}}})"},
        {R"({"edit":"remove"})", "invalid type: unit variant, expected struct variant"},
        {R"({"edit":{"add":{},"remove":{"index":0}}})", kSingleKey},
        {R"({"edit":{}})", kSingleKey},
        {R"({"edit":{"move":{"index":0}}})", "missing field `to`"},
        {R"({"edit":{"move":{"index":0,"to":1,"from":3}}})", "unknown field `from`, expected `index` or `to`"},
        {R"({"edit":{"add":{"index":1}}})", "unknown field `index`, expected `graphic`"},
        {R"({"edit":{"remove":{"index":-1}}})", "invalid value: integer `-1`, expected u64"},
        {R"({"edit":{"remove":{"index":1.5}}})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"edit":{"import_gif":{"file":"a.gif","range":[0,1],"a":[0,0]}}})", "missing field `b`"},
        {R"({"edit":{"import_gif":{"file":"a.gif","range":[0,1],"a":[0,0],"b":[1,1]}}})"},
        {R"({"edit":{"paint":{}}})",
         "unknown variant `paint`, expected one of `add`, `replace`, `remove`, `move`, `import_gif`"},
        {R"({"edit":true})", "invalid type: boolean `true`, expected string or map"},
        {"{}", "missing field `edit`"},
    };
    check_cases<media::Graphics>(cases);
    using G = media::GraphicEdit;
    EXPECT_EQ(decoded<media::Graphics>(R"({"edit":{"move":{"to":0,"index":3}}})").edit, (G{G::Move{3, 0}}));
    EXPECT_EQ(decoded<media::Graphics>(R"({"edit":{"import_gif":{"file":"../x.gif","range":{"start":1,"end":2},"a":[0,0],"b":{"x":1,"y":1}}}})").edit,
              (G{G::ImportGif{"../x.gif", core::Trim{Tick{1}, Tick{2}}, core::Point{0, 0}, core::Point{1, 1}}}));
}

TEST(AnnotationAndAssetArguments, DecodeTable) {
    EXPECT_EQ(decoded<media::AssetPage>("{}"), media::AssetPage{});
    EXPECT_EQ(decoded<media::AssetPage>(R"({"directory":"clips","after":null})"), (media::AssetPage{"clips", {}}));
    check_cases<media::AssetPage>(std::array{Case{R"({"directory":3})", "invalid type: integer `3`, expected a string"}});
    const Case annotation[] = {
        {"{}", "missing field `index`"},
        {R"({"index":0})"},
        {R"({"index":0,"remove":true,"disappearance":"instant"})"},
        {R"({"index":0,"disappearance":"slow"})", "unknown variant `slow`, expected `fade` or `instant`"},
    };
    check_cases<media::Annotation>(annotation);
    EXPECT_EQ(decoded<media::Annotation>(R"({"index":1,"disappearance":{"instant":null}})"),
              (media::Annotation{1, {}, core::InkDisappearance::instant}));
}

TEST(AudioArguments, DecodeTable) {
    EXPECT_EQ(decoded<media::Voice>(R"({"index":2})"), (media::Voice{2, false}));
    EXPECT_EQ(decoded<media::AudioEdit>(R"({"index":0})"), media::AudioEdit{});
    const Case cases[] = {
        {R"({"index":0,"gain":1})"},
        {R"({"index":0,"gain":0.5})"},
        {R"({"index":0,"gain":"loud"})", "invalid type: string \"loud\", expected f32"},
        {R"({"index":0,"at":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"index":0,"remove":true,"name":"x"})"},
        {R"({"index":0,"volume":1})", "unknown field `volume`, expected one of `index`, `remove`, `name`, `at`, `offset`, `length`, `gain`, `muted`"},
    };
    check_cases<media::AudioEdit>(cases);
    EXPECT_EQ(decoded<media::AudioEdit>(R"({"index":0,"gain":1})").gain, 1.0f);
    check_cases<media::ImportAudio>(std::array{
        Case{R"({"file":"a.wav"})", "missing field `at`"},
        Case{R"({"file":"a.wav","at":1.5})", "invalid type: floating point `1.5`"},
    });
    EXPECT_EQ(decoded<media::ImportAudio>(R"({"file":"a.wav","at":-3})"), (media::ImportAudio{"a.wav", Tick{-3}}));
    const Case effects[] = {
        {"{}"},
        {R"({"clicks":{"level":3}})", "unknown field `level`, expected `enabled` or `volume`"},
        {R"({"clicks":{"volume":300}})", "invalid value: integer `300`, expected u8"},
        {R"({"clicks":{"volume":150}})"},
        {R"({"clicks":[true]})", "invalid length 1, expected struct EffectPatch with 2 elements"},
        {R"({"clicks":"on"})", "invalid type: string \"on\", expected struct EffectPatch"},
    };
    check_cases<media::Effects>(effects);
    EXPECT_EQ(decoded<media::Effects>(R"({"transitions":[null,40],"clicks":null})"),
              (media::Effects{{}, media::EffectPatch{{}, 40}}));
}

TEST(CaptionAndStepArguments, DecodeTable) {
    EXPECT_EQ(decoded<media::Captions>("{}"), media::Captions{});
    EXPECT_EQ(decoded<media::Captions>(R"({"cues":[]})").cues, std::vector<core::Caption>{});
    EXPECT_EQ(decoded<media::Captions>(R"({"style":"neo_minimal","visible":false})"),
              (media::Captions{{}, core::CaptionStyle::neo_minimal, false}));
    const Case steps[] = {
        {"{}", "missing field `steps`"},
        {R"({"steps":null})", "invalid type: null, expected a sequence"},
        {R"({"steps":[]})"},
    };
    check_cases<media::Steps>(steps);
}

TEST(OutputArguments, DecodeTable) {
    EXPECT_EQ(decoded<output::Export>("{}"), output::Export{});
    const Case exports[] = {
        {R"({"format":"MP4"})", "unknown variant `MP4`, expected `mp4` or `gif`"},
        {R"({"format":"Gif"})", "unknown variant `Gif`"},
        {R"({"fps":0})", "invalid value: integer `0`, expected a nonzero u8"},
        {R"({"fps":256})", "invalid value: integer `256`, expected a nonzero u8"},
        {R"({"fps":60})"},
        {R"({"fps":null})"},
        {R"({"qp":9})"},
        {R"({"qp":41})"},
        {R"({"qp":300})", "invalid value: integer `300`, expected u8"},
        {R"({"long_edge":-2})", "invalid value: integer `-2`, expected u32"},
        {R"({"long_edge":2.5})", "invalid type: floating point `2.5`, expected u32"},
        {R"({"long_edge":4097})"},
        {R"({"quality":1})", "unknown field `quality`, expected one of `format`, `long_edge`, `fps`, `qp`"},
    };
    check_cases<output::Export>(exports);
    EXPECT_EQ(decoded<output::Export>(R"({"format":"gif","fps":60,"qp":9,"long_edge":4097})"),
              (output::Export{output::MovieFormat::gif, 4097, core::json::NonZeroU8{60}, 9}));
    const Case guides[] = {
        {"{}", "missing field `format`"},
        {R"({"format":null})", "invalid type: null, expected string or map"},
        {R"({"format":"vtt","language":null})"},
    };
    check_cases<output::Guide>(guides);
    EXPECT_EQ(decoded<output::Guide>(R"({"format":"vtt","language":"en"})"),
              (output::Guide{output::GuideFormat::vtt, output::Language::en}));
    check_cases<output::Suggest>(std::array{Case{"{}"}, Case{R"({"lang":"en"})", "unknown field `lang`, expected `language`"}});
    EXPECT_EQ(decoded<output::Review>("{}"), output::Review{});
    const Case reviews[] = {
        {R"({"feedback":null})", "invalid type: null, expected a boolean"},
        {R"({"resources":null})", "invalid type: null, expected a sequence"},
        {R"({"resources":[["a","b","c"]]})", "invalid length 3, expected struct ReviewResource with 2 elements"},
        {R"({"resources":[{"label":"a"}]})", "missing field `url`"},
        {R"({"resources":[{"label":"a","url":"b","icon":"c"}]})", "unknown field `icon`, expected `label` or `url`"},
    };
    check_cases<output::Review>(reviews);
    EXPECT_EQ(decoded<output::Review>(R"({"resources":[]})"), output::Review{});
    EXPECT_EQ(decoded<output::Review>(R"({"resources":[["Docs","https://example.org/"]],"feedback":true,"long_edge":720})"),
              (output::Review{{}, 720, true, {output::ReviewResource{"Docs", "https://example.org/"}}}));
    check_cases<output::Frame>(std::array{Case{"{}", "missing field `at`"}, Case{R"({"at":null})", "invalid type: null"}});
    EXPECT_EQ(decoded<output::Frame>(R"({"at":-1,"long_edge":1921})"), (output::Frame{Tick{-1}, 1921}));
}

TEST(RecordingArguments, DecodeTable) {
    const Case empty_refused[] = {{"{}", "missing field `source`"}};
    check_cases<recording::Start>(empty_refused);
    check_cases<recording::Still>(empty_refused);
    check_cases<stitch::Stitch>(std::array{Case{"{}", "missing field `projects`"}});

    recording::Start defaults;
    defaults.source.value = recording::Source::Main{};
    const recording::Start start = decoded<recording::Start>(R"({"source":{"kind":"main"}})");
    EXPECT_EQ(start, defaults);
    EXPECT_TRUE(start.click_ripples);
    EXPECT_EQ(start.auto_zoom, (core::AutoZoomSettings{200, 2000, 3000}));
    EXPECT_EQ(start.ink_disappearance, core::InkDisappearance::fade);
    EXPECT_EQ(start.quality, core::CaptureQuality::standard);
    EXPECT_EQ(start.hide_controls, std::nullopt);

    const Case cases[] = {
        {R"({"source":{"kind":"main"},"click_ripples":null})", "invalid type: null, expected a boolean"},
        {R"({"source":{"kind":"main"},"hide_controls":null})"},
        {R"({"source":{"kind":"main"},"countdown_seconds":61})"},
        {R"({"source":{"kind":"main"},"countdown_seconds":256})", "invalid value: integer `256`, expected u8"},
        {R"({"source":{"kind":"main"},"countdown_seconds":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"source":{"kind":"main"},"duration_seconds":0})"},
        {R"({"source":{"kind":"main"},"duration_seconds":86401})"},
        {R"({"source":{"kind":"main"},"countdown":3})", "unknown field `countdown`"},
        {R"({"source":{"kind":"main"},"auto_zoom":{"max_scale_percent":900}})"},
        {R"({"source":{"kind":"main","id":4}})"},
        {R"({"source":{"kind":"display"}})", "missing field `id`"},
        {R"({"source":{"kind":"display","id":1,"x":0}})", "unknown field `x`, expected `id`"},
        {R"({"source":{"kind":"Display","id":1}})",
         "unknown variant `Display`, expected one of `main`, `display`, `window`, `region`"},
        {R"({"source":{"id":1}})", "missing field `kind`"},
        {R"({"source":{"kind":7}})", "invalid type: integer `7`, expected variant identifier"},
        {R"({"source":"main"})", "invalid type: string \"main\", expected internally tagged enum Source"},
        {R"({"source":null})", "invalid type: null, expected internally tagged enum Source"},
        {R"({"source":["region",0,0,10,10]})", "invalid length 4, expected struct variant Source::Region with 5 elements"},
        {R"({"source":["window"]})", "invalid length 0, expected struct variant Source::Window with 1 element"},
        {R"({"source":["main",1,2]})"},
        {R"({"source":{"kind":"region","display":1,"x":0,"y":0,"width":1,"height":1,"z":0}})",
         "unknown field `z`, expected one of `display`, `x`, `y`, `width`, `height`"},
        {R"({"source":{"kind":"region","display":1,"x":0,"y":0,"width":1}})", "missing field `height`"},
        {R"({"source":{"kind":"window","id":-1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"source":{"kind":"window","id":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"source":{"kind":"window","id":"w"}})", "invalid type: string \"w\", expected u32"},
    };
    check_cases<recording::Start>(cases);
    using S = recording::Source;
    EXPECT_EQ(decoded<recording::Still>(R"({"source":["window",42]})").source, (S{S::Window{42}}));
    EXPECT_EQ(decoded<recording::Still>(R"({"source":{"kind":"main","id":4}})").source, S{S::Main{}});
    EXPECT_EQ(decoded<recording::Still>(R"({"source":{"width":1,"kind":"region","y":3,"x":2,"height":4294967295,"display":9}})").source,
              (S{S::Region{9, 2, 3, 1, 4294967295U}}));
    const recording::Start full = decoded<recording::Start>(
        R"({"source":["display",3],"countdown_seconds":61,"duration_seconds":0,"camera":true,"camera_id":"cam",)"
        R"("quality":"retina60","presenter_mode":"shortcut","click_ripples":false,"auto_zoom":[150]})");
    EXPECT_EQ(full.source, (S{S::Display{3}}));
    EXPECT_EQ(full.countdown_seconds, 61);
    EXPECT_EQ(full.duration_seconds, 0U);
    EXPECT_EQ(full.camera_id, "cam");
    EXPECT_EQ(full.quality, core::CaptureQuality::retina60);
    EXPECT_EQ(full.presenter_mode, core::PresenterMode::shortcut);
    EXPECT_FALSE(full.click_ripples);
    EXPECT_EQ(full.auto_zoom, (core::AutoZoomSettings{150, 2000, 3000}));

    check_cases<stitch::Stitch>(std::array{
        Case{R"({"projects":[]})"},
        Case{R"({"projects":"a.orvoplenk"})", "invalid type: string \"a.orvoplenk\", expected a sequence"},
        Case{R"({"projects":[1]})", "invalid type: integer `1`, expected a string"},
        Case{R"({"paths":[]})", "unknown field `paths`, expected `projects`"},
    });
    EXPECT_EQ(decoded<stitch::Stitch>(R"({"projects":["b.orvoplenk","/abs.orvoplenk"]})").projects,
              (std::vector<std::string>{"b.orvoplenk", "/abs.orvoplenk"}));
}

}  // namespace
}  // namespace orvo::mcp
