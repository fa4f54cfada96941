// The compositor's per-frame inputs on the CPU: backdrop colours, the classic caption's two
// graphics, the screen mask records and the uniform record filled from a frame state.

#include "orvo_render/blur.hpp"
#include "orvo_render/frame_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo::render::frame {
namespace {

using core::Graphic;
using core::GraphicKind;

Tick sec(double s) { return Tick::from_seconds(s); }

float lin(std::uint8_t byte) {
    const double c = byte / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

TEST(FrameRecord, BackdropColoursOfEveryPreset) {
    struct Case {
        core::Backdrop backdrop;
        std::array<float, 3> background, glow, end;
    };
    const Case cases[] = {
        {core::Backdrop::aurora, {0.012f, 0.025f, 0.13f}, {0.08f, 0.68f, 0.44f}, {0.2f, 0.08f, 0.46f}},
        {core::Backdrop::dusk, {0.07f, 0.018f, 0.17f}, {0.99f, 0.38f, 0.17f}, {0.72f, 0.09f, 0.27f}},
        {core::Backdrop::ocean, {0.015f, 0.05f, 0.14f}, {0.01f, 0.52f, 0.73f}, {0.18f, 0.25f, 0.77f}},
        {core::Backdrop::amber, {0.28f, 0.083f, 0.038f}, {1.0f, 0.57f, 0.23f}, {0.88f, 0.23f, 0.12f}},
        {core::Backdrop::forest, {0.018f, 0.074f, 0.067f}, {0.2f, 0.44f, 0.25f}, {0.035f, 0.21f, 0.18f}},
        {core::Backdrop::mist, {0.5f, 0.53f, 0.66f}, {0.9f, 0.89f, 0.85f}, {0.68f, 0.77f, 0.87f}},
        {core::Backdrop::ink, {0.007f, 0.01f, 0.018f}, {0.075f, 0.091f, 0.118f}, {0.025f, 0.034f, 0.05f}},
    };
    core::Style style;
    style.background_rgb = {200, 10, 0};  // ignored by the presets
    for (const Case& c : cases) {
        style.backdrop = c.backdrop;
        EXPECT_EQ(backdrop(style), (BackdropColours{c.background, c.glow, c.end, 1})) << static_cast<int>(c.backdrop);
    }
    // Solid and image: the style's colour on linear RGB, no glow or end.
    for (auto [kind, mode] : {std::pair{core::Backdrop::solid, 0.0f}, std::pair{core::Backdrop::image, 2.0f}}) {
        style.backdrop = kind;
        const BackdropColours got = backdrop(style);
        EXPECT_EQ(got.mode, mode);
        EXPECT_NEAR(got.background[0], 0.57758f, 1e-5f);  // byte 200
        EXPECT_NEAR(got.background[1], 0.0030353f, 1e-6f);  // byte 10, the straight part of the curve
        EXPECT_EQ(got.background[2], 0.0f);
        EXPECT_EQ(got.glow, (std::array<float, 3>{}));
        EXPECT_EQ(got.end, (std::array<float, 3>{}));
    }
}

TEST(FrameRecord, ClassicCaptionPlacement) {
    using P = core::CaptionPosition;
    struct Case {
        P position;
        std::uint16_t size_percent;
        double ax, ay;  // box corner a
    };
    const double n1 = 0.215, n2 = 0.43;
    const Case cases[] = {
        {P{P::Template{}}, 100, 0.055, 0.97 - n1},
        {P{P::Top{}}, 100, 0.055, 0.06},
        {P{P::Center{}}, 100, 0.055, (1 - n1) / 2},
        {P{P::Bottom{}}, 100, 0.055, 0.94 - n1},
        {P::custom({0.5, 0.5}), 100, 0.055, 0.3925},
        {P::custom({0.0, 0.0}), 100, 0.0, 0.0},             // clamped at the top left
        {P::custom({1.0, 1.0}), 100, 0.11, 1 - n1},         // clamped at the bottom right
        {P{P::Template{}}, 200, 0.055, 0.97 - n2},
        {P::custom({0.5, 1.0}), 200, 0.055, 1 - n2},
    };
    core::Caption caption;
    caption.range = {sec(1), sec(3)};
    caption.text = "Hello there";
    for (const Case& c : cases) {
        core::CaptionTypography typography;
        typography.size_percent = c.size_percent;
        const auto [box, text] = classic_caption(caption, c.position, typography, 1920, 1080);
        const double s = c.size_percent / 100.0, n = 0.215 * s;
        SCOPED_TRACE(c.ax + c.ay * 10 + s);
        EXPECT_NEAR(box.a.x, c.ax, 1e-12);
        EXPECT_NEAR(box.a.y, c.ay, 1e-12);
        EXPECT_NEAR(box.b.x - box.a.x, 0.89, 1e-12);
        EXPECT_NEAR(box.b.y - box.a.y, n, 1e-12);
        EXPECT_EQ(box.kind.type(), GraphicKind::Type::rectangle);
        EXPECT_EQ(box.color, (core::Rgb{15, 17, 22}));
        EXPECT_EQ(box.opacity, 220);
        EXPECT_EQ(text.kind.type(), GraphicKind::Type::text);
        EXPECT_NEAR(text.a.x, box.a.x + 0.02, 1e-12);
        EXPECT_NEAR(text.a.y, box.a.y + 0.015 * s, 1e-12);
        EXPECT_NEAR(text.b.x, box.b.x - 0.02, 1e-12);
        EXPECT_NEAR(text.b.y, box.b.y - 0.01 * s, 1e-12);
        EXPECT_EQ(text.opacity, 255);
        for (const Graphic* g : {&box, &text}) {
            EXPECT_EQ(g->range, caption.range);
            EXPECT_FLOAT_EQ(g->stroke, 0.001f);
            EXPECT_TRUE(g->filled);
            EXPECT_TRUE(g->visible);
        }
    }
}

TEST(FrameRecord, ClassicCaptionTextSizeFontAndColour) {
    struct Case {
        std::uint32_t cw, ch;
        std::uint16_t percent;
        std::uint16_t size;
    };
    const Case cases[] = {
        {1920, 1080, 100, 48}, {1920, 1080, 200, 96}, {1080, 1920, 200, 54},  // 27 x 2
        {1080, 1920, 100, 27}, {400, 1600, 100, 20},                         // never below 20 before scaling
        {400, 1600, 50, 10},   {1000, 1000, 150, 72},
    };
    core::Caption caption;
    caption.range = {sec(0), sec(1)};
    caption.text = "Word";
    for (const Case& c : cases) {
        core::CaptionTypography typography;
        typography.size_percent = c.percent;
        const auto pair = classic_caption(caption, {}, typography, c.cw, c.ch);
        const core::TextBlock* block = pair[1].kind.as_text();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->size, c.size) << c.cw << "x" << c.ch << " at " << c.percent << "%";
        EXPECT_EQ(block->content, "Word");
        EXPECT_EQ(block->font, core::TextFont::inter);
        EXPECT_EQ(pair[1].color, (core::Rgb{255, 255, 255}));
    }
    core::CaptionTypography typography;
    typography.font = core::TextFont::ibm_plex_mono;
    typography.color = core::Rgb{250, 200, 0};
    const auto pair = classic_caption(caption, {}, typography, 1920, 1080);
    EXPECT_EQ(pair[1].kind.as_text()->font, core::TextFont::ibm_plex_mono);
    EXPECT_EQ(pair[1].color, (core::Rgb{250, 200, 0}));
}

Graphic graphic(GraphicKind kind, double start, double end, bool visible = true) {
    Graphic g;
    g.kind = std::move(kind);
    g.range = {sec(start), sec(end)};
    g.a = {0.1, 0.2};
    g.b = {0.3, 0.4};
    g.color = {255, 128, 0};
    g.opacity = 153;
    g.visible = visible;
    return g;
}

TEST(FrameRecord, ScreenMasksInListOrder) {
    const std::uint32_t sw = 640, sh = 400, levels = screen_mip_levels(sw, sh);
    const std::vector<Graphic> list = {
        graphic({GraphicKind::Rectangle{}}, 0, 10),          // drawn on the canvas: no mask
        graphic({GraphicKind::Blur{40}}, 0, 2),              // ends exactly at t: no mask
        graphic({GraphicKind::Blur{50}}, 2, 4),              // starts at t: a mask
        graphic({GraphicKind::Redact{}}, 0, 10),
        graphic({GraphicKind::Spotlight{}}, 1, 3),
        graphic({GraphicKind::Redact{}}, 0, 10, false),      // hidden: no mask
        graphic({core::TextBlock{"x", core::TextFont::inter, 20}}, 0, 10),
    };
    const auto masks = screen_masks(list, sec(2), sw, sh, levels);
    ASSERT_EQ(masks.size(), 3u);
    for (const ScreenMask& m : masks) EXPECT_EQ(m.bounds, (Vec4{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(masks[0].color[3], kMaskBlur);
    EXPECT_FLOAT_EQ(masks[0].color[0], std::min(std::log2(400 * 0.03f * 50 / 100 + 2), static_cast<float>(levels - 1)));
    EXPECT_EQ(masks[1].color, (Vec4{1.0f, lin(128), 0.0f, kMaskCover}));
    EXPECT_EQ(masks[2].color, (Vec4{1.0f, lin(128), 0.0f, 153 / 255.0f}));
    EXPECT_TRUE(screen_masks({}, sec(2), sw, sh, levels).empty());
}

core::timeline::FrameState still_state() {
    core::timeline::FrameState s;
    s.zoom = {0.4, 0.6, 2.0};
    s.fade = -0.25f;
    return s;
}

TEST(FrameRecord, FillsGeometryFromStyleAndSizes) {
    core::Style style;
    style.crop = {10, 10, 0, 20};  // kept 80% x 80%
    style.screen_percent = 50;
    style.corner_radius_px = 12;
    style.cursor.size_percent = 150;
    style.cursor.touch = true;
    const Layout layout{1600, 900, 800, 600};  // fit = min(600 / 900, 800 / 1600) = 0.5
    const Frame f = fill(still_state(), style, layout, {});
    EXPECT_EQ(f.canvas, (Vec4{800, 600, 6, 0.5f}));  // 12 x 0.5; 0.5 x clamp(900 / 900)
    EXPECT_EQ(f.camera, (Vec4{0.4f, 0.6f, 2.0f, 0}));
    EXPECT_EQ(f.pointer, (Vec4{0.5f, 0.5f, -0.25f, 0}));
    // Cropped 1280 x 720; screen scale = min(800 / 1280, 600 / 720) x 0.5 = 0.3125.
    EXPECT_FLOAT_EQ(f.layout_params[1], 1280 * 0.3125f / 800);
    EXPECT_FLOAT_EQ(f.effects[3], 720 * 0.3125f / 600);
    EXPECT_EQ(f.effects[0], 0);
    EXPECT_FLOAT_EQ(f.effects[1], 1.5f);
    EXPECT_EQ(f.effects[2], 1);
    EXPECT_FLOAT_EQ(f.crop_span[0], 0.8f);
    EXPECT_FLOAT_EQ(f.crop_span[1], 0.8f);
    EXPECT_FLOAT_EQ(f.crop_span[2], 0.1f);
    EXPECT_FLOAT_EQ(f.crop_span[3], 0.0f);
    EXPECT_EQ(f.blur_info, (Vec4{1600, 900, 0, 0}));
    EXPECT_EQ(f.click, (Vec4{0, 0, 0, -1}));

    // The cursor size factor keeps source height / 900 inside 0.75..2.
    for (auto [sh, factor] : {std::pair{450u, 0.75f}, std::pair{1350u, 1.5f}, std::pair{2700u, 2.0f}}) {
        const Frame g = fill(still_state(), style, Layout{sh, sh, sh, sh}, {});
        EXPECT_FLOAT_EQ(g.canvas[3], factor) << sh;
    }
    // A zoom scale beyond the float range is held at the largest float.
    core::timeline::FrameState huge = still_state();
    huge.zoom.scale = 1e300;
    EXPECT_EQ(fill(huge, style, layout, {}).camera[2], std::numeric_limits<float>::max());
}

TEST(FrameRecord, CursorClicksAndRipples) {
    using core::MouseButton;
    core::timeline::ClickRipple ripple{{0.25, 0.75}, 0.5f, MouseButton::right};
    struct Case {
        bool drawing;
        bool cursor;
        bool show_clicks, ripples;
        std::optional<MouseButton> button;
        float mode, code;
    };
    const Case cases[] = {
        {false, false, false, false, MouseButton::left, 0, -1},  // clicks not shown
        {false, true, true, false, MouseButton::left, 1, 1},
        {true, true, false, true, MouseButton::right, 2, 2},
        {true, false, true, true, MouseButton::other, 2, 3},
        {false, true, true, false, std::nullopt, 1, 0},
    };
    for (const Case& c : cases) {
        core::timeline::FrameState s = still_state();
        s.drawing = c.drawing;
        if (c.cursor) s.cursor = core::Point{0.2, 0.3};
        ripple.button = c.button;
        s.click = ripple;
        s.ripples[0] = ripple;
        s.ripples[1] = core::timeline::ClickRipple{{0.5, 0.5}, 0.9f, std::nullopt};
        core::Style style;
        style.show_clicks = c.show_clicks;
        style.click_ripples = c.ripples;
        const Frame f = fill(s, style, Layout{100, 100, 100, 100}, {});
        EXPECT_EQ(f.camera[3], c.mode);
        EXPECT_EQ(f.click[3], c.code);
        if (c.code >= 0) {
            EXPECT_EQ(f.click, (Vec4{0.25f, 0.75f, 0.5f, c.code}));
        }
        EXPECT_EQ(f.pointer[0], c.cursor ? 0.2f : 0.5f);
        EXPECT_EQ(f.layout_params[2], c.ripples ? 1 : 0);
        EXPECT_EQ(f.layout_params[3], c.show_clicks ? 1 : 0);
        EXPECT_EQ(f.ripples[0], (Vec4{0.25f, 0.75f, 0.5f, 1}));
        EXPECT_EQ(f.ripples[1], (Vec4{0.5f, 0.5f, 0.9f, 1}));
        EXPECT_EQ(f.ripples[2], (Vec4{}));
    }
}

TEST(FrameRecord, OverlayInkMasksAndCameraBackground) {
    core::Style style;
    style.overlay.position = {1.0, 0.0};
    style.overlay.size = 0.2;
    core::timeline::FrameState s = still_state();
    s.presenter = 1.0;  // 1.5 times larger
    // m = 600; edge = 0.3 x 600 = 180; inset = 90 + 21 = 111.
    struct Case {
        bool camera_visible, circle;
        float mode;
    };
    for (const Case c : {Case{false, true, 0}, Case{true, true, 1}, Case{true, false, 2}}) {
        style.overlay.circle = c.circle;
        const Frame f = fill(s, style, Layout{100, 100, 800, 600, true, false, c.camera_visible}, {});
        EXPECT_FLOAT_EQ(f.overlay[0], 800 - 111);
        EXPECT_FLOAT_EQ(f.overlay[1], 111);
        EXPECT_FLOAT_EQ(f.overlay[2], 180);
        EXPECT_EQ(f.overlay[3], c.mode);
    }
    // The annotation canvas shows only with overlays on, ink not hidden and strokes present.
    struct Ink {
        bool overlays, hide, shown;
        float expected;
    };
    for (const Ink c : {Ink{true, false, true, 1}, Ink{false, false, true, 0}, Ink{true, true, true, 0},
                        Ink{true, false, false, 0}}) {
        style.hide_ink = c.hide;
        EXPECT_EQ(fill(s, style, Layout{100, 100, 100, 100, c.overlays, c.shown, false}, {}).layout_params[0], c.expected);
    }
    // Camera background modes.
    struct Bg {
        core::CameraBackground background;
        float mode;
    };
    for (const Bg& c : {Bg{core::CameraBackground::original(), 0}, Bg{core::CameraBackground::transparent(), 1},
                        Bg{core::CameraBackground::color({1, 2, 3}), 2},
                        Bg{core::CameraBackground::image(core::SharedText{"abc"}), 2}}) {
        style.overlay.background = c.background;
        EXPECT_EQ(fill(s, style, Layout{100, 100, 100, 100}, {}).blur_info[3], c.mode);
    }
    // Masks: their count, the cover flag, and never more than 64.
    std::vector<ScreenMask> masks(70);
    for (auto& m : masks) m.color = {0, 0, 0, kMaskBlur};
    Frame f = fill(s, style, Layout{100, 100, 100, 100}, masks);
    EXPECT_EQ(f.effects[0], 64);
    EXPECT_EQ(f.blur_info[2], 0);
    masks[3].color[3] = kMaskCover;
    masks.resize(5);
    f = fill(s, style, Layout{100, 100, 100, 100}, masks);
    EXPECT_EQ(f.effects[0], 5);
    EXPECT_EQ(f.blur_info[2], 1);
    EXPECT_EQ(f.masks[3].color[3], kMaskCover);
    EXPECT_EQ(f.masks[5].color[3], 0);
}

}  // namespace
}  // namespace orvo::render::frame
