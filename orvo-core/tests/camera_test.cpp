#include "orvo_core/camera.hpp"

#include "record_cases.hpp"

#include <cmath>
#include <limits>

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;
using testing::message_of;
using testing::ms;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CameraBackground, JsonForms) {
    check_cases<CameraBackground>({
        {R"({"mode":"original"})", R"({"mode":"original"})"},
        {R"({"mode":"color","rgb":[1,2,3]})", R"({"mode":"color","rgb":[1,2,3]})"},
        // The tag may follow the data; the other keys of a unit variant are ignored.
        {R"({"rgb":[1,2,3],"mode":"color"})", R"({"mode":"color","rgb":[1,2,3]})"},
        {R"({"mode":"transparent","rgb":[1],"x":{"y":null}})", R"({"mode":"transparent"})"},
        {R"({"data":7,"mode":"original"})", R"({"mode":"original"})"},
        {R"({"mode":"image","data":"QUJD"})", R"({"mode":"image","data":"QUJD"})"},
        {R"({"mode":"color","rgb":[1,2,3],"data":"x"})",
         "unknown field `data`, expected `mode` or `rgb` at line 1 column 31"},
        {R"({"mode":"color","rgb":[1,2]})", "invalid length 2, expected an array of length 3 at line 1 column 27"},
        {R"({"mode":"color","rgb":[1,2,3,4]})", "invalid length 4, expected an array of length 3 at line 1 column 31"},
        {R"({"mode":"color","rgb":[1,2,256]})", "invalid value: integer `256`, expected u8 at line 1 column 28"},
        {R"({"mode":"color","rgb":[-1,2,3]})", "invalid value: integer `-1`, expected u8 at line 1 column 24"},
        {R"({"mode":"color","rgb":[1.5,2,3]})", "invalid type: floating point `1.5`, expected u8 at line 1 column 24"},
        {R"({"mode":"color","rgb":null})", "invalid type: null, expected an array of length 3 at line 1 column 23"},
        {R"({"mode":"color"})", "missing field `rgb` at line 1 column 16"},
        {R"({"mode":"color","rgb":[1,2,3],"rgb":[1,2,3]})", "duplicate field `rgb` at line 1 column 31"},
        {R"({"mode":"image"})", "missing field `data` at line 1 column 16"},
        {R"({"mode":"image","data":1})", "invalid type: integer `1`, expected a string at line 1 column 24"},
        {R"({"mode":"original","mode":"original"})", "duplicate field `mode` at line 1 column 20"},
        {R"({"mode":"Color","rgb":[1,2,3]})",
         "unknown variant `Color`, expected one of `original`, `transparent`, `color`, `image` at line 1 column 9"},
        {R"({"rgb":[1,2,3]})", "missing field `mode` at line 1 column 15"},
        {R"({"mode":null})", "invalid type: null, expected variant identifier at line 1 column 9"},
        {R"("color")", "invalid type: string \"color\", expected enum CameraBackground at line 1 column 1"},
        {R"(null)", "invalid type: null, expected enum CameraBackground at line 1 column 1"},
        // The list form: the tag, then the data.
        {R"(["color",[1,2,3]])", R"({"mode":"color","rgb":[1,2,3]})"},
        {R"(["original"])", R"({"mode":"original"})"},
        {R"(["image","QUJD"])", R"({"mode":"image","data":"QUJD"})"},
        {R"(["original",1])", "invalid length 2, expected a tag without data at line 1 column 14"},
        {R"(["color"])", "invalid length 1, expected a tag and one value of data at line 1 column 9"},
        {R"(["color",[1,2,3],1])", "invalid length 3, expected a tag and one value of data at line 1 column 19"},
        {R"([])", "invalid length 0, expected a tag and the variant's data at line 1 column 2"},
        // An index as the tag is accepted only from buffered values.
        {R"({"mode":3,"data":"x"})", "invalid type: integer `3`, expected variant identifier at line 1 column 9"},
    });
}

TEST(CameraBackground, BufferedFormAcceptsIndexTags) {
    struct BufferedCase {
        const char* text;
        std::string result;
    };
    const BufferedCase cases[] = {
        {R"({"mode":3,"data":"QUJD"})", R"({"mode":"image","data":"QUJD"})"},
        {R"({"mode":0})", R"({"mode":"original"})"},
        {R"([2,[4,5,6]])", R"({"mode":"color","rgb":[4,5,6]})"},
        {R"({"mode":"transparent"})", R"({"mode":"transparent"})"},
        {R"({"mode":4})", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {R"({"mode":-1})", "invalid value: integer `-1`, expected variant index 0 <= i < 4"},
        {R"({"mode":1.0})", "invalid value: floating point `1.0`, expected variant index 0 <= i < 4"},
    };
    for (const BufferedCase& c : cases) {
        const json::Value v = json::parse(c.text).value();
        CameraBackground b;
        auto r = decode_buffered(v, b);
        std::string got = r ? json::to_text(b).value() : json::unlocated(r.error()).to_string();
        EXPECT_EQ(got, c.result) << c.text;
    }
    // Written into a value tree and read back.
    const CameraBackground image = CameraBackground::image(SharedText("QUJD"));
    const json::Value tree = json::to_value(image).value();
    CameraBackground back;
    ASSERT_TRUE(decode_buffered(tree, back));
    EXPECT_EQ(back, image);
}

TEST(CameraOverlay, JsonForms) {
    const std::string defaults = R"({"presenter_mode":"off","visible":true,"circle":true,"position":{"x":1.0,"y":1.0},"size":0.26})";
    check_cases<CameraOverlay>({
        {R"({"visible":true,"circle":true,"position":{"x":1,"y":1},"size":0.26})", defaults},
        {R"({"size":0.26,"position":[1,1],"circle":true,"visible":true,"background":{"mode":"original"}})", defaults},
        {R"({"background":{"mode":"transparent"},"presenter_mode":"shortcut","visible":false,"circle":false,"position":{"x":0,"y":0.5},"size":1})",
         R"({"background":{"mode":"transparent"},"presenter_mode":"shortcut","visible":false,"circle":false,"position":{"x":0.0,"y":0.5},"size":1.0})"},
        {R"([{"mode":"color","rgb":[0,0,0]},"auto",true,false,[0.5,0.5],0.2])",
         R"({"background":{"mode":"color","rgb":[0,0,0]},"presenter_mode":"auto","visible":true,"circle":false,"position":{"x":0.5,"y":0.5},"size":0.2})"},
        {R"([{"mode":"original"},"off",true,false,[0.5,0.5]])",
         "invalid length 5, expected struct CameraOverlay with 6 elements at line 1 column 48"},
        {R"({"visible":true,"circle":true,"position":{"x":1,"y":1}})", "missing field `size` at line 1 column 55"},
        {R"({"circle":true,"position":{"x":1,"y":1},"size":0.2})", "missing field `visible` at line 1 column 51"},
        {R"({"visible":true,"circle":true,"position":{"x":1,"y":1},"size":0.2,"shape":"round"})",
         "unknown field `shape`, expected one of `background`, `presenter_mode`, `visible`, `circle`, `position`, "
         "`size` at line 1 column 67"},
        {R"({"background":{"mode":"original"},"background":{"mode":"original"},"visible":true,"circle":true,"position":[1,1],"size":0.2})",
         "duplicate field `background` at line 1 column 35"},
        {R"({"background":null,"visible":true,"circle":true,"position":[1,1],"size":0.2})",
         "invalid type: null, expected enum CameraBackground at line 1 column 15"},
        {R"({"presenter_mode":null,"visible":true,"circle":true,"position":[1,1],"size":0.2})",
         "invalid type: null, expected enum PresenterMode at line 1 column 19"},
        {R"({"visible":1,"circle":true,"position":[1,1],"size":0.2})",
         "invalid type: integer `1`, expected a boolean at line 1 column 12"},
    });
    check_round_trip<CameraOverlay>(
        R"({"background":{"mode":"image","data":"QUJD"},"presenter_mode":"auto","visible":true,"circle":true,)"
        R"("position":{"x":-0.0,"y":1e-9},"size":0.6})");
}

TEST(CameraOverlay, Rules) {
    const std::string_view layout = "invalid webcam layout";
    const std::string_view image = "invalid webcam background image";
    struct RuleCase {
        const char* what;
        Point position;
        double size;
        CameraBackground background;
        std::string_view layout;
        std::string_view image;
    };
    const auto text = [](std::size_t n) { return CameraBackground::image(SharedText(std::string(n, 'A'))); };
    const RuleCase cases[] = {
        {"default", {1, 1}, 0.26, {}, "", ""},
        {"size 0.1", {1, 1}, 0.1, {}, "", ""},
        {"size 0.6", {1, 1}, 0.6, {}, "", ""},
        {"size 0.09", {1, 1}, 0.09, {}, layout, ""},
        {"size 0.61", {1, 1}, 0.61, {}, layout, ""},
        {"size 0.7", {1, 1}, 0.7, {}, layout, ""},
        {"size NaN", {1, 1}, kNaN, {}, layout, ""},
        {"position 0,0", {0, 0}, 0.3, {}, "", ""},
        {"x -0.01", {-0.01, 0.5}, 0.3, {}, layout, ""},
        {"y 1.01", {0.5, 1.01}, 0.3, {}, layout, ""},
        {"x NaN", {kNaN, 0.5}, 0.3, {}, layout, ""},
        {"image of 491520 bytes", {1, 1}, 0.3, text(491'520), "", ""},
        {"image of 491521 bytes", {1, 1}, 0.3, text(491'521), "", image},
        {"empty image", {1, 1}, 0.3, text(0), "", image},
        {"colour", {1, 1}, 0.3, CameraBackground::color({1, 2, 3}), "", ""},
        {"transparent", {1, 1}, 0.3, CameraBackground::transparent(), "", ""},
    };
    for (const RuleCase& c : cases) {
        CameraOverlay o;
        o.position = c.position;
        o.size = c.size;
        o.background = c.background;
        EXPECT_EQ(message_of(o.validate_layout()), c.layout) << c.what;
        EXPECT_EQ(message_of(o.validate_background()), c.image) << c.what;
    }
}

// Where the layout rule puts the centre of an overlay.
Point laid_out_center(const CameraOverlay& o, double w, double h) {
    const double m = std::min(w, h);
    const double half = o.size * 0.5 * m + 0.035 * m;
    return {half + o.position.x * (w - 2 * half), half + o.position.y * (h - 2 * half)};
}

TEST(CameraOverlay, PlaceCenter) {
    struct PlaceCase {
        const char* what;
        double w, h, cx, cy;
        Point expected;
    };
    const Point old{0.25, 0.75};
    const PlaceCase cases[] = {
        {"middle", 1920, 1080, 960, 540, {0.5, 0.5}},
        {"top left", 1920, 1080, 0, 0, {0, 0}},
        {"far outside", 1920, 1080, 5000, 5000, {1, 1}},
        {"bottom right corner", 1920, 1080, 1774.2, 934.2, {1, 1}},
        // The layout rule's gap: the centre of the top-left position.
        {"top-left position", 1920, 1080, 145.8, 145.8, {0, 0}},
        // No NaN reaches the position: the coordinate keeps its old value.
        {"zero-sized canvas at its corner", 0, 0, 0, 0, old},
        {"zero-sized canvas elsewhere", 0, 0, 10, -10, {1, 0}},
        {"NaN centre", 1920, 1080, kNaN, 540, {old.x, 0.5}},
        {"NaN width uses the height", kNaN, 1080, 960, 540, {old.x, 0.5}},
        {"NaN height uses the width", 1920, kNaN, 960, kNaN, {0.5, old.y}},
    };
    for (const PlaceCase& c : cases) {
        CameraOverlay o;
        o.size = 0.2;
        o.position = old;
        o.place_center(c.w, c.h, c.cx, c.cy);
        EXPECT_NEAR(o.position.x, c.expected.x, 1e-12) << c.what;
        EXPECT_NEAR(o.position.y, c.expected.y, 1e-12) << c.what;
        EXPECT_EQ(o.size, 0.2) << c.what;
    }
    // place_center inverts the layout rule.
    CameraOverlay o;
    o.size = 0.35;
    o.position = {0.3, 0.8};
    const Point center = laid_out_center(o, 1280, 720);
    CameraOverlay moved = o;
    moved.position = {};
    moved.place_center(1280, 720, center.x, center.y);
    EXPECT_NEAR(moved.position.x, 0.3, 1e-12);
    EXPECT_NEAR(moved.position.y, 0.8, 1e-12);
    CameraOverlay small;
    small.size = 0.2;
    const Point corner = laid_out_center(small, 1920, 1080);
    EXPECT_NEAR(corner.x, 1774.2, 1e-9);
    EXPECT_NEAR(corner.y, 934.2, 1e-9);
}

TEST(CameraOverlay, ExpandedAndEquality) {
    CameraOverlay o;
    o.size = 0.2;
    o.background = CameraBackground::image(SharedText(std::string(1000, 'I')));
    EXPECT_EQ(o.expanded(0).size, 0.2);
    EXPECT_DOUBLE_EQ(o.expanded(1).size, 0.3);
    EXPECT_DOUBLE_EQ(o.expanded(0.5).size, 0.25);
    CameraOverlay e = o.expanded(1);
    e.size = o.size;
    EXPECT_EQ(e, o);
    EXPECT_TRUE(e.background.as_image()->shares_with(*o.background.as_image()));

    CameraOverlay a;
    CameraOverlay b;
    a.position = {0.0, 0.5};
    b.position = {-0.0, 0.5};
    EXPECT_EQ(a, b);
    b.background = CameraBackground::image(SharedText(std::string(1000, 'I')));
    a.background = CameraBackground::image(SharedText(std::string(1000, 'I')));
    EXPECT_EQ(a, b);  // equal texts in different buffers
    b.background = CameraBackground::image(SharedText(std::string(1000, 'J')));
    EXPECT_NE(a, b);
    b.background = CameraBackground::color({0, 0, 0});
    EXPECT_NE(a, b);
    EXPECT_NE(CameraBackground::color({0, 0, 0}), CameraBackground::color({0, 0, 1}));
    a.size = kNaN;
    EXPECT_NE(a, a);  // a NaN is never equal
}

TEST(CameraTrack, JsonForms) {
    check_cases<CameraTrack>({
        {R"({"asset":"c.mp4","duration":10,"at":-3})", R"({"asset":"c.mp4","duration":10,"at":-3})"},
        {R"({"recorded":null,"edit":null,"at":-3,"duration":10,"asset":"c.mp4"})",
         R"({"asset":"c.mp4","duration":10,"at":-3})"},
        {R"({"recorded":{"start":0,"offset":3,"length":7},"asset":"c.mp4","duration":10,"at":-3,"edit":[1,4,2]})",
         R"({"recorded":{"start":0,"offset":3,"length":7},"asset":"c.mp4","duration":10,"at":-3,"edit":{"start":1,"offset":4,"length":2}})"},
        {R"([null,"c.mp4",10,-3])", R"({"asset":"c.mp4","duration":10,"at":-3})"},
        {R"([[0,3,7],"c.mp4",10,-3,[1,4,2]])",
         R"({"recorded":{"start":0,"offset":3,"length":7},"asset":"c.mp4","duration":10,"at":-3,"edit":{"start":1,"offset":4,"length":2}})"},
        {R"([null,"c.mp4",10])", "invalid length 3, expected struct CameraTrack with 4 to 5 elements at line 1 column 17"},
        {R"([null,"c.mp4",10,0,null,1])", "invalid length 6, expected struct CameraTrack with 4 to 5 elements at line 1 column 26"},
        {R"({"asset":"c.mp4","duration":10})", "missing field `at` at line 1 column 31"},
        {R"({"asset":"c.mp4","duration":10,"at":0,"asset":"d.mp4"})", "duplicate field `asset` at line 1 column 39"},
        {R"({"asset":null,"duration":10,"at":0})", "invalid type: null, expected a string at line 1 column 10"},
        {R"({"asset":"c.mp4","duration":10,"at":0,"recorded":[0,1]})",
         "invalid length 2, expected struct CameraEdit with 3 elements at line 1 column 54"},
    });
    check_cases<CameraEdit>({
        {R"({"length":3,"start":1,"offset":2})", R"({"start":1,"offset":2,"length":3})"},
        {R"({"start":1,"offset":2})", "missing field `length` at line 1 column 22"},
    });
    check_cases<CameraClip>({
        {R"({"overlay":{"visible":false,"circle":true,"position":[0,0],"size":0.3},"track":[null,"c2.mp4",5,1]})",
         R"({"track":{"asset":"c2.mp4","duration":5,"at":1},"overlay":{"presenter_mode":"off","visible":false,"circle":true,"position":{"x":0.0,"y":0.0},"size":0.3}})"},
        {R"({"track":[null,"c2.mp4",5,1]})", "missing field `overlay` at line 1 column 29"},
        {R"([[null,"c2.mp4",5,1]])", "invalid length 1, expected struct CameraClip with 2 elements at line 1 column 21"},
    });
}

TEST(CameraTrack, AutomaticClipAndMediaTime) {
    struct ClipCase {
        const char* what;
        std::int64_t at, duration, project;  // milliseconds
        CameraEdit clip;                     // milliseconds
        std::int64_t media_end;
    };
    const ClipCase cases[] = {
        // The movie ends 0.3 s early, no more than the early start: the clip runs to the end.
        {"early by 0.3, ends 0.3 before", -300, 10'000, 10'000, {ms(0), ms(300), ms(10'000)}, 10'300},
        {"gap larger than the early start", -300, 10'000, 10'500, {ms(0), ms(300), ms(9'700)}, 10'000},
        {"gap equal to the one-second cap", -2'000, 10'000, 9'000, {ms(0), ms(2'000), ms(9'000)}, 11'000},
        {"gap beyond the one-second cap", -2'000, 10'000, 9'500, {ms(0), ms(2'000), ms(8'000)}, 10'000},
        {"late start", 2'000, 5'000, 10'000, {ms(2'000), ms(0), ms(5'000)}, 5'000},
        {"long movie", -3'000, 20'000, 10'000, {ms(0), ms(3'000), ms(10'000)}, 20'000},
        {"starts at 0, ends early", 0, 9'999, 10'000, {ms(0), ms(0), ms(9'999)}, 9'999},
    };
    for (const ClipCase& c : cases) {
        CameraTrack t;
        t.asset = "camera.mp4";
        t.at = ms(c.at);
        t.duration = ms(c.duration);
        EXPECT_EQ(t.recorded_clip(ms(c.project)), c.clip) << c.what;
        EXPECT_EQ(t.clip(ms(c.project)), c.clip) << c.what;
        EXPECT_EQ(t.available_media_end(ms(c.project)), ms(c.media_end)) << c.what;
    }
    CameraTrack t;
    t.at = ms(-300);
    t.duration = ms(10'000);
    const CameraEdit clip = t.clip(ms(10'000));
    EXPECT_EQ(t.media_time(clip, ms(9'900)), ms(10'000) - Tick{1});  // the last frame is held
    EXPECT_EQ(t.media_time(clip, ms(0)), ms(300));
    EXPECT_EQ(t.media_time(clip, ms(1'000)), ms(1'300));
    EXPECT_EQ(t.media_time(clip, ms(10'000)), std::nullopt);
    EXPECT_EQ(t.media_time(clip, ms(10'000) - Tick{1}), ms(10'000) - Tick{1});
    EXPECT_EQ(t.media_time(clip, Tick{-1}), std::nullopt);
    // recorded, then edit, override the automatic clip.
    t.recorded = CameraEdit{ms(1'000), ms(500), ms(2'000)};
    EXPECT_EQ(t.recorded_clip(ms(10'000)), *t.recorded);
    EXPECT_EQ(t.clip(ms(10'000)), *t.recorded);
    EXPECT_EQ(t.available_media_end(ms(10'000)), ms(10'000));
    t.edit = CameraEdit{ms(0), ms(0), ms(1'000)};
    EXPECT_EQ(t.clip(ms(10'000)), *t.edit);
    EXPECT_EQ(t.recorded_clip(ms(10'000)), *t.recorded);
    EXPECT_EQ(t.media_time(*t.edit, ms(1'000)), std::nullopt);
    EXPECT_EQ(t.media_time(*t.edit, ms(999)), ms(999));
}

TEST(CameraTrack, ValidEdit) {
    CameraTrack t;  // movie of 5 s at 2 s in a 10 s project: the media end is 5 s
    t.at = ms(2'000);
    t.duration = ms(5'000);
    const Tick d = ms(10'000);
    const Tick one{1};
    struct EditCase {
        const char* what;
        CameraEdit e;
        bool valid;
    };
    const EditCase cases[] = {
        {"whole movie", {ms(2'000), ms(0), ms(5'000)}, true},
        {"start at the project end", {d, ms(0), ms(1'000)}, false},
        {"start just before the end, reaching past it", {d - one, ms(0), ms(5'000)}, true},
        {"media end reached", {ms(0), ms(1'000), ms(4'000)}, true},
        {"one tick past the media end", {ms(0), ms(1'000), ms(4'000) + one}, false},
        {"length 0", {ms(0), ms(0), ms(0)}, false},
        {"negative start", {Tick{-1}, ms(0), ms(1)}, false},
        {"negative offset", {ms(0), Tick{-1}, ms(1)}, false},
        {"offset + length overflows", {ms(0), Tick{INT64_MAX}, Tick{1}}, false},
    };
    for (const EditCase& c : cases) EXPECT_EQ(t.valid_edit(c.e, d), c.valid) << c.what;
    // start + length must fit even where nothing else limits it.
    EXPECT_FALSE(t.valid_edit(CameraEdit{Tick{INT64_MAX - 1}, ms(0), ms(5'000)}, Tick::max_value()));
    EXPECT_TRUE(t.valid_edit(CameraEdit{Tick{INT64_MAX - ms(5'000).value}, ms(0), ms(5'000)}, Tick::max_value()));
}

TEST(CameraTrack, Rule) {
    const std::string_view bad = "invalid webcam track";
    const Tick d = ms(10'000);
    struct RuleCase {
        const char* what;
        void (*change)(CameraTrack&);
        std::string_view message;
    };
    const RuleCase cases[] = {
        {"valid", [](CameraTrack&) {}, ""},
        {"named like the screen", [](CameraTrack& t) { t.asset = "screen.mp4"; }, bad},
        {"not an mp4", [](CameraTrack& t) { t.asset = "camera.mov"; }, bad},
        {"escaping name", [](CameraTrack& t) { t.asset = "../camera.mp4"; }, bad},
        {"duration 0", [](CameraTrack& t) { t.duration = Tick{0}; }, bad},
        {"at = -duration", [](CameraTrack& t) { t.at = Tick{-t.duration.value}; }, bad},
        {"at one tick after -duration", [](CameraTrack& t) { t.at = Tick{1 - t.duration.value}; }, ""},
        {"at = project duration", [](CameraTrack& t) { t.at = ms(10'000); }, bad},
        {"at just before the project's end", [](CameraTrack& t) { t.at = ms(10'000) - Tick{1}; }, ""},
        {"at the lowest tick", [](CameraTrack& t) { t.at = Tick::min_value(); }, bad},
        {"at + duration overflows", [](CameraTrack& t) { t.at = Tick{1}; t.duration = Tick::max_value(); }, bad},
        {"recorded offset = duration", [](CameraTrack& t) { t.recorded = CameraEdit{ms(0), t.duration, ms(1)}; }, bad},
        {"recorded to duration + 1 s",
         [](CameraTrack& t) { t.recorded = CameraEdit{ms(0), ms(5'000), t.duration - ms(5'000) + ms(1'000)}; }, ""},
        {"recorded one tick further",
         [](CameraTrack& t) {
             t.recorded = CameraEdit{ms(0), ms(5'000), t.duration - ms(5'000) + ms(1'000) + Tick{1}};
         },
         bad},
        {"recorded ends at the project end", [](CameraTrack& t) { t.recorded = CameraEdit{ms(4'000), ms(0), ms(6'000)}; }, ""},
        {"recorded ends after it", [](CameraTrack& t) { t.recorded = CameraEdit{ms(4'000), ms(0), ms(6'000) + Tick{1}}; }, bad},
        {"recorded starts at the project end", [](CameraTrack& t) { t.recorded = CameraEdit{ms(10'000), ms(0), ms(1)}; }, bad},
        {"recorded length 0", [](CameraTrack& t) { t.recorded = CameraEdit{ms(0), ms(0), ms(0)}; }, bad},
        {"recorded negative start", [](CameraTrack& t) { t.recorded = CameraEdit{Tick{-1}, ms(0), ms(1)}; }, bad},
        {"valid edit", [](CameraTrack& t) { t.edit = CameraEdit{ms(0), ms(0), ms(1'000)}; }, ""},
        {"invalid edit", [](CameraTrack& t) { t.edit = CameraEdit{ms(0), ms(0), ms(0)}; }, bad},
    };
    for (const RuleCase& c : cases) {
        CameraTrack t;
        t.asset = "camera.mp4";
        t.duration = ms(12'000);
        t.at = ms(-500);
        c.change(t);
        EXPECT_EQ(message_of(t.validate(d, "screen.mp4")), c.message) << c.what;
    }
}

TEST(CameraTrack, SourcesRule) {
    const std::string_view bad = "invalid recording sources";
    CameraTrack main;
    main.asset = "camera.mp4";
    const CameraClip clip{};
    EXPECT_EQ(message_of(validate_camera_sources(std::nullopt, {})), "");
    EXPECT_EQ(message_of(validate_camera_sources(main, {})), "");
    EXPECT_EQ(message_of(validate_camera_sources(main, std::vector<CameraClip>(255, clip))), "");
    EXPECT_EQ(message_of(validate_camera_sources(main, std::vector<CameraClip>(256, clip))), bad);
    EXPECT_EQ(message_of(validate_camera_sources(std::nullopt, std::vector<CameraClip>(1, clip))), bad);
}

}  // namespace
}  // namespace orvo::core
