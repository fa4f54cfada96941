// A whole project drawn through the headless GPU compositor: a screen movie of four solid
// quadrants whose colours change at a scene cut, telemetry with a click and typing, zoom keys, a
// caption, a panel graphic, a marker stroke, a solid camera movie over its original background,
// and a cross-dissolve into the second scene. Frames at chosen times are probed against the
// colours the movies decode to, and written out as a contact sheet.

#include "orvo_encode/composition.hpp"

#include "camera_fixture.hpp"
#include "fixture_edits.hpp"
#include "png_snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace orvo::encode::composition {
namespace {

using namespace orvo::encode::testing;
using core::testing::event_line;

constexpr std::uint32_t SW = 320, SH = 180, CW = 480, CH = 270;
constexpr core::Rgb kBackdrop{40, 60, 90}, kPanel{10, 220, 230}, kMarker{255, 128, 0};
constexpr double kCut = 4.0;  // the second scene starts here

// The screen quadrants: top left, top right, bottom left, bottom right, before and after the cut.
const char* const kFirst[] = {"0xC81E1E", "0x1EB43C", "0x2846C8", "0xDCC828"};
const char* const kSecond[] = {"0x7828B4", "0xE07814", "0x14A0A0", "0x808080"};

std::string quadrants(int first_input, const char* out) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.append("[").append(std::to_string(first_input + i)).append("]");
    s.append("xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0").append(out);
    return s;
}

std::filesystem::path screen_movie(const TempDir& dir) {
    Args inputs;
    for (const char* c : kFirst) inputs = inputs + Args{"-f", "lavfi", "-i", std::string("color=c=") + c + ":s=160x90:r=10:d=4"};
    for (const char* c : kSecond) inputs = inputs + Args{"-f", "lavfi", "-i", std::string("color=c=") + c + ":s=160x90:r=10:d=4"};
    const auto path = dir / "screen.mp4";
    encode::testing::ffmpeg(inputs + Args{"-filter_complex",
                                          quadrants(0, "[a];") + quadrants(4, "[b];") + "[a][b]concat=n=2:v=1:a=0",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "5",
                                          path.string()});
    return path;
}

double srgb_byte(double l) {
    const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return std::clamp(c * 255.0, 0.0, 255.0);
}
// a and b mixed on linear light, b weighted t.
core::Rgb mix(const core::Rgb& a, const core::Rgb& b, double t) {
    core::Rgb out{};
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(std::lround(srgb_byte(render::testing::linear_of(a[c]) * (1 - t) + render::testing::linear_of(b[c]) * t)));
    return out;
}

struct Picture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    core::Rgb at(double x, double y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

using render::testing::expect_near;

core::Manifest fixture_manifest() {
    core::Manifest m = core::testing::plain_manifest(8);
    m.style.backdrop = core::Backdrop::solid;
    m.style.background_rgb = kBackdrop;
    m.style.screen_percent = 80;
    m.style.show_clicks = true;
    core::Scene a, b;
    a.bounds = a.range = core::Trim{Tick{0}, sec(kCut)};
    b.bounds = b.range = core::Trim{sec(kCut), sec(8)};
    b.transition = core::Transition::cross_dissolve;
    b.transition_ms = 400;
    m.scenes = {a, b};
    core::ZoomKeyframe whole{false, sec(0), 1.0, core::ZoomTarget::point({0.5, 0.5})};
    core::ZoomKeyframe corner{true, sec(5), 2.0, core::ZoomTarget::point({0.3, 0.3})};
    m.zoom = {whole, corner};
    core::Graphic panel;
    panel.kind = core::GraphicKind{core::GraphicKind::Rectangle{}};
    panel.range = {sec(0), sec(8)};
    panel.a = {0.02, 0.02};
    panel.b = {0.12, 0.12};
    panel.color = kPanel;
    panel.stroke = 0.005f;
    panel.filled = true;
    m.graphics = {panel};
    render::testing::bottom_caption(m, {sec(4.6), sec(5.4)}, "Hello");
    render::testing::marker_stroke(m, kMarker,
                                   {{sec(7.0), 0.3f, 0.4f, false}, {sec(7.1), 0.35f, 0.4f, false},
                                    {sec(7.2), 0.4f, 0.4f, false}},
                                   sec(7.3), sec(7.9));
    m.camera = core::testing::camera_track("camera.mp4", 8);
    m.style.overlay.background = core::CameraBackground::original();
    m.style.overlay.visible = true;
    m.style.overlay.position = {1.0, 0.0};
    m.style.overlay.size = 0.3;
    return m;
}

std::string fixture_telemetry() {
    return event_line("move", 0, 0.6, 0.3) + "\n" + event_line("move", 0.5, 0.6, 0.3) + "\n" +
           event_line("click", 2.5, 0.6, 0.3, R"("button":"left")") + "\n" + event_line("typing", 3.0, 0.6, 0.3) +
           "\n";
}

// The canvas pixel showing source point uv under the zoom: the screen fills 80% of a canvas of
// its own aspect.
std::array<double, 2> output_of(core::Point uv, const core::timeline::Zoom& z) {
    return {CW / 2.0 + (uv.x - z.x) * z.scale * CW * 0.8, CH / 2.0 + (uv.y - z.y) * z.scale * CH * 0.8};
}

// The camera overlay's centre: a 81-pixel edge inset by 3.5% of the canvas height from the top right.
constexpr double kCamX = CW - (81 / 2.0 + 0.035 * CH), kCamY = 81 / 2.0 + 0.035 * CH;

TEST(FixtureProjectGpu, FramesMatchTheMoviesAndTheEditAtChosenTimes) {
    MovieShelf shelf;
    shelf.movies["screen.mp4"] = screen_movie(shelf.dir);
    shelf.movies["camera.mp4"] = shelf.dir / "camera.mp4";
    ASSERT_TRUE(encode::testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0xFAB414:s=64x48:r=10:d=8", "-c:v", "libx264",
                                         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "5",
                                         shelf.movies["camera.mp4"].string()}));

    // What the movies decode to: one frame of each scene and of the camera.
    const auto screen_frames = shelf.frames("screen.mp4");
    ASSERT_EQ(screen_frames.size(), 80u);
    const auto camera_frames = shelf.frames("camera.mp4");
    ASSERT_FALSE(camera_frames.empty());
    const Picture first{screen_frames[10], SW}, second{screen_frames[60], SW};
    const core::Rgb camera_colour = Picture{camera_frames[0], 64}.at(32, 24);
    expect_near(camera_colour, {250, 180, 20}, 12, "camera movie");
    // The decoded quadrants are the colours asked for, near enough to tell them apart.
    expect_near(first.at(80, 45), {200, 30, 30}, 12, "first scene, top left");
    expect_near(second.at(240, 135), {128, 128, 128}, 12, "second scene, bottom right");
    const auto source_colour = [&](double t, core::Point uv) {
        return (t < kCut ? first : second).at(uv.x * SW, uv.y * SH);
    };

    auto parsed = core::timeline::Project::from_manifest(fixture_manifest(), fixture_telemetry());
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    const core::timeline::Project& project = *parsed;

    auto compositor = render::Compositor::scaled(SW, SH, CW, CH);
    ASSERT_TRUE(compositor.has_value()) << compositor.error().message();
    auto screen = encode::testing::open_movie(shelf.movies.at("screen.mp4"));
    ASSERT_TRUE(screen.has_value()) << screen.error().message();
    auto cameras = webcam::CameraMovies::make(project.manifest, shelf.opener(),
                                              [](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>)
                                                  -> std::expected<std::vector<std::uint8_t>, segmentation::Error> {
                                                  ADD_FAILURE() << "an original background needs no person mask";
                                                  return std::vector<std::uint8_t>{};
                                              });
    ASSERT_TRUE(cameras.has_value()) << cameras.error().message();
    Composition composition;

    const auto draw = [&](double t) {
        Picture f{std::vector<std::uint8_t>(std::size_t{CW} * CH * 4), CW};
        const auto drawn = composition.draw(*compositor, *screen, *cameras, project, sec(t));
        EXPECT_TRUE(drawn.has_value()) << t << ": " << (drawn ? "" : drawn.error().message());
        const auto read = compositor->read_rgba(f.rgba);
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
        return f;
    };

    // Probes a grid of source points that land well inside the screen, away from the camera,
    // the pointer, the ink and the caption; `want` gives the colour expected for each point.
    const auto probe_screen = [&](const Picture& f, double t, const std::function<core::Rgb(core::Point)>& want,
                                  const std::string& what) {
        const auto state = project.frame_state_at(sec(t));
        int probed = 0;
        for (double v : {0.1, 0.25, 0.7, 0.9})
            for (double u : {0.1, 0.25, 0.7, 0.9}) {
                const core::Point uv{u, v};
                const auto [x, y] = output_of(uv, state.zoom);
                if (x < 56 || x > CW - 56 || y < 35 || y > CH - 35) continue;
                if (std::hypot(x - kCamX, y - kCamY) < 50) continue;
                if (state.cursor) {
                    const auto [px, py] = output_of(*state.cursor, state.zoom);
                    if (std::hypot(x - px, y - py) < 60) continue;
                }
                if (compositor->caption_bounds && y > compositor->caption_bounds->top * CH - 6) continue;
                if (std::abs(v - 0.4) < 0.1) continue;  // the ink stroke's row
                expect_near(f.at(x, y), want(uv), 3,
                            what + " at uv (" + std::to_string(u) + ", " + std::to_string(v) + ")");
                ++probed;
            }
        EXPECT_GE(probed, 4) << what << ": too few screen probes";
    };
    const auto unchanged = [&](double t) { return [&, t](core::Point uv) { return source_colour(t, uv); }; };

    // t = 1 s, inside the first scene, unzoomed: quadrants, backdrop, panel graphic, camera.
    const Picture f1 = draw(1.0);
    ASSERT_EQ(project.frame_state_at(sec(1.0)).zoom.scale, 1.0);
    probe_screen(f1, 1.0, unchanged(1.0), "first scene");
    expect_near(f1.at(0.96 * CW, 0.5 * CH), kBackdrop, 2, "backdrop");
    expect_near(f1.at(0.07 * CW, 0.07 * CH), kPanel, 2, "panel graphic");
    expect_near(f1.at(kCamX, kCamY), camera_colour, 3, "camera overlay");
    EXPECT_FALSE(compositor->caption_bounds.has_value());

    // t = 2.6 s: the click's ring around the pointer; the rest as before.
    ASSERT_TRUE(project.frame_state_at(sec(2.6)).click.has_value());
    const Picture f2 = draw(2.6);
    probe_screen(f2, 2.6, unchanged(2.6), "during the click");
    expect_near(f2.at(kCamX, kCamY), camera_colour, 3, "camera overlay during the click");

    // Across the cut: each frame mixes its own scene with the other one's at the blend's weight.
    std::vector<Picture> dissolve;
    for (double t : {3.9, 4.1}) {
        const core::SceneBlend blend = project.manifest.scene_blend(sec(t));
        const auto* mixed = std::get_if<core::SceneBlend::Dissolve>(&blend.value);
        ASSERT_NE(mixed, nullptr) << t;
        EXPECT_GT(mixed->amount, 0.1f) << t;
        EXPECT_LT(mixed->amount, 0.9f) << t;
        ASSERT_EQ(project.frame_state_at(sec(t)).zoom.scale, 1.0);
        ASSERT_EQ(project.frame_state_at(mixed->peer).zoom.scale, 1.0);
        const double peer = mixed->peer.to_seconds();
        EXPECT_EQ(peer < kCut, t >= kCut) << "the peer lies in the other scene";
        dissolve.push_back(draw(t));
        const std::string what = "dissolve at " + std::to_string(t);
        probe_screen(dissolve.back(), t, [&, t, peer, mixed](core::Point uv) {
            return mix(source_colour(t, uv), source_colour(peer, uv), mixed->amount);
        }, what);
        // Both scenes show the same backdrop, panel and camera, so the dissolve leaves them be.
        expect_near(dissolve.back().at(0.96 * CW, 0.5 * CH), kBackdrop, 2, what + ": backdrop");
        expect_near(dissolve.back().at(0.07 * CW, 0.07 * CH), kPanel, 2, what + ": panel graphic");
        expect_near(dissolve.back().at(kCamX, kCamY), camera_colour, 3, what + ": camera overlay");
    }

    // t = 5 s, inside the second scene and already zoomed: its own colours and the caption at
    // the bottom.
    const Picture f5 = draw(5.0);
    ASSERT_TRUE(compositor->caption_bounds.has_value());
    const auto bounds = *compositor->caption_bounds;
    EXPECT_GT(bounds.top, 0.6);
    EXPECT_LE(bounds.bottom, 1.0);
    int bright = 0;
    for (std::uint32_t y = static_cast<std::uint32_t>(bounds.top * CH); y < bounds.bottom * CH; ++y)
        for (std::uint32_t x = static_cast<std::uint32_t>(bounds.left * CW); x < bounds.right * CW; ++x) {
            const core::Rgb p = f5.at(x, y);
            bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(bright, 20) << "white caption text inside the box";
    probe_screen(f5, 5.0, unchanged(5.0), "second scene");
    expect_near(f5.at(kCamX, kCamY), camera_colour, 3, "camera overlay in the second scene");

    // t = 7.25 s, zoomed into the top left: the quadrant colours spread out, and the marker
    // stroke lies over them at the marker's alpha.
    const auto z7 = project.frame_state_at(sec(7.25)).zoom;
    ASSERT_GT(z7.scale, 1.5);
    const Picture f7 = draw(7.25);
    EXPECT_FALSE(compositor->caption_bounds.has_value());
    probe_screen(f7, 7.25, unchanged(7.25), "zoomed");
    const auto [cx, cy] = output_of({0.3, 0.3}, z7);
    expect_near(f7.at(cx, cy), source_colour(7.25, {0.3, 0.3}), 3, "zoom target");
    const auto [rx, ry] = output_of({0.45, 0.2}, z7);
    expect_near(f7.at(rx, ry), source_colour(7.25, {0.45, 0.2}), 3, "top left quadrant near its edge, zoomed");
    const auto [mx, my] = output_of({0.35, 0.4}, z7);
    expect_near(f7.at(mx, my), mix(source_colour(7.25, {0.35, 0.4}), kMarker, 100 / 255.0), 4, "marker stroke");
    expect_near(f7.at(kCamX, kCamY), camera_colour, 3, "camera overlay while zoomed");

    // The six frames as a contact sheet, three by two.
    const Picture* frames[] = {&f1, &f2, &dissolve[0], &dissolve[1], &f5, &f7};
    std::vector<std::uint8_t> sheet(std::size_t{CW} * 3 * CH * 2 * 4);
    for (int i = 0; i < 6; ++i)
        for (std::uint32_t y = 0; y < CH; ++y) {
            const std::size_t row = (std::size_t{y} + (i / 3) * CH) * CW * 3 + (i % 3) * CW;
            std::copy_n(&frames[i]->rgba[std::size_t{y} * CW * 4], CW * 4, &sheet[row * 4]);
        }
    EXPECT_FALSE(render::test::write_png_snapshot("fixture_project_contact_sheet", CW * 3, CH * 2, sheet).empty());
}

}  // namespace
}  // namespace orvo::encode::composition
