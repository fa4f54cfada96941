// The arithmetic of the canvas tools without a display: the zoom gestures'
// views, the screen area, the written zoom keys, the palette grid and the
// gradient thumbnails, and reading a picked background picture.

#include "orvo_ui/inspector/background.hpp"
#include "orvo_ui/inspector/canvas_palette.hpp"
#include "orvo_ui/preview_zoom/preview_zoom.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_render/canvas_gradient.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace orvo::ui {
namespace {

using preview_zoom::Zoom;
using tk::Rect;
using tk::Vec2;

Tick sec(double s) { return Tick::from_seconds(s); }

void expect_zoom(const Zoom& got, const Zoom& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
    EXPECT_NEAR(got.scale, want.scale, 1e-9) << what;
}

tk::Event wheel(float lines, tk::WheelUnit unit = tk::WheelUnit::Line, tk::Modifiers m = {}) {
    return tk::WheelEvent{unit, {0, lines}, m};
}

TEST(PreviewZoomMath, WheelFactorCountsOnlyPlainWheelEvents) {
    tk::Modifiers shift, ctrl, super, alt;
    shift.shift = true;
    ctrl.mac_cmd = ctrl.command = true;
    super.ctrl = true;
    alt.alt = true;
    struct Case {
        std::vector<tk::Event> events;
        double factor;
    };
    const std::vector<Case> cases = {
        {{}, 1.0},
        {{wheel(1)}, std::exp(0.128)},
        {{wheel(-1)}, std::exp(-0.128)},
        {{wheel(1), wheel(1), wheel(1)}, std::exp(0.384)},
        {{wheel(10, tk::WheelUnit::Point)}, std::exp(0.04)},
        {{wheel(1, tk::WheelUnit::Page)}, std::exp(0.72)},
        {{wheel(100)}, std::exp(2.0)},  // 3200 held to 500
        {{wheel(-100)}, std::exp(-2.0)},
        {{wheel(1, tk::WheelUnit::Line, shift)}, 1.0},
        {{wheel(1, tk::WheelUnit::Line, ctrl)}, 1.0},
        {{wheel(1, tk::WheelUnit::Line, super)}, 1.0},
        {{wheel(1, tk::WheelUnit::Line, alt), wheel(1)}, std::exp(0.128)},
        {{tk::ZoomEvent{2.0f}, tk::PointerMoved{{1, 1}}}, 1.0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_NEAR(preview_zoom::wheel_factor(cases[i].events), cases[i].factor, 1e-12) << i;
    EXPECT_NEAR(std::exp(0.128), 1.137, 1e-3);
}

TEST(PreviewZoomMath, WheelZoomKeepsThePointUnderThePointer) {
    struct Case {
        Zoom view;
        preview_zoom::Uv anchor;
        double factor;
        Zoom want;
    };
    const std::vector<Case> cases = {
        // At the middle: only the scale.
        {{0.5, 0.5, 1}, {0, 0}, 2, {0.5, 0.5, 2}},
        // At the right edge: the centre moves toward it by a / 1 - a / 2.
        {{0.5, 0.5, 1}, {0.5, 0}, 2, {0.75, 0.5, 2}},
        // Out past 1 is held at 1 and fitted back to the middle.
        {{0.7, 0.3, 2}, {0.2, 0.2}, 0.25, {0.5, 0.5, 1}},
        // 16 is the wheel's limit.
        {{0.5, 0.5, 10}, {0, 0}, 3, {0.5, 0.5, 16}},
        {{0.5, 0.5, 16}, {0.3, 0.3}, 1.137, {0.5, 0.5, 16}},
        // A view above 16 is not pushed further but may zoom out.
        {{0.5, 0.5, 20}, {0, 0}, 1.5, {0.5, 0.5, 20}},
        {{0.5, 0.5, 20}, {0, 0}, 0.5, {0.5, 0.5, 10}},
        // Fitting keeps the window inside the frame.
        {{0.5, 0.5, 1}, {-0.5, -0.5}, 4, {0.125, 0.125, 4}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        expect_zoom(preview_zoom::wheel_zoom(cases[i].view, cases[i].anchor, cases[i].factor), cases[i].want,
                    std::to_string(i));
}

TEST(PreviewZoomMath, PanRegionAndViewportUnits) {
    const Rect area{{100, 50}, {500, 350}};  // 400 x 300
    // viewport_uv: clamped into the area, then from its middle.
    const std::vector<std::pair<Vec2, preview_zoom::Uv>> uv = {
        {{300, 200}, {0, 0}}, {{100, 50}, {-0.5, -0.5}}, {{500, 350}, {0.5, 0.5}},
        {{400, 125}, {0.25, -0.25}}, {{0, 1000}, {-0.5, 0.5}}};
    for (const auto& [p, want] : uv) {
        const auto got = preview_zoom::viewport_uv(area, p);
        EXPECT_NEAR(got[0], want[0], 1e-12);
        EXPECT_NEAR(got[1], want[1], 1e-12);
    }
    // pan: a drag right by a tenth of the area at scale 2 moves the centre left by 0.05.
    expect_zoom(preview_zoom::pan({0.5, 0.5, 2}, {40, -30}, area), {0.45, 0.55, 2}, "pan");
    expect_zoom(preview_zoom::pan({0.5, 0.5, 1}, {40, 0}, area), {0.5, 0.5, 1}, "pan at 1 stays");
    expect_zoom(preview_zoom::pan({0.3, 0.5, 2}, {400, 0}, area), {0.25, 0.5, 2}, "pan to the edge");

    // region_zoom.
    EXPECT_FALSE(preview_zoom::region_zoom({0.5, 0.5, 1}, area, {{200, 100}, {205.9f, 200}}));
    EXPECT_FALSE(preview_zoom::region_zoom({0.5, 0.5, 1}, area, {{200, 100}, {300, 105.9f}}));
    // The right half's upper-left quarter: 100 x 75 points at (400, 125) -> scale 4 there.
    expect_zoom(*preview_zoom::region_zoom({0.5, 0.5, 1}, area, {{350, 87.5f}, {450, 162.5f}}), {0.75, 0.25, 4},
                "quarter");
    // A wide region: the larger share decides; held to 16.
    expect_zoom(*preview_zoom::region_zoom({0.5, 0.5, 1}, area, {{100, 190}, {500, 210}}), {0.5, 0.5, 1}, "full width");
    expect_zoom(*preview_zoom::region_zoom({0.5, 0.5, 8}, area, {{290, 190}, {310, 210}}), {0.5, 0.5, 16}, "limit");
    // From a zoomed view: the region's centre counts in the view, fitted into the frame.
    expect_zoom(*preview_zoom::region_zoom({0.75, 0.75, 2}, area, {{400, 200}, {500, 275}}), {0.9375, 0.8125, 8},
                "zoomed");
    expect_zoom(*preview_zoom::region_zoom({0.75, 0.75, 2}, area, {{475, 312.5f}, {500, 350}}),
                {0.96875, 0.96875, 16}, "zoomed into the corner, fitted");
}

TEST(PreviewZoomMath, TheScreenAreaFollowsCanvasCropAndScreenSize) {
    const Rect preview{{0, 0}, {640, 360}};
    core::Style style;
    style.screen_percent = 100;
    // A 16:9 source on a 16:9 canvas: the whole preview.
    EXPECT_EQ(preview_zoom::screen_area(preview, style, {1920, 1080}, {1920, 1080}), preview);
    // 50 %: half of it, centred.
    style.screen_percent = 50;
    EXPECT_EQ(preview_zoom::screen_area(preview, style, {1920, 1080}, {1920, 1080}), (Rect{{160, 90}, {480, 270}}));
    // A square source on a 16:9 canvas is limited by the height.
    style.screen_percent = 100;
    EXPECT_EQ(preview_zoom::screen_area(preview, style, {1000, 1000}, {1920, 1080}), (Rect{{140, 0}, {500, 360}}));
    // The cropped size counts: left and right 25 % of a 2000 x 1000 source leave 1000 x 1000.
    style.crop = {25, 25, 0, 0};
    EXPECT_EQ(preview_zoom::screen_area(preview, style, {2000, 1000}, {1920, 1080}), (Rect{{140, 0}, {500, 360}}));

    // Crop conversion both ways.
    const core::Crop crop{10, 30, 20, 0};
    const core::Point p = preview_zoom::to_source(crop, {0.5, 0.25});
    EXPECT_NEAR(p.x, 0.1 + 0.6 * 0.5, 1e-12);
    EXPECT_NEAR(p.y, 0.2 + 0.8 * 0.25, 1e-12);
    const core::Point q = preview_zoom::to_cropped(crop, p);
    EXPECT_NEAR(q.x, 0.5, 1e-12);
    EXPECT_NEAR(q.y, 0.25, 1e-12);
}

core::ZoomKeyframe key(double at, double scale, double x, double y, bool instant = false) {
    return core::ZoomKeyframe{instant, sec(at), scale, core::ZoomTarget::point({x, y})};
}

TEST(PreviewZoomMath, WrittenKeysUpdateAddOrHold) {
    const core::Crop none{};
    const Zoom old_view{0.5, 0.5, 1}, shown{0.6, 0.4, 2};
    struct Case {
        std::string name;
        std::vector<core::ZoomKeyframe> keys;
        double t, segment_start;
        std::vector<core::ZoomKeyframe> want;
        std::size_t index;
    };
    const std::vector<Case> cases = {
        {"a key at the playhead is updated, its instant flag kept",
         {key(1, 1.5, 0.1, 0.1), key(3, 3, 0.2, 0.2, true)}, 3, 0,
         {key(1, 1.5, 0.1, 0.1), key(3, 2, 0.6, 0.4, true)}, 1},
        {"the first zoom of a segment holds the old view 0.35 s before",
         {}, 5, 2, {key(5 - 0.35, 1, 0.5, 0.5), key(5, 2, 0.6, 0.4)}, 1},
        {"closer to the segment start: the hold is at the start",
         {key(9, 3, 0.3, 0.3)}, 2.2, 2, {key(2, 1, 0.5, 0.5), key(2.2, 2, 0.6, 0.4), key(9, 3, 0.3, 0.3)}, 1},
        {"at the segment start itself: no hold", {}, 2, 2, {key(2, 2, 0.6, 0.4)}, 0},
        {"an earlier key: no hold, sorted in", {key(1, 1.5, 0.1, 0.1), key(9, 3, 0.3, 0.3)}, 5, 0,
         {key(1, 1.5, 0.1, 0.1), key(5, 2, 0.6, 0.4), key(9, 3, 0.3, 0.3)}, 1},
    };
    for (const Case& c : cases) {
        const preview_zoom::Written w =
            preview_zoom::write_key(c.keys, none, sec(c.t), sec(c.segment_start), old_view, shown);
        EXPECT_EQ(w.keys, c.want) << c.name;
        EXPECT_EQ(w.index, c.index) << c.name;
    }
    // Targets go back to source points through the crop.
    const preview_zoom::Written cropped =
        preview_zoom::write_key({}, core::Crop{20, 0, 0, 50}, sec(0), sec(0), old_view, {0.5, 0.5, 2});
    ASSERT_EQ(cropped.keys.size(), 1u);
    EXPECT_NEAR(cropped.keys[0].target.as_point()->x, 0.2 + 0.8 * 0.5, 1e-12);
    EXPECT_NEAR(cropped.keys[0].target.as_point()->y, 0.5 * 0.5, 1e-12);
}

TEST(CanvasPalette, GridColumnsAndCellWidths) {
    const std::vector<std::pair<float, inspector::canvas_palette::Grid>> cases = {
        {120, {2, 58}}, {400, {4, 86}}, {0, {1, 0}}, {50, {1, 50}}, {53, {1, 53}}, {54, {1, 54}},
        {112, {2, 54}}, {180, {3, 57}}, {240, {4, 57}}, {300, {4, 72}}, {1000, {4, 86}},
    };
    for (const auto& [width, want] : cases) {
        const auto got = inspector::canvas_palette::grid(width);
        EXPECT_EQ(got.columns, want.columns) << width;
        EXPECT_EQ(got.cell_width, want.cell_width) << width;
    }
}

// The gradient of the backdrop table at (u, v), written out from the formula
// in double precision, as sRGB bytes.
std::array<int, 3> reference_pixel(const std::array<std::array<double, 3>, 3>& g, double u, double v) {
    const double w = v + 0.24 * std::sin(4.8 * u + 1.8 * v);
    const double X = std::clamp((u + 0.23 * std::cos(5 * w) - 0.08) / 1.27, 0.0, 1.0);
    const double Y = std::clamp((w + 0.35) / 1.3, 0.0, 1.0);
    const double sx = X * X * (3 - 2 * X), sy = Y * Y * (3 - 2 * Y);
    std::array<int, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const double base = g[0][c] + (g[1][c] - g[0][c]) * sy;
        const double l = std::clamp(base + (g[2][c] - base) * sx, 0.0, 1.0);
        const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        out[c] = static_cast<int>(std::lround(s * 255));
    }
    return out;
}

TEST(CanvasPalette, ThumbnailsFollowTheGradientFormulaPixelForPixel) {
    using B = core::Backdrop;
    // The table as written for the product, independent of the code's own copy.
    const std::vector<std::pair<B, std::array<std::array<double, 3>, 3>>> table = {
        {B::aurora, {{{0.012, 0.025, 0.13}, {0.08, 0.68, 0.44}, {0.20, 0.08, 0.46}}}},
        {B::dusk, {{{0.07, 0.018, 0.17}, {0.99, 0.38, 0.17}, {0.72, 0.09, 0.27}}}},
        {B::ocean, {{{0.015, 0.05, 0.14}, {0.01, 0.52, 0.73}, {0.18, 0.25, 0.77}}}},
        {B::amber, {{{0.28, 0.083, 0.038}, {1.0, 0.57, 0.23}, {0.88, 0.23, 0.12}}}},
        {B::forest, {{{0.018, 0.074, 0.067}, {0.20, 0.44, 0.25}, {0.035, 0.21, 0.18}}}},
        {B::mist, {{{0.5, 0.53, 0.66}, {0.9, 0.89, 0.85}, {0.68, 0.77, 0.87}}}},
        {B::ink, {{{0.007, 0.01, 0.018}, {0.075, 0.091, 0.118}, {0.025, 0.034, 0.05}}}},
    };
    for (const auto& [backdrop, colours] : table) {
        const std::vector<std::uint8_t> t = inspector::canvas_palette::gradient_thumbnail(backdrop);
        ASSERT_EQ(t.size(), 96u * 40u * 4u);
        int off_by_one = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 96; ++x) {
                const auto want = reference_pixel(colours, (x + 0.5) / 96, (y + 0.5) / 40);
                const std::size_t i = (std::size_t(y) * 96 + std::size_t(x)) * 4;
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(t[i + std::size_t(c)]) - want[std::size_t(c)]);
                    // Single-precision evaluation may land on the other side of a rounding edge.
                    ASSERT_LE(d, 1) << int(backdrop) << " at " << x << "," << y;
                    off_by_one += d;
                }
                ASSERT_EQ(t[i + 3], 255);
            }
        EXPECT_LT(off_by_one, 96 * 40 * 3 / 100) << int(backdrop);
        // The same pixel as the shared gradient's own sample, exactly.
        const auto g = render::canvas_gradient(backdrop);
        ASSERT_TRUE(g.has_value());
        const auto s = g->sample(10.5f / 96, 20.5f / 40);
        const double l = std::clamp(double(s[1]), 0.0, 1.0);
        const double e = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        EXPECT_EQ(int(t[(20 * 96 + 10) * 4 + 1]), int(std::lround(e * 255)));
    }
    EXPECT_TRUE(inspector::canvas_palette::gradient_thumbnail(B::solid).empty());
    EXPECT_TRUE(inspector::canvas_palette::gradient_thumbnail(B::image).empty());
    EXPECT_EQ(inspector::canvas_palette::hex_code({21, 30, 43}), "#151E2B");
    EXPECT_EQ(inspector::canvas_palette::hex_code({244, 241, 235}), "#F4F1EB");
}

// A PNG made by ffmpeg's test picture.
std::filesystem::path small_png(const test_support::TempDir& dir) {
    const std::filesystem::path png = dir / "source.png";
    if (!std::filesystem::exists(png)) {
        EXPECT_TRUE(test_support::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v",
                                       "1", png.string()}).ok());
    }
    return png;
}

// The PNG padded with zeros after its end to `size` bytes.
std::filesystem::path padded_png(const test_support::TempDir& dir, const std::string& name, std::uintmax_t size) {
    const std::filesystem::path out = dir / name;
    std::filesystem::copy_file(small_png(dir), out, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(out, size);
    return out;
}

TEST(BackgroundPicture, ThirtyTwoMiBAreReadAndOneByteMoreIsRefused) {
    Language::activate(Language::English);
    test_support::TempDir dir;
    const auto at_limit = padded_png(dir, "limit.png", 33'554'432);
    auto read = inspector::read_background_image(at_limit);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_FALSE(read->get().empty());

    const auto over = padded_png(dir, "over.png", 33'554'433);
    auto refused = inspector::read_background_image(over);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "The background image exceeds 32 MiB");

    // A file that is no picture: the decoder's refusal; a missing one: the system's.
    dir.write("text.png", "not a picture");
    EXPECT_FALSE(inspector::read_background_image(dir / "text.png").has_value());
    auto absent = inspector::read_background_image(dir / "absent.png");
    ASSERT_FALSE(absent.has_value());
    EXPECT_NE(absent.error().text().find("No such file"), std::string::npos) << absent.error().text();
}

TEST(BackgroundPicture, ThePickerAsksForImagesAndACancelIsNoError) {
    Language::activate(Language::English);
    test_support::TempDir dir;
    platform::ScriptedFileDialogStandIn dialog;
    auto cancelled = inspector::pick_background_image(dialog);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_FALSE(cancelled->has_value());
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].kind, platform::FileDialogKind::open_files);
    EXPECT_EQ(dialog.requests()[0].filters,
              (std::vector<platform::FileFilter>{{"Image", {"*.png", "*.jpg", "*.jpeg"}}}));
    dialog.answer(std::vector<std::filesystem::path>{small_png(dir)});
    auto picked = inspector::pick_background_image(dialog);
    ASSERT_TRUE(picked.has_value()) << picked.error().text();
    ASSERT_TRUE(picked->has_value());
    // The stored text is Base64 of a JPEG: "/9j/" is the start of FF D8 FF.
    EXPECT_EQ((*picked)->get().substr(0, 4), "/9j/");
}

}  // namespace
}  // namespace orvo::ui
