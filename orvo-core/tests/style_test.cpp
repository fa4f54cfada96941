#include "orvo_core/style.hpp"

#include "record_cases.hpp"

#include <limits>

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;
using testing::message_of;

// The written form of the default overlay, as every style holds it.
const std::string kOverlay =
    R"("overlay":{"presenter_mode":"off","visible":true,"circle":true,"position":{"x":1.0,"y":1.0},"size":0.26})";

TEST(Style, JsonForms) {
    const std::string minimal = R"({"backdrop":"solid","show_clicks":false,)" + kOverlay +
                                R"(,"background_rgb":[0,0,0],"corner_radius_px":0})";
    check_cases<Style>({
        {R"({"background_rgb":[0,0,0],"corner_radius_px":0})", minimal},
        {R"({"corner_radius_px":0,"background_rgb":[0,0,0],"wallpaper":null,"crop":{}})", minimal},
        // A cursor or crop that differs from the default is written with every key.
        {R"({"background_rgb":[1,2,3],"corner_radius_px":24,"cursor":{"size_percent":120},"crop":{"top":5}})",
         R"({"crop":{"left":0,"right":0,"top":5,"bottom":0},"cursor":{"hidden":false,"raw_motion":false,)"
         R"("hide_idle":false,"touch":false,"size_percent":120},"backdrop":"solid","show_clicks":false,)" +
             kOverlay + R"(,"background_rgb":[1,2,3],"corner_radius_px":24})"},
        {R"({"background_rgb":[0,0,0]})", "missing field `corner_radius_px` at line 1 column 26"},
        {R"({"corner_radius_px":0})", "missing field `background_rgb` at line 1 column 22"},
        {R"({"background_rgb":[0,0],"corner_radius_px":0})",
         "invalid length 2, expected an array of length 3 at line 1 column 23"},
        {R"({"background_rgb":[0,0,0,0],"corner_radius_px":0})",
         "invalid length 4, expected an array of length 3 at line 1 column 27"},
        {R"({"background_rgb":[0,256,0],"corner_radius_px":0})",
         "invalid value: integer `256`, expected u8 at line 1 column 22"},
        {R"({"background_rgb":"#000","corner_radius_px":0})",
         "invalid type: string \"#000\", expected an array of length 3 at line 1 column 19"},
        {R"({"background_rgb":[0,0,0],"corner_radius_px":65536})",
         "invalid value: integer `65536`, expected u16 at line 1 column 46"},
        {R"({"background_rgb":[0,0,0],"corner_radius_px":0,"shadow":1})",
         "unknown field `shadow`, expected one of `crop`, `aspect`, `screen_percent`, `cursor`, `hide_screen`, "
         "`hide_ink`, `disable_zoom`, `backdrop`, `show_clicks`, `click_ripples`, `overlay`, `wallpaper`, "
         "`background_rgb`, `corner_radius_px` at line 1 column 48"},
        {R"({"background_rgb":[0,0,0],"corner_radius_px":0,"screen_percent":90.0})",
         "invalid type: floating point `90.0`, expected u8 at line 1 column 65"},
        {R"({"background_rgb":[0,0,0],"corner_radius_px":0,"backdrop":"Solid"})",
         "unknown variant `Solid`, expected one of `solid`, `aurora`, `dusk`, `ocean`, `amber`, `forest`, `mist`, "
         "`ink`, `image` at line 1 column 59"},
        {R"({"background_rgb":[0,0,0],"corner_radius_px":0,"aspect":{"square":null}})",
         R"({"aspect":"square","backdrop":"solid","show_clicks":false,)" + kOverlay +
             R"(,"background_rgb":[0,0,0],"corner_radius_px":0})"},
        // The list form: 14 values, since the last two have no default.
        {R"([{},"portrait",50,{},false,true,false,"ink",true,false,)"
         R"({"visible":false,"circle":false,"position":[0,0],"size":0.1},"QUJD",[9,8,7],3])",
         R"({"aspect":"portrait","screen_percent":50,"hide_ink":true,"backdrop":"ink","show_clicks":true,)"
         R"("overlay":{"presenter_mode":"off","visible":false,"circle":false,"position":{"x":0.0,"y":0.0},)"
         R"("size":0.1},"wallpaper":"QUJD","background_rgb":[9,8,7],"corner_radius_px":3})"},
        {R"([{},"portrait",50,{},false,true,false,"ink",true,false,{"visible":false,"circle":false,)"
         R"("position":[0,0],"size":0.1},"QUJD",[9,8,7]])",
         "invalid length 13, expected struct Style with 14 elements at line 1 column 131"},
    });
    check_round_trip<Style>(
        R"({"crop":{"left":1,"right":2,"top":3,"bottom":4},"aspect":"classic","screen_percent":100,)"
        R"("cursor":{"hidden":true,"raw_motion":true,"hide_idle":true,"touch":true,"size_percent":300},)"
        R"("hide_screen":true,"hide_ink":true,"disable_zoom":true,"backdrop":"image","show_clicks":true,)"
        R"("click_ripples":true,"overlay":{"background":{"mode":"color","rgb":[1,2,3]},"presenter_mode":"auto",)"
        R"("visible":true,"circle":false,"position":{"x":0.5,"y":0.25},"size":0.6},"wallpaper":"AAAA",)"
        R"("background_rgb":[21,30,43],"corner_radius_px":65535})");
}

TEST(Style, MinimalObjectReadsAsEveryDefault) {
    Style expected;
    expected.background_rgb = {21, 30, 43};
    expected.corner_radius_px = 24;
    auto s = json::from_text<Style>(R"({"background_rgb":[21,30,43],"corner_radius_px":24})");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, expected);
    EXPECT_TRUE(s->crop.is_empty());
    EXPECT_EQ(s->aspect, AspectRatio::original);
    EXPECT_EQ(s->screen_percent, 90);
    EXPECT_EQ(s->cursor, CursorStyle{});
    EXPECT_EQ(s->cursor.size_percent, 100);
    EXPECT_EQ(s->backdrop, Backdrop::solid);
    EXPECT_FALSE(s->wallpaper.has_value());
    EXPECT_EQ(s->overlay.position, (Point{1.0, 1.0}));
    EXPECT_EQ(s->overlay.size, 0.26);
    EXPECT_TRUE(s->overlay.visible && s->overlay.circle && s->overlay.background.is_original());
}

TEST(Style, Rules) {
    struct RuleCase {
        const char* what;
        void (*change)(Style&);
        std::string_view layout;     // validate_layout's message, or empty
        std::string_view wallpaper;  // validate_wallpaper's message, or empty
    };
    const std::string_view cursor = "cursor size must be between 50 and 300 percent";
    const std::string_view crop = "crop must keep at least 5% of each axis";
    const std::string_view screen = "screen size must be 30 to 100 percent";
    const std::string_view wallpaper = "invalid wallpaper";
    const RuleCase cases[] = {
        {"default", [](Style&) {}, "", ""},
        {"screen 29", [](Style& s) { s.screen_percent = 29; }, screen, ""},
        {"screen 30", [](Style& s) { s.screen_percent = 30; }, "", ""},
        {"screen 100", [](Style& s) { s.screen_percent = 100; }, "", ""},
        {"screen 101", [](Style& s) { s.screen_percent = 101; }, screen, ""},
        {"crop 50+45", [](Style& s) { s.crop = {50, 45, 0, 0}; }, "", ""},
        {"crop 50+46", [](Style& s) { s.crop = {50, 46, 0, 0}; }, crop, ""},
        {"crop 200+200 does not wrap", [](Style& s) { s.crop = {200, 200, 0, 0}; }, crop, ""},
        {"crop top 96", [](Style& s) { s.crop = {0, 0, 96, 0}; }, crop, ""},
        {"cursor 49", [](Style& s) { s.cursor.size_percent = 49; }, cursor, ""},
        {"cursor 50", [](Style& s) { s.cursor.size_percent = 50; }, "", ""},
        {"cursor 300", [](Style& s) { s.cursor.size_percent = 300; }, "", ""},
        {"cursor 301", [](Style& s) { s.cursor.size_percent = 301; }, cursor, ""},
        // The first broken rule wins: cursor, then crop, then screen size.
        {"cursor before crop", [](Style& s) { s.cursor.size_percent = 0; s.crop = {99, 0, 0, 0}; }, cursor, ""},
        {"crop before screen", [](Style& s) { s.crop = {99, 0, 0, 0}; s.screen_percent = 0; }, crop, ""},
        {"image without wallpaper", [](Style& s) { s.backdrop = Backdrop::image; }, "", wallpaper},
        {"image with wallpaper", [](Style& s) { s.backdrop = Backdrop::image; s.wallpaper = SharedText("x"); }, "", ""},
        {"wallpaper of 491520 bytes", [](Style& s) { s.wallpaper = SharedText(std::string(491'520, 'A')); }, "", ""},
        {"solid with 491521 bytes", [](Style& s) { s.wallpaper = SharedText(std::string(491'521, 'A')); }, "",
         wallpaper},
        {"empty wallpaper under image",
         [](Style& s) { s.backdrop = Backdrop::image; s.wallpaper = SharedText(""); }, "", ""},
    };
    for (const RuleCase& c : cases) {
        Style s;
        c.change(s);
        EXPECT_EQ(message_of(s.validate_layout()), c.layout) << c.what;
        EXPECT_EQ(message_of(s.validate_wallpaper()), c.wallpaper) << c.what;
    }
    CursorStyle big;
    big.size_percent = 301;
    EXPECT_EQ(big.validate().error().invalid_message(), cursor);
    EXPECT_TRUE(CursorStyle{}.validate());
}

TEST(Style, CropDimensions) {
    struct SizeCase {
        Crop crop;
        std::uint32_t w, h;
        PixelSize expected;
    };
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    const SizeCase cases[] = {
        {{}, 1001, 751, {1001, 751}},  // the empty crop keeps odd sizes
        {{}, 0, 0, {0, 0}},
        {{1, 0, 0, 0}, 1001, 751, {990, 752}},  // both sides rounded, also the uncropped one
        {{10, 10, 0, 5}, 1920, 1080, {1536, 1026}},
        {{0, 0, 0, 1}, 3, 3, {4, 2}},        // 1.5 rounds up, 1.485 down
        {{0, 0, 0, 1}, 0, 1, {2, 2}},        // never below 2
        {{200, 200, 0, 0}, 1920, 1080, {2, 1080}},  // a crop past the whole width
        {{0, 0, 1, 0}, 1701, 100, {1702, 100}},    // half of 1701 is 850.5, rounded away from zero
        // The largest source: the doubled half stays the largest even 32-bit size.
        {{0, 0, 0, 1}, kMax, kMax, {kMax - 1, 4'252'017'622}},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(c.crop.dimensions(c.w, c.h), c.expected) << c.w << "x" << c.h << " crop " << int(c.crop.left);
    }
}

TEST(Style, CanvasSize) {
    struct CanvasCase {
        AspectRatio aspect;
        Crop crop;
        std::uint32_t w, h;
        PixelSize expected;
    };
    using A = AspectRatio;
    const CanvasCase cases[] = {
        {A::original, {}, 1920, 1080, {1920, 1080}},
        {A::landscape, {}, 1920, 1080, {1920, 1080}},
        {A::portrait, {}, 1920, 1080, {1080, 1920}},
        {A::square, {}, 1920, 1080, {1920, 1920}},
        {A::classic, {}, 1920, 1080, {1920, 1440}},
        {A::landscape, {}, 3024, 1964, {3024, 1702}},
        {A::landscape, {}, 5120, 2880, {4096, 2304}},  // the 4096 cap
        {A::portrait, {}, 2880, 5120, {2304, 4096}},
        {A::original, {}, 5120, 2880, {5120, 2880}},   // no cap for the source's own shape
        {A::original, {10, 10, 0, 5}, 1920, 1080, {1536, 1026}},
        {A::landscape, {10, 10, 0, 5}, 1920, 1080, {1536, 864}},
        {A::landscape, {}, 1001, 751, {1002, 564}},
        {A::square, {}, 1001, 751, {1002, 1002}},  // the longer side made even
        {A::landscape, {}, 0, 0, {2, 2}},
        {A::original, {}, 0, 0, {0, 0}},
        {A::original, {}, 1001, 751, {1001, 751}},
    };
    for (const CanvasCase& c : cases) {
        Style s;
        s.aspect = c.aspect;
        s.crop = c.crop;
        EXPECT_EQ(s.canvas_size(c.w, c.h), c.expected) << int(c.aspect) << " " << c.w << "x" << c.h;
    }
    // The fixed shapes never leave 2..4096, whatever the source.
    for (A aspect : {A::landscape, A::portrait, A::square, A::classic}) {
        for (std::uint32_t side : {0U, 1U, 3U, 4095U, 4097U, 100'000U, std::numeric_limits<std::uint32_t>::max()}) {
            Style s;
            s.aspect = aspect;
            const PixelSize p = s.canvas_size(side, side / 3 + 1);
            EXPECT_TRUE(p.width >= 2 && p.width <= 4096 && p.height >= 2 && p.height <= 4096 && p.width % 2 == 0 &&
                        p.height % 2 == 0)
                << int(aspect) << " " << side << " -> " << p.width << "x" << p.height;
        }
    }
}

TEST(Style, CopiesShareTheWallpaper) {
    const SharedText text(std::string(400'000, 'Q'));
    Style a;
    a.wallpaper = text;
    const Style b = a;
    ASSERT_TRUE(b.wallpaper.has_value());
    EXPECT_TRUE(b.wallpaper->shares_with(text));
    EXPECT_EQ(a, b);
    Style c = a;
    c.wallpaper = SharedText(std::string(400'000, 'Q'));  // equal text in another buffer
    EXPECT_FALSE(c.wallpaper->shares_with(text));
    EXPECT_EQ(a, c);
    c.wallpaper.reset();
    EXPECT_NE(a, c);  // absent and present differ
    EXPECT_EQ(c, Style{});
}

TEST(CaptureQuality, JsonFormAndProfile) {
    check_cases<CaptureQuality>({
        {R"("retina60")", R"("retina60")"},
        {R"({"retina60":null})", R"("retina60")"},
        {R"("standard")", R"("standard")"},
        {R"("Retina60")", "unknown variant `Retina60`, expected one of `standard`, `retina`, `retina60` at line 1 column 1"},
    });
    auto tree = json::parse(R"({"retina":null})").value();
    EXPECT_EQ(json::from_value<CaptureQuality>(tree).value(), CaptureQuality::retina);
    EXPECT_EQ(max_long_side(CaptureQuality::standard), 1920U);
    EXPECT_EQ(max_long_side(CaptureQuality::retina), 3840U);
    EXPECT_EQ(max_long_side(CaptureQuality::retina60), 3840U);
    EXPECT_EQ(frames_per_second(CaptureQuality::standard), 30U);
    EXPECT_EQ(frames_per_second(CaptureQuality::retina), 30U);
    EXPECT_EQ(frames_per_second(CaptureQuality::retina60), 60U);
}

}  // namespace
}  // namespace orvo::core
