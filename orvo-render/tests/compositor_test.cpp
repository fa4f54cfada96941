// The compositor on the headless context: its construction and size errors, the length checks of
// its uploads and read-back, the image caching of the style, the dissolve peer, and a small
// project (screen frame, telemetry with clicks and typing, zoom keys, a caption, a graphic, a
// redaction and a marker stroke) composited at chosen times with pixel probes, written out as a
// contact sheet.

#include "orvo_render/compositor.hpp"

#include "composite_reference.hpp"
#include "fixture_edits.hpp"
#include "png_snapshot.hpp"
#include "test_media.hpp"
#include "timeline_fixture.hpp"

#include "orvo_render/blur.hpp"
#include "orvo_render/image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace orvo::render {
namespace {

using core::testing::event_line;
using core::testing::sec;

constexpr std::uint32_t kSw = 320, kSh = 180, kCw = 480, kCh = 270;
constexpr core::Rgb kBackdrop{40, 60, 90};
constexpr core::Rgb kRed{200, 30, 30}, kGreen{30, 180, 60}, kBlue{40, 70, 200}, kYellow{220, 200, 40};
constexpr core::Rgb kCover{250, 0, 250}, kPanel{10, 220, 230}, kMarker{255, 128, 0};

double lin(double byte) { return testing::linear_of(byte); }
core::Rgb srgb(const test::Rgb& linear) {
    core::Rgb out{};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(test::linear_to_srgb_byte(linear[c]));
    return out;
}
// mix(a, b, t) of two sRGB colours on linear light.
core::Rgb mix(const core::Rgb& a, const core::Rgb& b, double t) {
    test::Rgb m{};
    for (int c = 0; c < 3; ++c) m[c] = lin(a[c]) * (1 - t) + lin(b[c]) * t;
    return srgb(m);
}

// Quadrants of four colours.
std::vector<std::uint8_t> quadrant_screen() {
    std::vector<std::uint8_t> px(std::size_t{kSw} * kSh * 4);
    for (std::uint32_t y = 0; y < kSh; ++y)
        for (std::uint32_t x = 0; x < kSw; ++x) {
            const core::Rgb& c = y < kSh / 2 ? (x < kSw / 2 ? kRed : kGreen) : (x < kSw / 2 ? kBlue : kYellow);
            std::uint8_t* p = &px[(std::size_t{y} * kSw + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return px;
}

core::Graphic box(core::GraphicKind kind, core::Point a, core::Point b, core::Rgb color, double start, double end) {
    core::Graphic g;
    g.kind = std::move(kind);
    g.range = {sec(start), sec(end)};
    g.a = a;
    g.b = b;
    g.color = color;
    g.stroke = 0.005f;
    g.filled = true;
    return g;
}

core::Manifest fixture_manifest() {
    core::Manifest m = core::testing::plain_manifest(10);
    m.style.backdrop = core::Backdrop::solid;
    m.style.background_rgb = kBackdrop;
    m.style.screen_percent = 80;
    m.style.show_clicks = true;
    core::ZoomKeyframe whole{false, sec(0), 1.0, core::ZoomTarget::point({0.5, 0.5})};
    core::ZoomKeyframe corner{true, sec(3), 2.0, core::ZoomTarget::point({0.25, 0.25})};
    m.zoom = {whole, corner};
    m.graphics = {box({core::GraphicKind::Redact{}}, {0.6, 0.6}, {0.9, 0.9}, kCover, 0, 2),
                  box({core::GraphicKind::Rectangle{}}, {0.02, 0.02}, {0.12, 0.12}, kPanel, 0, 10)};
    testing::bottom_caption(m, {sec(4), sec(6)}, "Hello");
    testing::marker_stroke(m, kMarker,
                           {{sec(7.0), 0.3f, 0.3f, false}, {sec(7.1), 0.375f, 0.3f, false}, {sec(7.2), 0.45f, 0.3f, false}},
                           sec(7.8), sec(9.3));
    return m;
}

std::string fixture_telemetry() {
    return event_line("move", 0, 0.6, 0.3) + "\n" + event_line("move", 0.5, 0.6, 0.3) + "\n" +
           event_line("click", 8.0, 0.3, 0.15, R"("button":"left")") + "\n" + event_line("typing", 8.5, 0.3, 0.15) +
           "\n";
}

core::timeline::Project fixture_project(core::Manifest m = fixture_manifest()) {
    auto p = core::timeline::Project::from_manifest(std::move(m), fixture_telemetry());
    EXPECT_TRUE(p.has_value()) << p.error().to_string();
    return std::move(*p);
}

// The output pixel that shows source point uv under the zoom (the screen fills 80% of a canvas of
// its own aspect: 384 x 216 pixels).
std::array<double, 2> output_of(core::Point uv, const core::timeline::Zoom& z) {
    return {kCw / 2.0 + (uv.x - z.x) * z.scale * kCw * 0.8, kCh / 2.0 + (uv.y - z.y) * z.scale * kCh * 0.8};
}

struct Shot {
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t{kCw} * kCh * 4);
    core::Rgb at(double x, double y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * kCw + static_cast<std::size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

using testing::expect_near;

bool far_from(const core::Rgb& a, const core::Rgb& b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d > 40;
}

class CompositorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = Compositor::scaled(kSw, kSh, kCw, kCh);
        ASSERT_TRUE(made.has_value()) << made.error().message();
        compositor.emplace(std::move(*made));
        ASSERT_TRUE(compositor->upload(quadrant_screen()).has_value());
    }
    Shot compose(const core::timeline::Project& project, Tick t, const core::Graphic* preview = nullptr) {
        Shot f;
        auto done = compositor->composite_with_mask_preview(project, t, preview);
        EXPECT_TRUE(done.has_value()) << done.error().message();
        auto read = compositor->read_rgba(f.rgba);
        EXPECT_TRUE(read.has_value()) << read.error().message();
        return f;
    }
    std::optional<Compositor> compositor;
};

TEST(CompositorBuild, ScreenLevelsAndSizeErrors) {
    struct Ok {
        std::uint32_t sw, sh, cw, ch, levels;
    };
    for (const Ok& c : {Ok{1, 1, 2, 2, 1}, Ok{600, 400, 64, 36, 10}, Ok{1920, 1080, 16, 16, 10}, Ok{40, 8, 8, 8, 6}}) {
        auto made = Compositor::scaled(c.sw, c.sh, c.cw, c.ch);
        ASSERT_TRUE(made.has_value()) << made.error().message();
        EXPECT_EQ(made->screen_levels(), c.levels) << c.sw << "x" << c.sh;
        EXPECT_EQ(made->screen_levels(), screen_mip_levels(c.sw, c.sh));
        EXPECT_EQ(made->canvas_width(), c.cw);
        EXPECT_FALSE(made->adapter().empty());
        EXPECT_FALSE(made->caption_bounds.has_value());
        EXPECT_FALSE(made->camera_visible);
    }
    struct Bad {
        std::uint32_t sw, sh, cw, ch;
        const char* message;
    };
    for (const Bad& c : {Bad{0, 1080, 64, 64, "frame dimensions 0×1080 exceed device limits"},
                         Bad{64, 0, 64, 64, "frame dimensions 64×0 exceed device limits"},
                         Bad{8193, 100, 64, 64, "frame dimensions 8193×100 exceed device limits"},
                         Bad{64, 64, 8193, 100, "frame dimensions 8193×100 exceed device limits"},
                         Bad{64, 64, 100, 8193, "frame dimensions 100×8193 exceed device limits"},
                         Bad{64, 64, 0, 0, "frame dimensions 0×0 exceed device limits"}}) {
        auto made = Compositor::scaled(c.sw, c.sh, c.cw, c.ch);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().code, CompositorError::Code::frame_dimensions);
        EXPECT_EQ(made.error().message(), c.message);
    }
}

TEST(CompositorReadBack, RowsOfAnyWidthComeBackTightlyPacked) {
    // A panel over the right half of the top half: with a wrong row stride the panel's left edge
    // would drift from row to row.
    for (std::uint32_t width : {1366u, 1920u, 7u, 333u}) {
        const std::uint32_t height = 16;
        auto made = Compositor::scaled(4, 4, width, height);
        ASSERT_TRUE(made.has_value()) << made.error().message();
        ASSERT_TRUE(made->upload(std::vector<std::uint8_t>(64, 255)).has_value());
        core::Manifest m = fixture_manifest();
        m.graphics = {box({core::GraphicKind::Rectangle{}}, {0.5, 0.0}, {1.0, 0.5}, kPanel, 0, 10)};
        m.captions.clear();
        const core::timeline::Project project = fixture_project(std::move(m));
        ASSERT_TRUE(made->composite_with_mask_preview(project, sec(1)).has_value());
        std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
        ASSERT_TRUE(made->read_rgba(rgba).has_value());
        auto at = [&](std::uint32_t x, std::uint32_t y) {
            const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            return core::Rgb{p[0], p[1], p[2]};
        };
        for (std::uint32_t y = 0; y + 3 < height / 2; ++y) {
            const std::string row = std::to_string(width) + " wide, row " + std::to_string(y);
            expect_near(at(width - 1, y), kPanel, 4, row);
            if (width > 8) {
                expect_near(at(width / 2 + 2, y), kPanel, 4, row);
                EXPECT_TRUE(far_from(at(width / 2 - 3, y), kPanel)) << row;
            }
        }
        for (std::uint32_t y = height / 2 + 2; y < height; ++y)
            EXPECT_TRUE(far_from(at(width - 1, y), kPanel)) << width << " row " << y;
        for (std::size_t i = 3; i < rgba.size(); i += 4) ASSERT_EQ(rgba[i], 255) << "opaque output";
    }
}

TEST_F(CompositorTest, LengthChecksOfUploadsAndReadBack) {
    using Code = CompositorError::Code;
    std::vector<std::uint8_t> bytes(std::size_t{kSw} * kSh * 4 + 4);
    struct Case {
        std::function<std::expected<void, CompositorError>()> call;
        Code code;
        const char* message;
    };
    std::span<std::uint8_t> all(bytes);
    const Case cases[] = {
        {[&] { return compositor->upload(all.first(all.size() - 8)); }, Code::screen_frame_length,
         "incorrect RGBA frame length"},
        {[&] { return compositor->upload(all); }, Code::screen_frame_length, "incorrect RGBA frame length"},
        {[&] { return compositor->upload_camera(4, 3, all.first(47)); }, Code::webcam_frame_size,
         "incorrect webcam frame size"},
        {[&] { return compositor->upload_camera(0, 3, all.first(0)); }, Code::webcam_frame_size,
         "incorrect webcam frame size"},
        {[&] { return compositor->upload_camera_mask(0, all.first(0)); }, Code::webcam_mask_size,
         "incorrect webcam mask size"},
        {[&] { return compositor->upload_camera_mask(5, all.first(24)); }, Code::webcam_mask_size,
         "incorrect webcam mask size"},
        {[&] { return compositor->read_rgba(all.first(std::size_t{kCw} * kCh * 4 - 1)); }, Code::output_frame_length,
         "incorrect output frame length"},
    };
    for (const Case& c : cases) {
        auto r = c.call();
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message(), c.message);
    }
    EXPECT_TRUE(compositor->upload(all.first(all.size() - 4)).has_value());
    EXPECT_TRUE(compositor->upload_camera(4, 3, all.first(48)).has_value());
    EXPECT_TRUE(compositor->upload_camera_mask(5, all.first(25)).has_value());
}

TEST_F(CompositorTest, FixtureProjectFramesAtChosenTimes) {
    const core::timeline::Project project = fixture_project();
    const double s = 1.5 * 0.75;  // cursor size factor: fit x clamp(180 / 900, 0.75, 2)

    // t = 1 s: the whole screen, the redaction, the panel graphic and the pointer.
    const Tick t1 = sec(1);
    const auto z1 = project.frame_state_at(t1).zoom;
    ASSERT_EQ(z1.scale, 1.0);
    const Shot f1 = compose(project, t1);
    EXPECT_FALSE(compositor->caption_bounds.has_value());
    struct Probe {
        core::Point uv;
        core::Rgb want;
        const char* what;
    };
    for (const Probe& p : {Probe{{0.25, 0.25}, kRed, "top left"}, Probe{{0.8, 0.2}, kGreen, "top right"},
                           Probe{{0.25, 0.75}, kBlue, "bottom left"}, Probe{{0.75, 0.75}, kCover, "redaction"},
                           Probe{{0.95, 0.55}, kYellow, "bottom right beside the redaction"}}) {
        const auto [x, y] = output_of(p.uv, z1);
        expect_near(f1.at(x, y), p.want, 2, p.what);
    }
    expect_near(f1.at(0.07 * kCw, 0.07 * kCh), kPanel, 2, "panel graphic");
    expect_near(f1.at(0.96 * kCw, 0.5 * kCh), kBackdrop, 2, "backdrop");
    const auto pointer = project.frame_state_at(t1).cursor;
    ASSERT_TRUE(pointer.has_value());
    const auto [hx, hy] = output_of(*pointer, z1);
    expect_near(f1.at(hx + 3 * s, hy + 12 * s), {253, 253, 253}, 2, "inside the arrow");

    // t = 5 s: zoomed twice into the top left quadrant, the classic caption at the bottom.
    const Tick t5 = sec(5);
    const auto z5 = project.frame_state_at(t5).zoom;
    ASSERT_EQ(z5.scale, 2.0);
    const Shot f5 = compose(project, t5);
    const auto [zx, zy] = output_of({0.45, 0.05}, z5);
    expect_near(f5.at(zx, zy), kRed, 2, "zoomed: red where the whole screen showed green");
    expect_near(f1.at(zx, zy), kGreen, 2, "the same pixel unzoomed");
    expect_near(f5.at(kCw / 2.0, kCh / 2.0), kRed, 2, "zoomed centre");
    ASSERT_TRUE(compositor->caption_bounds.has_value());
    const auto& bounds = *compositor->caption_bounds;
    EXPECT_NEAR(bounds.left, 0.055, 1e-9);
    EXPECT_NEAR(bounds.top, 0.94 - 0.215, 1e-9);
    EXPECT_NEAR(bounds.right, 0.945, 1e-9);
    EXPECT_NEAR(bounds.bottom, 0.94, 1e-9);
    // The box over the backdrop, left of the text, where the screen's shadow still darkens a little:
    // shadow distance 16.5 pixels, so the backdrop is multiplied by mix(0.55, 1, smoothstep(0, 18, 16.5)).
    const double u = 16.5 / 18, shade = 0.55 + 0.45 * u * u * (3 - 2 * u);
    test::Rgb under{};
    for (int c = 0; c < 3; ++c) under[c] = lin(kBackdrop[c]) * shade;
    expect_near(f5.at(31, 224), mix(srgb(under), {15, 17, 22}, 220 / 255.0), 3, "caption box");
    int bright = 0;
    for (std::uint32_t y = static_cast<std::uint32_t>(bounds.top * kCh); y < bounds.bottom * kCh; ++y)
        for (std::uint32_t x = static_cast<std::uint32_t>(bounds.left * kCw); x < bounds.right * kCw; ++x)
            bright += f5.at(x, y)[0] > 200 && f5.at(x, y)[1] > 200 && f5.at(x, y)[2] > 200;
    EXPECT_GT(bright, 20) << "white caption text inside the box";

    // t = 7.5 s: the marker stroke over the zoomed screen, at the marker's own alpha.
    const Tick t7 = sec(7.5);
    const Shot f7 = compose(project, t7);
    EXPECT_FALSE(compositor->caption_bounds.has_value());
    const auto [mx, my] = output_of({0.375, 0.3}, project.frame_state_at(t7).zoom);
    expect_near(f7.at(mx, my), mix(kRed, kMarker, 100 / 255.0), 4, "marker stroke");
    const auto [nx, ny] = output_of({0.375, 0.4}, project.frame_state_at(t7).zoom);
    expect_near(f7.at(nx, ny), kRed, 2, "below the stroke");

    // t = 8.1 s: the left click's ring and its badge.
    const Tick t8 = sec(8.1);
    const auto state8 = project.frame_state_at(t8);
    ASSERT_TRUE(state8.click.has_value());
    const Shot f8 = compose(project, t8);
    const auto [cx, cy] = output_of(state8.click->position, state8.zoom);
    expect_near(f8.at(cx + 17 * s, cy - 19 * s), srgb({0.014, 0.035, 0.04}), 2, "badge");
    const double ring = 12 + (30 - 12) * state8.click->progress;
    expect_near(f8.at(cx - ring * s, cy), srgb({0.055, 0.75, 0.57}), 3, "click ring");

    // A contact sheet of the four frames, two by two.
    std::vector<std::uint8_t> sheet(std::size_t{kCw} * 2 * kCh * 2 * 4);
    const Shot* frames[] = {&f1, &f5, &f7, &f8};
    for (int i = 0; i < 4; ++i)
        for (std::uint32_t y = 0; y < kCh; ++y) {
            const std::size_t row = (std::size_t{y} + (i / 2) * kCh) * kCw * 2 + (i % 2) * kCw;
            std::copy_n(&frames[i]->rgba[std::size_t{y} * kCw * 4], kCw * 4, &sheet[row * 4]);
        }
    EXPECT_FALSE(test::write_png_snapshot("compositor_contact_sheet", kCw * 2, kCh * 2, sheet).empty());
}

TEST_F(CompositorTest, HiddenInkAndCaptionsAreNotDrawn) {
    struct Case {
        bool hide_ink, hide_captions;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        core::Manifest m = fixture_manifest();
        m.style.hide_ink = c.hide_ink;
        m.hide_captions = c.hide_captions;
        m.captions[0].range = {sec(7), sec(8)};  // over the marker stroke's time
        const core::timeline::Project project = fixture_project(std::move(m));
        const Shot f = compose(project, sec(7.5));
        const auto [mx, my] = output_of({0.375, 0.3}, project.frame_state_at(sec(7.5)).zoom);
        expect_near(f.at(mx, my), c.hide_ink ? kRed : mix(kRed, kMarker, 100 / 255.0), 4, "marker probe");
        EXPECT_EQ(compositor->caption_bounds.has_value(), !c.hide_captions);
        const Shot blank = compose(project, sec(9.5));  // nothing timed shows any more
        EXPECT_FALSE(compositor->caption_bounds.has_value());
        expect_near(blank.at(mx, my), kRed, 2, "after the stroke ended");
    }
}

TEST_F(CompositorTest, PreviewGraphicOnlyBelowSixtyFourGraphics) {
    for (std::size_t count : {0u, 63u, 64u}) {
        core::Manifest m = fixture_manifest();
        m.graphics.clear();
        for (std::size_t i = 0; i < count; ++i) {
            m.graphics.push_back(box({core::GraphicKind::Rectangle{}}, {0.9, 0.9}, {0.95, 0.95}, {0, 0, 0}, 0, 10));
            m.graphics.back().visible = false;
        }
        const core::timeline::Project project = fixture_project(std::move(m));
        const core::Graphic preview = box({core::GraphicKind::Rectangle{}}, {0.02, 0.02}, {0.12, 0.12}, kPanel, 0, 10);
        const Shot f = compose(project, sec(1), &preview);
        if (count < 64)
            expect_near(f.at(0.07 * kCw, 0.07 * kCh), kPanel, 2, "preview graphic drawn");
        else
            expect_near(f.at(0.07 * kCw, 0.07 * kCh), kBackdrop, 2, "preview graphic left out");
    }
}

TEST_F(CompositorTest, CameraOverlayShowsOnlyWhileVisible) {
    core::Manifest m = fixture_manifest();
    m.style.overlay.position = {0.0, 0.0};
    m.style.overlay.size = 0.3;
    const core::timeline::Project project = fixture_project(std::move(m));
    const core::Rgb face{250, 180, 20};
    std::vector<std::uint8_t> picture(8 * 6 * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4)
        picture[i] = face[0], picture[i + 1] = face[1], picture[i + 2] = face[2], picture[i + 3] = 255;
    ASSERT_TRUE(compositor->upload_camera(8, 6, picture).has_value());
    // m = 270, edge = 81, inset = 40.5 + 9.45: the centre is (49.95, 49.95).
    const double centre = 81 / 2.0 + 0.035 * 270;
    const Shot hidden = compose(project, sec(1));
    compositor->camera_visible = true;
    const Shot shown = compose(project, sec(1));
    expect_near(shown.at(centre, centre), face, 2, "camera picture in the overlay");
    EXPECT_NE(hidden.at(centre, centre), face);
}

TEST_F(CompositorTest, CameraClipBringsItsOwnOverlay) {
    core::Manifest m = fixture_manifest();
    m.style.overlay.position = {0.0, 0.0};
    m.style.overlay.size = 0.3;
    m.camera = core::testing::camera_track("webcam.mp4", 10);
    core::CameraClip clip;
    clip.track = core::testing::camera_track("webcam-2.mp4", 10);
    clip.track.recorded = core::CameraEdit{sec(2), sec(0), sec(2)};
    clip.overlay.position = {1.0, 1.0};
    clip.overlay.size = 0.3;
    clip.overlay.circle = false;
    m.camera_clips = {clip};
    const core::timeline::Project project = fixture_project(std::move(m));
    const core::Rgb face{250, 180, 20};
    std::vector<std::uint8_t> picture(4 * 4 * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4)
        picture[i] = face[0], picture[i + 1] = face[1], picture[i + 2] = face[2], picture[i + 3] = 255;
    ASSERT_TRUE(compositor->upload_camera(4, 4, picture).has_value());
    compositor->camera_visible = true;
    const double near = 81 / 2.0 + 0.035 * 270;  // overlay centre from the top left corner
    struct Case {
        double t;
        bool top_left, bottom_right;
    };
    for (const Case c : {Case{1, true, false}, Case{3, false, true}, Case{4.5, true, false}}) {
        const Shot f = compose(project, sec(c.t));
        EXPECT_EQ(f.at(near, near) == face, c.top_left) << c.t;
        EXPECT_EQ(f.at(kCw - near, kCh - near) == face, c.bottom_right) << c.t;
        // The square overlay of the clip fills its corners; a circle leaves them to the frame.
        if (c.bottom_right) expect_near(f.at(kCw - near + 33, kCh - near + 33), face, 2, "square corner");
    }
}

TEST_F(CompositorTest, ImportedGifPlaysAsAGraphic) {
    testing::GifSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.palette = {{200, 40, 40}, {40, 200, 40}};
    spec.frames = {testing::GifFrame{0, 0, 4, 4, std::vector<std::uint8_t>(16, 0), 50, -1, 0},
                   testing::GifFrame{0, 0, 4, 4, std::vector<std::uint8_t>(16, 1), 50, -1, 0}};
    auto imported = compositor->import_gif({}, testing::make_gif(spec));
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    EXPECT_EQ(imported->width, 4u);
    EXPECT_EQ(imported->height, 4u);
    auto broken = compositor->import_gif({}, std::vector<std::uint8_t>{'G', 'I', 'F'});
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().code, CompositorError::Code::layer);

    core::Manifest m = fixture_manifest();
    m.graphics = {box({core::GraphicKind::Gif{imported->data}}, {0.6, 0.02}, {0.7, 0.12}, {255, 255, 255}, 0, 10)};
    const core::timeline::Project project = fixture_project(std::move(m));
    for (auto [t, want] : {std::pair{0.25, core::Rgb{200, 40, 40}}, std::pair{0.75, core::Rgb{40, 200, 40}}}) {
        const Shot f = compose(project, sec(t));
        expect_near(f.at(0.65 * kCw, 0.07 * kCh), want, 3, "GIF frame at " + std::to_string(t));
    }
}

TEST_F(CompositorTest, DisplayViewReadsTheOutputOfItsOwnCompositor) {
    const core::timeline::Project project = fixture_project();
    const Shot a = compose(project, sec(1));
    auto view = compositor->display_view();
    ASSERT_TRUE(view.has_value());
    std::vector<std::uint8_t> seen(a.rgba.size());
    ASSERT_TRUE(view->read(0, seen).has_value());
    EXPECT_EQ(seen, a.rgba);

    // A rebuild on the same device for the same sizes: its view shows its own frame.
    auto device = platform::create_headless_context();
    ASSERT_TRUE(device.has_value());
    std::shared_ptr<platform::GpuContext> shared = std::move(*device);
    auto rebuilt = Compositor::on_device_sized(shared, kSw, kSh, kCw, kCh, "editor GPU");
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().message();
    EXPECT_EQ(rebuilt->adapter(), "editor GPU");
    ASSERT_TRUE(rebuilt->upload(quadrant_screen()).has_value());
    ASSERT_TRUE(rebuilt->composite_with_mask_preview(project, sec(5)).has_value());
    auto rebuilt_view = rebuilt->display_view();
    ASSERT_TRUE(rebuilt_view.has_value());
    std::vector<std::uint8_t> second(a.rgba.size()), direct(a.rgba.size());
    ASSERT_TRUE(rebuilt_view->read(0, second).has_value());
    ASSERT_TRUE(rebuilt->read_rgba(direct).has_value());
    EXPECT_EQ(second, direct);
    EXPECT_NE(second, a.rgba);
}

TEST_F(CompositorTest, DissolvePeerBlendsAtItsWeight) {
    const core::timeline::Project project = fixture_project();
    const Shot peer = compose(project, sec(1));
    ASSERT_TRUE(compositor->capture_dissolve_peer().has_value());
    const Shot current = compose(project, sec(5));
    struct Case {
        float amount;
        const Shot* expected;
    };
    for (const Case c : {Case{1.0f, &peer}, Case{0.0f, &current}}) {
        compose(project, sec(5));
        ASSERT_TRUE(compositor->blend_dissolve_peer(c.amount).has_value());
        Shot out;
        ASSERT_TRUE(compositor->read_rgba(out.rgba).has_value());
        int worst = 0;
        for (std::size_t i = 0; i < out.rgba.size(); ++i) worst = std::max(worst, std::abs(out.rgba[i] - c.expected->rgba[i]));
        EXPECT_LE(worst, 1) << "amount " << c.amount;
    }
    // Half way: a probe that was red in one frame and green in the other mixes on linear light.
    compose(project, sec(5));
    ASSERT_TRUE(compositor->blend_dissolve_peer(0.5f).has_value());
    Shot half;
    ASSERT_TRUE(compositor->read_rgba(half.rgba).has_value());
    const auto [x, y] = output_of({0.45, 0.05}, project.frame_state_at(sec(5)).zoom);
    expect_near(half.at(x, y), mix(kRed, kGreen, 0.5), 2, "half dissolve");
}

// A frame whose record and inputs did not change is the frame the output already holds: no
// composite pass. An upload, another record, graphics or ink on the frame draw again, and a
// frame drawn again after another one is that frame's own.
TEST_F(CompositorTest, HeldFrameIsComposedOnce) {
    core::Manifest bare = fixture_manifest();
    bare.graphics.clear();
    bare.captions.clear();
    const core::timeline::Project inked = fixture_project(bare);  // a marker stroke at 7.5 s
    bare.ink = {};
    const core::timeline::Project plain = fixture_project(bare);  // zoom settled from 3 s, pointer still
    const core::timeline::Project full = fixture_project();       // a rectangle on screen all along
    const std::vector<std::uint8_t> screen = quadrant_screen();
    struct Step {
        const char* what;
        const core::timeline::Project* project;
        double at;
        bool upload_first;
        std::uint64_t passes;  // composite passes the step draws
    };
    const Step steps[] = {
        {"first frame", &plain, 5.0, false, 1},
        {"the same frame a little later", &plain, 5.1, false, 0},
        {"the screen uploaded again", &plain, 5.1, true, 1},
        {"held once more", &plain, 5.2, false, 0},
        {"zooming", &plain, 2.0, false, 1},
        {"back to the settled zoom", &plain, 5.0, false, 1},
        {"a graphic on the frame", &full, 1.0, false, 1},
        {"the graphic's frame again", &full, 1.0, false, 1},
        {"ink on the frame", &inked, 7.5, false, 1},
        {"the ink's frame again", &inked, 7.5, false, 1},
    };
    std::map<double, Shot> first_shots;
    for (const Step& s : steps) {
        if (s.upload_first) {
            ASSERT_TRUE(compositor->upload(screen).has_value());
        }
        const std::uint64_t before = compositor->composite_passes();
        const Shot shot = compose(*s.project, sec(s.at));
        EXPECT_EQ(compositor->composite_passes() - before, s.passes) << s.what;
        if (s.project != &plain) continue;
        // The plain project's frames at 5.0 to 5.2 are one picture, drawn or held.
        const double key = s.at >= 5.0 ? 5.0 : s.at;
        auto [seen, fresh] = first_shots.emplace(key, shot);
        if (!fresh) {
            EXPECT_EQ(seen->second.rgba, shot.rgba) << s.what;
        }
    }
    EXPECT_NE(first_shots.at(5.0).rgba, first_shots.at(2.0).rgba);
}

// With alternate buffers, each frame read back after the next screen was uploaded (as the
// export does) is the frame the same compositor gave with one screen and one output, through
// uploads, frames drawn again on a held screen and a dissolve; a frame repeated on a held
// screen is drawn into each output once, then held.
TEST_F(CompositorTest, AlternateBuffersGiveTheFramesOfOneBuffer) {
    core::Manifest bare = fixture_manifest();
    bare.graphics.clear();
    bare.captions.clear();
    bare.ink = {};
    const core::timeline::Project plain = fixture_project(bare);  // zoom settled from 3 s, pointer still
    const core::timeline::Project full = fixture_project();
    std::vector<std::uint8_t> turned = quadrant_screen();  // the picture turned half a turn
    for (std::size_t i = 0, j = turned.size() - 4; i < j; i += 4, j -= 4)
        std::swap_ranges(turned.begin() + static_cast<std::ptrdiff_t>(i),
                         turned.begin() + static_cast<std::ptrdiff_t>(i + 4),
                         turned.begin() + static_cast<std::ptrdiff_t>(j));
    const std::vector<std::uint8_t> screens[] = {quadrant_screen(), turned};
    struct Step {
        const core::timeline::Project* project;
        double at;
        int upload;            // the screen uploaded for the frame, -1 none
        bool dissolve;         // blended with the peer (the turned screen at 1 s)
        std::uint64_t passes;  // composite passes of the frame itself, alternating
    };
    const Step steps[] = {
        {&plain, 5.0, 0, false, 1}, {&plain, 5.1, -1, false, 1}, {&plain, 5.2, -1, false, 0},
        {&plain, 5.2, -1, false, 0}, {&plain, 5.0, 1, false, 1}, {&plain, 2.0, -1, false, 1},
        {&full, 1.0, 0, false, 1},  {&full, 6.0, 0, true, 1},   {&full, 7.5, -1, true, 1},
        {&plain, 5.0, 0, false, 1},
    };
    Compositor& c = *compositor;
    // Every frame in turn; with alternate buffers, a screen read ahead is uploaded before the
    // frame before is read back, a dissolve's screens after.
    const auto run = [&](bool alternate) {
        std::vector<Shot> shots(std::size(steps));
        for (std::size_t k = 0; k < std::size(steps); ++k) {
            const Step& s = steps[k];
            const bool first_blend = s.dissolve && !steps[k - 1].dissolve;
            if (alternate && s.upload >= 0 && !s.dissolve) {
                EXPECT_TRUE(c.upload(screens[s.upload]).has_value());
            }
            if (alternate && k > 0) {
                EXPECT_TRUE(c.read_rgba(shots[k - 1].rgba).has_value());
            }
            c.next_output();
            if (first_blend) {
                EXPECT_TRUE(c.upload(screens[1]).has_value());
                EXPECT_TRUE(c.composite_with_mask_preview(*s.project, sec(1)).has_value());
                EXPECT_TRUE(c.capture_dissolve_peer().has_value());
            }
            if (s.upload >= 0 && (!alternate || s.dissolve)) {
                EXPECT_TRUE(c.upload(screens[s.upload]).has_value());
            }
            const std::uint64_t before = c.composite_passes();
            EXPECT_TRUE(c.composite_with_mask_preview(*s.project, sec(s.at)).has_value());
            if (s.dissolve) {
                EXPECT_TRUE(c.blend_dissolve_peer(0.4f).has_value());
            }
            c.flush();
            if (alternate) {
                EXPECT_EQ(c.composite_passes() - before, s.passes) << "step " << k;
            } else {
                EXPECT_TRUE(c.read_rgba(shots[k].rgba).has_value());
            }
        }
        if (alternate) {
            EXPECT_TRUE(c.read_rgba(shots.back().rgba).has_value());
        }
        return shots;
    };
    const std::vector<Shot> expected = run(false);
    ASSERT_TRUE(c.alternate_buffers().has_value());
    const std::vector<Shot> seen = run(true);
    for (std::size_t k = 0; k < std::size(steps); ++k) EXPECT_EQ(seen[k].rgba, expected[k].rgba) << "step " << k;
    EXPECT_NE(expected[0].rgba, expected[4].rgba);
    EXPECT_NE(expected[6].rgba, expected[7].rgba);
    EXPECT_NE(expected[7].rgba, expected[8].rgba);
}

// A worker that writes screens on a context of its own sharing the compositor's objects, one job
// at a time, as the export's read-ahead does.
class ScreenWorker {
public:
    explicit ScreenWorker(std::unique_ptr<platform::GpuContext> context)
        : thread_([this, context = std::move(context)]() mutable { run(std::move(context)); }) {}
    ~ScreenWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Runs job on the worker and waits for it; false when the worker's context failed.
    bool run_job(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        job_ = std::move(job);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !job_ || failed_; });
        return !failed_;
    }

private:
    void run(std::unique_ptr<platform::GpuContext> context) {
        const bool current = context->make_current().has_value();
        std::unique_lock lock(mutex_);
        failed_ = !current;
        changed_.notify_all();
        while (current) {
            changed_.wait(lock, [&] { return stopping_ || job_; });
            if (stopping_) break;
            lock.unlock();
            job_();
            lock.lock();
            job_ = nullptr;
            changed_.notify_all();
        }
        lock.unlock();
        context.reset();  // released on the thread it is current on
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool stopping_ = false, failed_ = false;
    std::thread thread_;
};

// Screens written on a worker's shared context into shared screens, each handed over with a
// fence both ways, give the frames of the compositor's own uploads byte for byte, mixed with own
// uploads (a dissolve's screens), with alternate outputs read back one frame late, a blurred
// redaction (the pyramid built from a shared screen) and the same record again over a new screen
// (drawn again, not kept).
TEST_F(CompositorTest, SharedScreensWrittenOnAWorkerGiveTheFramesOfOwnUploads) {
    core::Manifest m = fixture_manifest();
    m.graphics.push_back(box({core::GraphicKind::Blur{60}}, {0.1, 0.5}, {0.5, 0.9}, kCover, 4, 5));
    const core::timeline::Project full = fixture_project(m);
    std::vector<std::uint8_t> turned = quadrant_screen();
    std::reverse(turned.begin(), turned.end());  // another picture (alpha in the first byte)
    for (std::size_t i = 3; i < turned.size(); i += 4) turned[i] = 255;
    const std::vector<std::uint8_t> screens[] = {quadrant_screen(), turned};
    struct Step {
        double at;
        int screen;     // the screen shown from this frame on, -1 the one before
        bool dissolve;  // blended with the peer (screen 1 at 1 s), both uploaded by the compositor
    };
    const Step steps[] = {{1.0, 0, false}, {1.0, 1, false}, {2.0, -1, false}, {4.5, 0, false}, {4.5, 1, false},
                          {6.0, 0, true},  {7.5, 1, true},  {8.0, 0, false},  {8.2, 1, false}, {8.2, -1, false}};
    Compositor& c = *compositor;
    const auto draw_frame = [&](const Step& s, bool first_blend) {
        if (first_blend) {
            EXPECT_TRUE(c.upload(screens[1]).has_value());
            EXPECT_TRUE(c.composite_with_mask_preview(full, sec(1)).has_value());
            EXPECT_TRUE(c.capture_dissolve_peer().has_value());
        }
        if (s.dissolve) {
            EXPECT_TRUE(c.upload(screens[s.screen]).has_value());
        }
        EXPECT_TRUE(c.composite_with_mask_preview(full, sec(s.at)).has_value());
        if (s.dissolve) {
            EXPECT_TRUE(c.blend_dissolve_peer(0.4f).has_value());
        }
    };

    std::vector<Shot> expected(std::size(steps));
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        const Step& s = steps[k];
        if (s.screen >= 0 && !s.dissolve) {
            EXPECT_TRUE(c.upload(screens[s.screen]).has_value());
        }
        draw_frame(s, s.dissolve && !steps[k - 1].dissolve);
        EXPECT_TRUE(c.read_rgba(expected[k].rgba).has_value());
    }

    ASSERT_TRUE(c.alternate_buffers().has_value());
    ASSERT_TRUE(c.add_shared_screens(2).has_value());
    ASSERT_EQ(c.shared_screens(), 2u);
    auto context = c.shared_context();
    ASSERT_TRUE(context.has_value()) << context.error().message();
    std::vector<platform::GpuFence> written(2), released(2);
    std::vector<Shot> seen(std::size(steps));
    {
        ScreenWorker worker(std::move(*context));
        // The slot the composites read (written and released indexed by it); none at first.
        constexpr std::size_t kNone = 2;
        std::size_t shown = kNone, next_slot = 0;
        for (std::size_t k = 0; k < std::size(steps); ++k) {
            const Step& s = steps[k];
            if (s.screen >= 0 && !s.dissolve) {
                const std::size_t slot = next_slot;
                next_slot ^= 1;
                if (shown != kNone) {
                    auto fence = c.fence();
                    ASSERT_TRUE(fence.has_value());
                    released[shown] = std::move(*fence);
                }
                bool wrote = false;
                ASSERT_TRUE(worker.run_job([&] {
                    wrote = released[slot].wait().has_value() && c.shared_screen(slot).write(0, screens[s.screen]);
                    auto fence = platform::GpuFence::insert();
                    wrote = wrote && fence.has_value();
                    if (fence) written[slot] = std::move(*fence);
                }));
                ASSERT_TRUE(wrote) << "step " << k;
                c.use_shared_screen(slot, written[slot]);
                shown = slot;
            } else if (s.dissolve) {
                shown = kNone;
            }
            if (k > 0) {
                EXPECT_TRUE(c.read_rgba(seen[k - 1].rgba).has_value());
            }
            c.next_output();
            const std::uint64_t before = c.composite_passes();
            draw_frame(s, s.dissolve && !steps[k - 1].dissolve);
            c.flush();
            // A new screen under the same record is drawn again.
            if (s.screen >= 0 && !s.dissolve) {
                EXPECT_EQ(c.composite_passes() - before, 1u) << "step " << k;
            }
        }
        EXPECT_TRUE(c.read_rgba(seen.back().rgba).has_value());
    }
    for (std::size_t k = 0; k < std::size(steps); ++k) EXPECT_EQ(seen[k].rgba, expected[k].rgba) << "step " << k;
    EXPECT_NE(expected[0].rgba, expected[1].rgba);
    EXPECT_NE(expected[3].rgba, expected[4].rgba);
    EXPECT_NE(expected[8].rgba, expected[7].rgba);
}

// Both compositors compose the frame at `at`; the frames they read back are the same bytes,
// the first one's left in `frame`.
void compose_both(Compositor& in_part, Compositor& whole, const core::timeline::Project& project, Tick at,
                  std::vector<std::uint8_t>& frame, const std::string& what) {
    frame.resize(std::size_t{in_part.canvas_width()} * in_part.canvas_height() * 4);
    std::vector<std::uint8_t> drawn_whole(frame.size());
    ASSERT_TRUE(in_part.composite_with_mask_preview(project, at).has_value()) << what;
    ASSERT_TRUE(whole.composite_with_mask_preview(project, at).has_value()) << what;
    ASSERT_TRUE(in_part.read_rgba(frame).has_value());
    ASSERT_TRUE(whole.read_rgba(drawn_whole).has_value());
    ASSERT_EQ(frame, drawn_whole) << what;
}

// The fixture without ink and with a zoom that starts to move towards 4.6 s.
core::Manifest in_part_manifest() {
    core::Manifest m = fixture_manifest();
    m.ink = {};
    m.zoom.push_back(core::ZoomKeyframe{true, sec(4.6), 1.0, core::ZoomTarget::point({0.5, 0.5})});
    return m;
}

// The pointer moving from 3.5 s to 4.5 s, with a left click at 3.7 s and a right one at 3.9 s.
std::string in_part_telemetry() {
    std::string telemetry;
    for (int i = 0; i <= 60; ++i) {
        const double at = 3.5 + i / 60.0, x = 0.2 + 0.01 * i, y = 0.3 + 0.004 * i;
        telemetry += event_line("move", at, x, y) + "\n";
        if (i == 12 || i == 24) telemetry += event_line("click", at, x, y, i == 12 ? R"("button":"left")" : R"("button":"right")") + "\n";
    }
    return telemetry;
}

// Frames that differ from the one before only in the pointer, the click and the ripples are
// drawn in part over it; each is the frame a compositor draws whole (one whose screen was
// uploaded again before every frame), byte for byte, under a graphic, through a click, a
// caption that comes on (drawn whole once), ripples, a zoom that starts to move (its view
// drawn again), a new screen, with alternate outputs, and at a size with the frame shown at
// fractional places.
TEST(CompositorInPart, FramesDrawnInPartAreTheFramesDrawnWhole) {
    auto device = platform::create_headless_context();
    ASSERT_TRUE(device.has_value());
    std::shared_ptr<platform::GpuContext> shared = std::move(*device);
    const core::Manifest m = in_part_manifest();
    const std::string telemetry = in_part_telemetry();
    struct Case {
        const char* what;
        bool ripples;
        bool alternate;
        std::uint32_t w, h;
    };
    for (const Case& c : {Case{"clicks", false, false, kCw, kCh}, Case{"ripples", true, false, kCw, kCh},
                          Case{"alternate outputs", false, true, kCw, kCh}, Case{"odd size", true, false, 301, 167}}) {
        core::Manifest styled = m;
        styled.style.click_ripples = c.ripples;
        auto project = core::timeline::Project::from_manifest(styled, telemetry);
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        auto in_part = Compositor::on_device_sized(shared, kSw, kSh, c.w, c.h, "test GPU");
        auto whole = Compositor::on_device_sized(shared, kSw, kSh, c.w, c.h, "test GPU");
        ASSERT_TRUE(in_part.has_value() && whole.has_value());
        if (c.alternate) {
            ASSERT_TRUE(in_part->alternate_buffers().has_value());
        }
        std::vector<std::uint8_t> turned = quadrant_screen();
        std::reverse(turned.begin(), turned.end());
        ASSERT_TRUE(in_part->upload(quadrant_screen()).has_value());
        std::vector<std::uint8_t> a, before;
        // Per output, what its last frame showed apart from the pointer and the clicks.
        struct Shown {
            core::timeline::Zoom zoom;
            bool caption = false;
            bool turned = false;
        };
        std::array<std::optional<Shown>, 2> shown;
        std::uint64_t expected_in_part = 0, differing = 0, zoom_moved_in_part = 0;
        for (int k = 0; k <= 72; ++k) {
            const Tick at = sec(3.6 + k / 60.0);
            const std::string what = std::string(c.what) + " at frame " + std::to_string(k);
            // A new screen from frame 30 on.
            const bool turn = k >= 30;
            if (k == 30) {
                ASSERT_TRUE(in_part->upload(turned).has_value());
            }
            ASSERT_TRUE(whole->upload(turn ? turned : quadrant_screen()).has_value());
            in_part->next_output();
            const std::uint64_t passes = in_part->partial_passes();
            ASSERT_NO_FATAL_FAILURE(compose_both(*in_part, *whole, *project, at, a, what));
            // In part when the output's last frame had the same caption and screen (an upload
            // counts for both outputs); a zoom that moves draws the view again.
            const Shown now{project->frame_state_at(at).zoom, project->manifest.caption_at(at).has_value(), turn};
            std::optional<Shown>& last = shown[c.alternate ? static_cast<std::size_t>(k % 2) : 0];
            const bool part = last && last->caption == now.caption && last->turned == now.turned &&
                              !(k == 30 || (c.alternate && k == 31));
            EXPECT_EQ(in_part->partial_passes() - passes, part ? 1u : 0u) << what;
            expected_in_part += part;
            if (part && last->zoom != now.zoom) ++zoom_moved_in_part;
            last = now;
            if (before != a) ++differing;
            before = a;
        }
        EXPECT_EQ(in_part->partial_passes(), expected_in_part) << c.what;
        EXPECT_GT(expected_in_part, 20u) << c.what;
        EXPECT_GE(zoom_moved_in_part, 1u) << c.what;  // the zoom's jump
        EXPECT_GT(differing, 40u) << c.what;  // the pointer moved across the frames
        EXPECT_EQ(whole->partial_passes(), 0u) << c.what;
    }
}

// Shared screens told where they differ from the screen before are drawn in part while the
// view stays: each frame is the frame of a compositor given every screen whole, byte for byte,
// through a click, a graphic, a zoom that jumps or eases in (the view drawn again), a screen
// equal to the one before, and with alternate outputs (whose frames are two screens apart).
TEST(CompositorInPart, ScreensToldWhereTheyChangedGiveTheFramesDrawnWhole) {
    auto device = platform::create_headless_context();
    ASSERT_TRUE(device.has_value());
    std::shared_ptr<platform::GpuContext> shared = std::move(*device);
    core::Manifest eased = in_part_manifest();
    eased.zoom.back().instant = false;
    const auto jumping = core::timeline::Project::from_manifest(in_part_manifest(), in_part_telemetry());
    const auto easing = core::timeline::Project::from_manifest(eased, in_part_telemetry());
    ASSERT_TRUE(jumping.has_value() && easing.has_value());
    // The quadrants with a small block inverted, moving right frame by frame and standing still
    // every fifth frame; every third frame after the zoom's jump also has a texel changed in every
    // other tile of every other row of tiles (more areas than are drawn one by one).
    const auto screen_of = [](int k) {
        std::vector<std::uint8_t> px = quadrant_screen();
        const std::uint32_t left = 10 + 4 * static_cast<std::uint32_t>(k - k / 5);
        for (std::uint32_t y = 40; y < 48; ++y)
            for (std::uint32_t x = left; x < left + 6; ++x)
                for (int c = 0; c < 3; ++c) px[(std::size_t{y} * kSw + x) * 4 + c] ^= 0xff;
        if (k > 60 && k % 3 == 0)
            for (std::uint32_t row = 0; row < 6; row += 2)
                for (std::uint32_t column = 0; column < 10; column += 2) {
                    const std::uint32_t x = column * kScreenChangeTile + 10, y = row * kScreenChangeTile + 10;
                    px[(std::size_t{y} * kSw + x) * 4 + 1] ^= 0x55;
                }
        return px;
    };
    struct Case {
        const char* name;
        bool alternate;
        const core::timeline::Project* project;
    };
    for (const Case& c : {Case{"one output", false, &*jumping}, Case{"alternate outputs", true, &*jumping},
                          Case{"a zoom easing in", false, &*easing}}) {
        const std::string name = c.name;
        const bool alternate = c.alternate;
        const core::timeline::Project* project = c.project;
        auto in_part = Compositor::on_device_sized(shared, kSw, kSh, kCw, kCh, "test GPU");
        auto whole = Compositor::on_device_sized(shared, kSw, kSh, kCw, kCh, "test GPU");
        ASSERT_TRUE(in_part.has_value() && whole.has_value());
        if (alternate) {
            ASSERT_TRUE(in_part->alternate_buffers().has_value());
        }
        ASSERT_TRUE(in_part->add_shared_screens(2).has_value());
        std::vector<std::uint8_t> a, before_screen;
        std::uint64_t screen_parts = 0, drawn_whole = 0, zoom_moved_in_part = 0;
        struct Shown {
            core::timeline::Zoom zoom;
            bool caption = false;
        };
        std::array<std::optional<Shown>, 2> shown;
        for (int k = 0; k <= 72; ++k) {
            const Tick at = sec(3.6 + k / 60.0);
            const std::string what = name + " at frame " + std::to_string(k);
            const std::vector<std::uint8_t> screen = screen_of(k);
            const std::size_t slot = static_cast<std::size_t>(k % 2);
            ASSERT_TRUE(in_part->shared_screen(slot).write(0, screen).has_value());
            auto written = platform::GpuFence::insert();
            ASSERT_TRUE(written.has_value());
            std::vector<TexelRect> changes;
            if (k > 0) changes = changed_texels(before_screen, screen, kSw, kSh);
            if (k == 0)
                in_part->use_shared_screen(slot, *written);
            else
                in_part->use_shared_screen(slot, *written, changes);
            ASSERT_TRUE(whole->upload(screen).has_value());
            in_part->next_output();
            const std::uint64_t passes = in_part->partial_passes();
            ASSERT_NO_FATAL_FAILURE(compose_both(*in_part, *whole, *project, at, a, what));
            // In part when the output's last frame had the same caption.
            const Shown now{project->frame_state_at(at).zoom, project->manifest.caption_at(at).has_value()};
            std::optional<Shown>& last = shown[alternate ? slot : 0];
            const bool part = last && last->caption == now.caption;
            EXPECT_EQ(in_part->partial_passes() - passes, part ? 1u : 0u) << what;
            if (!changes.empty() && part && last->zoom == now.zoom) ++screen_parts;
            if (part && last->zoom != now.zoom) ++zoom_moved_in_part;
            if (!part) ++drawn_whole;
            last = now;
            before_screen = screen;
        }
        if (project == &*jumping) {
            EXPECT_GT(screen_parts, 30u) << name;
            EXPECT_GE(zoom_moved_in_part, 1u) << name;  // the zoom's jump
        } else {
            EXPECT_GT(zoom_moved_in_part, 30u) << name;
        }
        EXPECT_GE(drawn_whole, 1u) << name;  // the first frame
        EXPECT_EQ(whole->partial_passes(), 0u) << name;
    }
}

// A compositor resized draws what one built at the new size draws, frame by frame (graphics,
// captions, ink and a held frame included), with its screen, pictures and programs kept; back at
// its first size it draws its first frames again. A size past the device limits is refused and
// changes nothing.
TEST(CompositorResize, ResizedCanvasDrawsWhatACompositorOfThatSizeDraws) {
    // Both compositors on one device, current throughout.
    auto device = platform::create_headless_context();
    ASSERT_TRUE(device.has_value());
    std::shared_ptr<platform::GpuContext> shared = std::move(*device);
    const auto made = [&](std::uint32_t w, std::uint32_t h) {
        auto c = Compositor::on_device_sized(shared, kSw, kSh, w, h, "test GPU");
        EXPECT_TRUE(c.has_value()) << c.error().message();
        EXPECT_TRUE(c->upload(quadrant_screen()).has_value());
        return std::move(*c);
    };
    Compositor resized = made(kCw, kCh);
    const core::timeline::Project project = fixture_project();
    const double times[] = {1.0, 2.0, 5.0, 7.5};
    const auto frames = [&](Compositor& c, std::uint32_t w, std::uint32_t h) {
        std::vector<std::vector<std::uint8_t>> out;
        for (double at : times) {
            auto done = c.composite_with_mask_preview(project, sec(at));
            EXPECT_TRUE(done.has_value()) << at << ": " << (done ? std::string() : done.error().message());
            out.emplace_back(std::size_t{w} * h * 4);
            EXPECT_TRUE(c.read_rgba(out.back()).has_value()) << at;
        }
        return out;
    };
    const auto first = frames(resized, kCw, kCh);
    struct Size {
        std::uint32_t w, h;
    };
    for (const Size& size : {Size{211, 119}, Size{kCw * 2, kCh * 2}, Size{7, 4}}) {
        const std::string what = std::to_string(size.w) + " x " + std::to_string(size.h);
        Compositor built = made(size.w, size.h);
        const auto want = frames(built, size.w, size.h);
        ASSERT_TRUE(resized.resize_canvas(size.w, size.h).has_value()) << what;
        EXPECT_EQ(resized.canvas_width(), size.w);
        EXPECT_EQ(resized.canvas_height(), size.h);
        EXPECT_EQ(resized.output().width(), size.w);
        std::vector<std::uint8_t> old_length(std::size_t{kCw} * kCh * 4);
        EXPECT_FALSE(resized.read_rgba(old_length).has_value()) << what;
        const auto seen = frames(resized, size.w, size.h);
        for (std::size_t k = 0; k < std::size(times); ++k) EXPECT_EQ(seen[k], want[k]) << what << " at " << times[k];
    }
    auto refused = resized.resize_canvas(8193, 100);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "frame dimensions 8193×100 exceed device limits");
    EXPECT_EQ(resized.canvas_width(), 7u);
    ASSERT_TRUE(resized.resize_canvas(kCw, kCh).has_value());
    const auto again = frames(resized, kCw, kCh);
    for (std::size_t k = 0; k < std::size(times); ++k) EXPECT_EQ(again[k], first[k]) << "at " << times[k];
    EXPECT_NE(first[0], first[2]);
}

TEST(CompositorDeath, BlendBeforeCaptureStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto made = Compositor::scaled(8, 8, 8, 8);
            if (made) (void)made->blend_dissolve_peer(0.5f);
        },
        "dissolve peer captured before blending");
}

// A solid image stored as the project stores images (Base64 JPEG).
core::SharedText image_text(core::Rgb c, std::uint32_t w, std::uint32_t h) {
    RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        image.pixels[i] = c[0], image.pixels[i + 1] = c[1], image.pixels[i + 2] = c[2], image.pixels[i + 3] = 255;
    auto text = layer::import_wallpaper(testing::make_png(image));
    EXPECT_TRUE(text.has_value());
    return text ? *text : core::SharedText{};
}

TEST_F(CompositorTest, StyleImagesAreDecodedOnlyWhenTheirKeyChanges) {
    const core::SharedText wall = image_text({120, 30, 200}, 64, 36);
    const core::SharedText photo = image_text({10, 200, 90}, 32, 32);
    const core::SharedText photo_copy{std::string(*photo)};  // the same content in another text
    core::Style wallpaper_style;
    wallpaper_style.backdrop = core::Backdrop::image;
    wallpaper_style.wallpaper = wall;
    core::Style copy_style = wallpaper_style;
    copy_style.wallpaper = core::SharedText{std::string(*wall)};
    auto camera = [](core::CameraBackground b) {
        core::Style s;
        s.overlay.background = std::move(b);
        return s;
    };
    struct Step {
        core::Style style;
        std::uint64_t decodes;  // total so far
        const char* what;
    };
    const Step steps[] = {
        {wallpaper_style, 1, "first wallpaper"},
        {wallpaper_style, 1, "the same shared text again"},
        {copy_style, 2, "equal content in another text is decoded (identity key)"},
        {camera(core::CameraBackground::image(photo)), 3, "camera background image"},
        {camera(core::CameraBackground::image(photo_copy)), 3, "same content: no decode (content key)"},
        {camera(core::CameraBackground::transparent()), 3, "transparent uploads nothing"},
        {camera(core::CameraBackground::image(photo)), 4, "back to the image: decoded again"},
        {camera(core::CameraBackground::color({1, 2, 3})), 4, "a colour is not decoded"},
    };
    for (const Step& s : steps) {
        auto r = compositor->prepare_style(s.style);
        ASSERT_TRUE(r.has_value()) << s.what << ": " << r.error().message();
        EXPECT_EQ(compositor->image_decodes(), s.decodes) << s.what;
    }

    core::Style missing;
    missing.backdrop = core::Backdrop::image;
    auto r = compositor->prepare_style(missing);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "missing wallpaper");

    // A broken camera background leaves the key as it was: the next good image is decoded.
    auto broken = compositor->prepare_style(camera(core::CameraBackground::image(core::SharedText{"***"})));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().code, CompositorError::Code::layer);
    ASSERT_TRUE(compositor->prepare_style(camera(core::CameraBackground::image(photo))).has_value());
    EXPECT_EQ(compositor->image_decodes(), 6u);
}

TEST_F(CompositorTest, WallpaperAndCameraBackgroundReachTheFrame) {
    core::Manifest m = fixture_manifest();
    m.style.backdrop = core::Backdrop::image;
    m.style.wallpaper = image_text({120, 30, 200}, 64, 36);
    m.style.overlay.background = core::CameraBackground::color({0, 90, 250});
    m.style.overlay.position = {0.0, 0.0};
    m.style.overlay.size = 0.3;
    const core::timeline::Project project = fixture_project(std::move(m));
    std::vector<std::uint8_t> picture(4 * 4 * 4, 255);
    ASSERT_TRUE(compositor->upload_camera(4, 4, picture).has_value());
    ASSERT_TRUE(compositor->upload_camera_mask(2, std::vector<std::uint8_t>(4, 0)).has_value());  // no person
    compositor->camera_visible = true;
    const Shot f = compose(project, sec(1));
    expect_near(f.at(0.96 * kCw, 0.5 * kCh), {120, 30, 200}, 4, "wallpaper backdrop");
    const double centre = 81 / 2.0 + 0.035 * 270;
    expect_near(f.at(centre, centre), {0, 90, 250}, 3, "colour behind the missing person");
}

}  // namespace
}  // namespace orvo::render
