// The composite's drawn features (cursors, clicks, ripples, ink, wallpaper, camera overlay)
// against the reference evaluation, every pixel, with a snapshot of each.

#include "composite_reference.hpp"
#include "gpu_scene.hpp"
#include "png_snapshot.hpp"
#include "probe_compare.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace orvo::render {
namespace {

using platform::TextureFormat;

constexpr int kSw = 64, kSh = 48, kCw = 192, kCh = 120;

std::vector<std::uint8_t> gradient_image(int w, int h, int seed) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>((x * 255 / (w - 1) + seed * 60) % 256);
            p[1] = static_cast<std::uint8_t>((255 - y * 255 / (h - 1) + seed * 30) % 256);
            p[2] = static_cast<std::uint8_t>(((x + y) % 7) * 30 + seed * 20);
            p[3] = 255;
        }
    return px;
}

// A person mask: a disc of certainty with a soft edge.
std::vector<std::uint8_t> disc_mask(int side) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double d = std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0) / (side / 2.0);
            px[static_cast<std::size_t>(y) * side + x] = static_cast<std::uint8_t>(std::lround(std::clamp(1.6 - 1.6 * d, 0.0, 1.0) * 255));
        }
    return px;
}

// The annotation canvas: a premultiplied stroke across the source, half transparent at its ends.
std::vector<std::uint8_t> ink_canvas(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double d = std::abs((x - 4) * 0.6 - (y - 6));
            if (d > 3) continue;
            double a = x < w / 2 ? 1.0 : 0.5;
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(240 * a));
            p[1] = static_cast<std::uint8_t>(std::lround(40 * a));
            p[2] = static_cast<std::uint8_t>(std::lround(90 * a));
            p[3] = static_cast<std::uint8_t>(std::lround(255 * a));
        }
    return px;
}

class CompositeFeatures : public ::testing::Test {
protected:
    void SetUp() override {
        scene.build(kSw, kSh, kCw, kCh);
        if (HasFatalFailure()) return;
        auto screen = test::pattern_screen(kSw, kSh);
        scene.upload_screen(screen);
        pyramid.push_back(test::decode_rgba(kSw, kSh, screen));

        auto wall = gradient_image(40, 30, 1);
        auto cam = gradient_image(32, 24, 2);
        auto mask = disc_mask(16);
        auto photo = gradient_image(20, 28, 3);
        auto ink = ink_canvas(kSw, kSh);
        scene.set_layer(0, TextureFormat::Rgba8Srgb, 40, 30, wall);
        scene.set_layer(1, TextureFormat::Rgba8Srgb, 32, 24, cam);
        scene.set_layer(2, TextureFormat::R8, 16, 16, mask);
        scene.set_layer(3, TextureFormat::Rgba8Srgb, 20, 28, photo);
        scene.set_layer(4, TextureFormat::Rgba8, kSw, kSh, ink);
        wallpaper = test::decode_rgba(40, 30, wall);
        webcam = test::decode_rgba(32, 24, cam);
        person = test::decode_rgba(16, 16, mask, test::Encoding::Red);
        background = test::decode_rgba(20, 28, photo);
        annotation = test::decode_rgba(kSw, kSh, ink, test::Encoding::Plain);
    }

    std::vector<std::uint8_t> render(const Frame& f) {
        scene.composite(f);
        return scene.read_output();
    }

    test::Layers layers() const { return {&wallpaper, &webcam, &person, &background, &annotation}; }

    test::GpuScene scene;
    std::vector<test::Level> pyramid;
    test::Level wallpaper, webcam, person, background, annotation;
};

Frame base_frame() {
    Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 85);
    f.camera[2] = 1.25f;
    f.pointer = {0.45f, 0.4f, 0, 0};
    return f;
}

struct Feature {
    const char* name;
    std::function<void(Frame&)> set;
};

const std::vector<Feature>& feature_cases() {
    static const std::vector<Feature> features = {
        {"arrow-cursor", [](Frame& f) { f.camera[3] = 1; }},
        {"arrow-cursor-large", [](Frame& f) { f.camera[3] = 1; f.effects[1] = 1.6f; }},
        {"arrow-cursor-at-edge", [](Frame& f) { f.camera[3] = 1; f.pointer[0] = 0.85f; f.pointer[1] = 0.7f; }},
        {"touch-cursor", [](Frame& f) { f.camera[3] = 1; f.effects[2] = 1; }},
        {"crosshair", [](Frame& f) { f.camera[3] = 2; }},
        {"click-ring", [](Frame& f) { f.click = {0.5f, 0.5f, 0.3f, 0}; }},
        {"click-left-badge", [](Frame& f) { f.click = {0.5f, 0.5f, 0.2f, 1}; f.layout_params[3] = 1; }},
        {"click-right-badge", [](Frame& f) { f.click = {0.5f, 0.5f, 0.6f, 2}; f.layout_params[3] = 1; }},
        {"ripples",
         [](Frame& f) {
             f.layout_params[2] = 1;
             f.click = {0.6f, 0.4f, 0.1f, 1};
             f.layout_params[3] = 1;
             f.ripples[0] = {0.3f, 0.5f, 0.25f, 1};
             f.ripples[1] = {0.6f, 0.4f, 0.6f, 1};
         }},
        // The canvas is shown at its own size without zoom, so every pixel samples one texel's
        // centre: filtering an 8-bit texture in the driver's fixed point makes colour / alpha
        // unstable where a filtered alpha is a few 1/255ths, which this case would otherwise hit.
        {"ink",
         [](Frame& f) {
             f.layout_params = {1, static_cast<float>(kSw) / kCw, 0, 0};
             f.effects[3] = static_cast<float>(kSh) / kCh;
             f.camera[2] = 1;
         }},
        {"wallpaper", [](Frame& f) { f.background[3] = 2; }},
        {"camera-circle", [](Frame& f) { f.overlay = {150, 80, 56, 1}; }},
        {"camera-square-cut-out", [](Frame& f) { f.overlay = {150, 80, 56, 2}; f.blur_info[3] = 1; }},
        {"camera-square-background", [](Frame& f) { f.overlay = {150, 80, 56, 2}; f.blur_info[3] = 2; }},
        {"everything",
         [](Frame& f) {
             f.camera[3] = 1;
             f.background[3] = 2;
             f.layout_params = {0, f.layout_params[1], 1, 1};
             f.click = {0.45f, 0.4f, 0.15f, 2};
             f.ripples[0] = {0.45f, 0.4f, 0.15f, 1};
             f.overlay = {160, 90, 44, 1};
             f.blur_info[3] = 2;
             f.effects[0] = 2;
             f.masks[0] = {{0.6f, 0.1f, 0.95f, 0.4f}, {0.9f, 0.8f, 0.1f, kMaskCover}};
             f.masks[1] = {{0.2f, 0.2f, 0.7f, 0.8f}, {0, 0, 0, 0.5f}};
             f.pointer[2] = 0.1f;
         }},
    };
    return features;
}

TEST_F(CompositeFeatures, EveryFeatureMatchesTheReference) {
    for (const Feature& feature : feature_cases()) {
        Frame f = base_frame();
        feature.set(f);
        auto out = render(f);
        EXPECT_FALSE(test::write_png_snapshot(std::string("feature-") + feature.name, kCw, kCh, out).empty());
        auto worst = test::compare_with_reference(out, kCw, kCh, f, pyramid, layers());
        EXPECT_LE(worst.difference, 3) << feature.name << ": " << test::describe(worst);
        // The feature changes the picture (the probe above is not comparing two plain frames).
        EXPECT_NE(out, render(base_frame())) << feature.name;
    }
}

// The compositor draws a frame through the program without the parts it does not use, the
// pixels well inside the screen frame without its edge, and the pointer, click and ripples in
// a second pass over the pixels around them only: the bytes are those of the whole program,
// also where that second pass is cut by the canvas edge, spans two distant effects, or has
// nothing to draw, and for frames whose edge is square, wide, past the canvas or hidden.
TEST_F(CompositeFeatures, ProgramPartsDrawTheSameBytesAsTheWholeProgram) {
    std::vector<Feature> cases = feature_cases();
    cases.push_back({"cursor-at-the-corner", [](Frame& f) { f.camera[3] = 1; f.pointer[0] = 0.99f; f.pointer[1] = 0.99f; }});
    cases.push_back({"cursor-far-outside", [](Frame& f) { f.camera[3] = 1; f.pointer[0] = 3; f.pointer[1] = -2; }});
    cases.push_back({"cursor-and-a-distant-click",
                     [](Frame& f) {
                         f.camera[3] = 1;
                         f.pointer[0] = 0.1f;
                         f.pointer[1] = 0.15f;
                         f.click = {0.9f, 0.85f, 0.2f, 1};
                         f.layout_params[3] = 1;
                     }});
    cases.push_back({"crosshair-large", [](Frame& f) { f.camera[3] = 2; f.effects[1] = 2.5f; }});
    cases.push_back({"touch-large", [](Frame& f) { f.camera[3] = 1; f.effects[2] = 1; f.effects[1] = 2.0f; }});
    cases.push_back({"no-parts", [](Frame&) {}});
    cases.push_back({"square-corners", [](Frame& f) { f.canvas[2] = 0; }});
    cases.push_back({"round-as-a-pill", [](Frame& f) { f.canvas[2] = 500; }});
    cases.push_back({"frame-past-the-canvas", [](Frame& f) { f.layout_params[1] = 1.3f; f.effects[3] = 1.2f; }});
    cases.push_back({"frame-a-few-pixels-wide", [](Frame& f) { f.layout_params[1] = 9.0f / kCw; f.effects[3] = 7.0f / kCh; }});
    cases.push_back({"screen-hidden", [](Frame& f) { f.pointer[3] = 1; f.camera[3] = 1; }});
    cases.push_back({"fading-to-white", [](Frame& f) { f.pointer[2] = 0.4f; f.background[3] = 0; }});
    // Most of the canvas clear of the frame and its shadow: there the backdrop alone is drawn.
    cases.push_back({"small-frame-on-a-flat-backdrop",
                     [](Frame& f) {
                         f.layout_params[1] = 0.4f;
                         f.effects[3] = 0.45f;
                         f.background = {0.31f, 0.07f, 0.52f, 0};
                     }});
    cases.push_back({"small-frame-with-a-camera-beside-it-fading",
                     [](Frame& f) {
                         f.layout_params[1] = 0.4f;
                         f.effects[3] = 0.45f;
                         f.overlay = {24, 22, 36, 2};
                         f.pointer[2] = -0.35f;
                     }});
    cases.push_back({"small-frame-moved-by-the-zoom", [](Frame& f) { f.layout_params[1] = 0.3f; f.effects[3] = 0.3f; f.camera = {0.2f, 0.8f, 2.5f, 1}; }});
    // The split is taken for the frame the cases start from.
    EXPECT_TRUE(frame_interior_bounds(base_frame()).bounded);
    for (const Feature& feature : cases) {
        Frame f = base_frame();
        feature.set(f);
        const auto whole = render(f);
        scene.composite_parts(f);
        const auto parts = scene.read_output();
        ASSERT_EQ(parts.size(), whole.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) differing += whole[i] != parts[i];
        EXPECT_EQ(differing, 0u) << feature.name;
    }
}

// A frame drawn from one screen, with the pixels that the changed texels of a second screen
// reach drawn again from it, is the frame of the second screen byte for byte: at a zoom off
// the centre, with the frame past the canvas, a cropped screen, a cursor, and for texels at the
// screen's corners (which the filter repeats beyond the edge) and out of the view.
TEST_F(CompositeFeatures, PixelsTheChangedTexelsReachDrawnAgainGiveTheFrameOfTheNewScreen) {
    const std::vector<Feature> frames = {
        {"plain", [](Frame&) {}},
        {"cursor", [](Frame& f) { f.camera[3] = 1; }},
        {"zoomed-off-centre", [](Frame& f) { f.camera = {0.3f, 0.65f, 2.5f, 0}; }},
        {"frame-past-the-canvas", [](Frame& f) { f.layout_params[1] = 1.3f; f.effects[3] = 1.2f; }},
        {"cropped", [](Frame& f) { f.crop_span = {0.55f, 0.6f, 0.3f, 0.15f}; f.camera[0] = 0.575f; f.camera[1] = 0.45f; }},
    };
    struct Patch {
        const char* what;
        int x, y, w, h;
    };
    const Patch patches[] = {
        {"one texel", 40, 20, 1, 1},     {"a block", 20, 8, 9, 13},         {"the first texel", 0, 0, 1, 1},
        {"the last texel", kSw - 1, kSh - 1, 1, 1}, {"the right edge", kSw - 3, 10, 3, 30},
    };
    const auto screen_a = test::pattern_screen(kSw, kSh);
    std::size_t smaller = 0;
    for (const Feature& frame : frames) {
        Frame f = base_frame();
        frame.set(f);
        for (const Patch& p : patches) {
            const std::string what = std::string(frame.name) + ", " + p.what;
            std::vector<std::uint8_t> screen_b = screen_a;
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        std::uint8_t& b = screen_b[(static_cast<std::size_t>(y) * kSw + x) * 4 + c];
                        b = static_cast<std::uint8_t>(255 - b);
                    }
            // The patch itself (the tiles that changed_texels gives hold it), so that a bound
            // a texel too tight shows.
            const std::vector<TexelRect> changes{{static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y),
                                                  static_cast<std::uint32_t>(p.w), static_cast<std::uint32_t>(p.h)}};
            const auto areas = screen_change_areas(f, changes, kSw, kSh);
            ASSERT_TRUE(areas.has_value()) << what;
            scene.upload_screen(screen_b);
            scene.composite_parts(f);
            const auto whole = scene.read_output();
            scene.upload_screen(screen_a);
            scene.composite_parts(f);
            const auto old = scene.read_output();
            scene.upload_screen(screen_b);
            std::uint64_t redrawn = 0;
            for (const CanvasArea& a : *areas) {
                scene.composite_parts(f, a);
                redrawn += std::uint64_t{a.width} * a.height;
            }
            const auto parts = scene.read_output();
            ASSERT_EQ(parts.size(), whole.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < whole.size(); ++i) differing += whole[i] != parts[i];
            EXPECT_EQ(differing, 0u) << what;
            if (redrawn < std::uint64_t{kCw} * kCh / 2) ++smaller;
            // The new screen shows where the patch lies inside the view.
            if (p.x > 0 && p.x + p.w < kSw && frame.name != std::string("zoomed-off-centre")) {
                EXPECT_NE(whole, old) << what;
            }
        }
    }
    EXPECT_GE(smaller, 10u);
}

// A frame whose view moved (its centre, its zoom scale, and the pointer with it) over the frame
// before, drawn again only in the area `changed_between` gives, is the frame drawn whole, for
// small frames on a flat backdrop, a frame past the canvas and a camera overlay beside the
// frame; a change of anything else gives no area.
TEST_F(CompositeFeatures, AMovedViewDrawnAgainInItsAreaIsTheFrameDrawnWhole) {
    struct Pair {
        const char* name;
        std::function<void(Frame&)> both, after;
    };
    const auto small = [](Frame& f) {
        f.layout_params[1] = 0.5f;
        f.effects[3] = 0.55f;
        f.background = {0.31f, 0.07f, 0.52f, 0};
    };
    const std::vector<Pair> pairs = {
        {"zoom scale", small, [](Frame& f) { f.camera[2] = 1.9f; }},
        {"centre", small, [](Frame& f) { f.camera[0] = 0.35f; f.camera[1] = 0.62f; }},
        {"centre and pointer", [&](Frame& f) { small(f); f.camera[3] = 1; },
         [](Frame& f) { f.camera[0] = 0.4f; f.pointer[0] = 0.9f; }},
        {"camera overlay beside", [&](Frame& f) { small(f); f.overlay = {170, 95, 30, 1}; },
         [](Frame& f) { f.camera[2] = 2.2f; }},
        {"frame past the canvas", [](Frame& f) { f.layout_params[1] = 1.3f; f.effects[3] = 1.2f; },
         [](Frame& f) { f.camera[2] = 1.6f; }},
    };
    for (const Pair& p : pairs) {
        Frame before = base_frame();
        p.both(before);
        Frame after = before;
        p.after(after);
        const CanvasArea area = changed_between(before, after);
        ASSERT_TRUE(area.bounded) << p.name;
        const auto whole = render(after);
        scene.composite_parts(before);
        scene.composite_parts(after, area);
        const auto parts = scene.read_output();
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) differing += whole[i] != parts[i];
        EXPECT_EQ(differing, 0u) << p.name;
        EXPECT_NE(whole, render(before)) << p.name;
    }
    // The small frame's area leaves the backdrop around it out.
    Frame before = base_frame();
    small(before);
    Frame after = before;
    after.camera[2] = 1.9f;
    const CanvasArea area = changed_between(before, after);
    EXPECT_LT(std::uint64_t{area.width} * area.height, std::uint64_t{kCw} * kCh * 2 / 5);
    // Not the view alone: the frame's size, a fade or the backdrop.
    for (const auto& change : std::vector<std::function<void(Frame&)>>{
             [](Frame& f) { f.layout_params[1] = 0.6f; }, [](Frame& f) { f.pointer[2] = 0.2f; },
             [](Frame& f) { f.background[0] = 0.5f; }}) {
        Frame other = after;
        change(other);
        EXPECT_FALSE(changed_between(before, other).bounded);
    }
}

// The changed texels cannot be placed on the canvas while a mask reads the screen through its
// blur, the screen is hidden, or the view has no size.
TEST_F(CompositeFeatures, ScreenChangeAreasAreNotGivenWhereTheScreenIsReadOtherwise) {
    const std::vector<TexelRect> changes{{8, 8, 4, 4}};
    const std::vector<Feature> cases = {
        {"a mask", [](Frame& f) { f.effects[0] = 1; f.masks[0] = {{0.1f, 0.1f, 0.5f, 0.5f}, {2, 0, 0, kMaskBlur}}; }},
        {"screen hidden", [](Frame& f) { f.pointer[3] = 1; }},
        {"no zoom scale", [](Frame& f) { f.camera[2] = 0; }},
        {"no crop width", [](Frame& f) { f.crop_span[0] = 0; }},
    };
    for (const Feature& c : cases) {
        Frame f = base_frame();
        c.set(f);
        EXPECT_FALSE(screen_change_areas(f, changes, kSw, kSh).has_value()) << c.name;
    }
    EXPECT_TRUE(screen_change_areas(base_frame(), changes, kSw, kSh).has_value());
}

// Things that must draw nothing: a badge for a click of another button or none, ripples after
// the end of the list, a cursor far outside the view, an overlay that is hidden.
TEST_F(CompositeFeatures, FeaturesThatDrawNothing) {
    struct Pair {
        const char* name;
        std::function<void(Frame&)> with, without;
    };
    const Pair pairs[] = {
        {"badge for button 3", [](Frame& f) { f.click = {0.5f, 0.5f, 0.2f, 3}; f.layout_params[3] = 1; },
         [](Frame& f) { f.click = {0.5f, 0.5f, 0.2f, 3}; }},
        {"badge for no button", [](Frame& f) { f.click = {0.5f, 0.5f, 0.2f, 0}; f.layout_params[3] = 1; },
         [](Frame& f) { f.click = {0.5f, 0.5f, 0.2f, 0}; }},
        {"ripple after the end",
         [](Frame& f) {
             f.layout_params[2] = 1;
             f.ripples[0] = {0.3f, 0.5f, 0.25f, 1};
             f.ripples[2] = {0.6f, 0.5f, 0.25f, 1};
         },
         [](Frame& f) {
             f.layout_params[2] = 1;
             f.ripples[0] = {0.3f, 0.5f, 0.25f, 1};
         }},
        {"cursor far outside", [](Frame& f) { f.camera[3] = 1; f.pointer[0] = 3; f.pointer[1] = -2; }, [](Frame&) {}},
        {"overlay hidden", [](Frame& f) { f.overlay = {150, 80, 56, 0}; }, [](Frame&) {}},
        {"ring hidden under ripples", [](Frame& f) { f.click = {0.5f, 0.5f, 0.3f, 0}; f.layout_params[2] = 1; },
         [](Frame& f) { f.layout_params[2] = 1; }},
    };
    for (const Pair& p : pairs) {
        Frame a = base_frame(), b = base_frame();
        p.with(a);
        p.without(b);
        EXPECT_EQ(render(a), render(b)) << p.name;
    }
}

TEST_F(CompositeFeatures, ArrowIsFilledWhiteWithADarkOutline) {
    Frame f = base_frame();
    f.camera[3] = 1;
    auto out = render(f);
    const double view_w = kCw * f.layout_params[1], view_h = kCh * f.effects[3];
    const double sx = f.camera[2] * view_w, sy = f.camera[2] * view_h;
    const double hot_x = kCw / 2.0 + (f.pointer[0] - f.camera[0]) * sx;
    const double hot_y = kCh / 2.0 + (f.pointer[1] - f.camera[1]) * sy;
    const double s = f.canvas[3];
    auto at = [&](double ux, double uy) {
        int x = static_cast<int>(hot_x + ux * s), y = static_cast<int>(hot_y + uy * s);
        return &out[(static_cast<std::size_t>(y) * kCw + x) * 4];
    };
    // Inside the arrow (cursor units (4, 14)): 0.98 grey; just outside its left edge: dark.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(4, 14)[c], test::linear_to_srgb_byte(0.98), 1);
    for (int c = 0; c < 3; ++c) EXPECT_LE(at(-0.5, 14)[c], 40);
}

}  // namespace
}  // namespace orvo::render
