// Frames drawn through the headless GPU compositor and read back: a cross-dissolve between a
// red and a blue scene mixes the two toward the cut and meets at the cut from both sides; the
// camera overlay shows its movie, and with a transparent background the person model (made by
// make_segmentation_models.py) keeps a red camera and removes a green one.

#include "orvo_encode/composition.hpp"

#include "camera_fixture.hpp"
#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orvo::encode::composition {
namespace {

using namespace orvo::encode::testing;
using core::CameraBackground;

constexpr std::uint32_t SW = 64, SH = 48, CW = 128, CH = 96;

std::filesystem::path colour_movie(const TempDir& dir, const std::string& name, const Args& filter) {
    const auto path = dir / name;
    encode::testing::ffmpeg(filter + Args{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "5",
                                          path.string()});
    return path;
}

class CompositionGpuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shelf_ = new MovieShelf;
        const TempDir& d = shelf_->dir;
        shelf_->movies["scenes.mp4"] = colour_movie(
            d, "scenes.mp4",
            {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=10:d=2", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10:d=2",
             "-filter_complex", "concat=n=2:v=1:a=0"});
        shelf_->movies["gray.mp4"] = colour_movie(d, "gray.mp4", {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=10:d=4"});
        shelf_->movies["red_cam.mp4"] = colour_movie(d, "red_cam.mp4", {"-f", "lavfi", "-i", "color=c=red:s=32x24:r=10:d=4"});
        shelf_->movies["green_cam.mp4"] =
            colour_movie(d, "green_cam.mp4", {"-f", "lavfi", "-i", "color=c=0x00FF00:s=32x24:r=10:d=4"});
        std::string why;
        auto model = make_person_model(d.path(), why);
        ASSERT_TRUE(model) << why;
        model_ = model.release();
    }
    static void TearDownTestSuite() {
        delete model_;
        delete shelf_;
    }

    // Draws the project at each time through a fresh compositor and returns the frames read back.
    static std::vector<std::vector<std::uint8_t>> render(const core::timeline::Project& project,
                                                         const std::string& screen_movie,
                                                         const std::vector<double>& times) {
        std::vector<std::vector<std::uint8_t>> out;
        auto compositor = render::Compositor::scaled(SW, SH, CW, CH);
        EXPECT_TRUE(compositor.has_value()) << (compositor ? "" : compositor.error().message());
        if (!compositor) return out;
        auto screen = encode::testing::open_movie(shelf_->movies.at(screen_movie));
        EXPECT_TRUE(screen.has_value());
        auto cameras = webcam::CameraMovies::make(project.manifest, shelf_->opener(),
                                                  [](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
                                                      return model_->person_mask(w, h, rgba);
                                                  });
        EXPECT_TRUE(cameras.has_value()) << (cameras ? "" : cameras.error().message());
        if (!screen || !cameras) return out;
        Composition composition;
        for (double t : times) {
            const auto drawn = composition.draw(*compositor, *screen, *cameras, project, sec(t));
            EXPECT_TRUE(drawn.has_value()) << t << ": " << (drawn ? "" : drawn.error().message());
            std::vector<std::uint8_t> rgba(std::size_t{CW} * CH * 4);
            EXPECT_TRUE(compositor->read_rgba(rgba).has_value());
            out.push_back(std::move(rgba));
        }
        return out;
    }

    static const std::uint8_t* pixel(const std::vector<std::uint8_t>& f, std::uint32_t x, std::uint32_t y) {
        return &f[(std::size_t{y} * CW + x) * 4];
    }

    static MovieShelf* shelf_;
    static segmentation::Model* model_;
};
MovieShelf* CompositionGpuTest::shelf_ = nullptr;
segmentation::Model* CompositionGpuTest::model_ = nullptr;

TEST_F(CompositionGpuTest, CrossDissolveMixesTowardTheCut) {
    core::Manifest m = core::testing::plain_manifest(4);
    core::Scene a, b;
    a.bounds = a.range = core::Trim{Tick{0}, sec(2)};
    b.bounds = b.range = core::Trim{sec(2), sec(4)};
    b.transition = core::Transition::cross_dissolve;
    b.transition_ms = 400;
    m.scenes = {a, b};
    const auto project = project_of(std::move(m));
    const std::vector<double> times = {1.0, 1.85, 1.9, 1.95, 1.99, 2.01, 2.05, 2.1, 2.15, 3.0};
    const auto frames = render(project, "scenes.mp4", times);
    ASSERT_EQ(frames.size(), times.size());
    std::vector<int> red, blue;
    for (const auto& f : frames) {
        const std::uint8_t* p = pixel(f, CW / 2, CH / 2);
        red.push_back(p[0]);
        blue.push_back(p[2]);
    }
    // Whole scenes far from the cut.
    EXPECT_GT(red.front(), 200);
    EXPECT_LT(blue.front(), 40);
    EXPECT_LT(red.back(), 40);
    EXPECT_GT(blue.back(), 200);
    // Toward the cut the other scene is mixed in more and more, from each side.
    for (std::size_t i = 1; i + 1 < 5; ++i) {
        EXPECT_GT(blue[i + 1], blue[i]) << times[i + 1];
    }
    for (std::size_t i = 5; i + 1 < 9; ++i) {
        EXPECT_GT(red[i], red[i + 1]) << times[i];
    }
    EXPECT_GT(blue[1], blue[0]);
    // The times lie symmetrically about the cut, and so do the mixes: red before the cut
    // matches blue after it, with the other scene's share close to half next to the cut.
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_NEAR(red[i], blue[9 - i], 4) << times[i];
        EXPECT_NEAR(blue[i], red[9 - i], 4) << times[i];
    }
    EXPECT_GT(blue[4], 150);
    EXPECT_GT(red[4], 150);
}

// Pixels differing by more than 24 in any channel from a frame without camera, and how many of
// them are mostly red or mostly green.
struct Difference {
    int changed = 0, reddish = 0, greenish = 0;
};

Difference compare(const std::vector<std::uint8_t>& with, const std::vector<std::uint8_t>& without) {
    Difference d;
    for (std::size_t i = 0; i < with.size(); i += 4) {
        bool differs = false;
        for (int c = 0; c < 3; ++c) differs |= std::abs(int{with[i + c]} - int{without[i + c]}) > 24;
        if (!differs) continue;
        ++d.changed;
        d.reddish += with[i] > with[i + 1] + 60;
        d.greenish += with[i + 1] > with[i] + 60;
    }
    return d;
}

TEST_F(CompositionGpuTest, CameraOverlayAndPersonMask) {
    const auto frame_with = [&](const char* asset, CameraBackground background, bool visible) {
        core::Manifest m = core::testing::plain_manifest(4);
        m.camera = core::testing::camera_track(asset, 4);
        m.style.overlay.background = std::move(background);
        m.style.overlay.visible = visible;
        m.style.overlay.position = core::Point{0.5, 0.5};
        m.style.overlay.size = 0.5;
        const auto project = project_of(std::move(m));
        auto frames = render(project, "gray.mp4", {1.0});
        return frames.empty() ? std::vector<std::uint8_t>{} : std::move(frames[0]);
    };
    const auto none = frame_with("red_cam.mp4", CameraBackground::original(), false);
    ASSERT_EQ(none.size(), std::size_t{CW} * CH * 4);
    struct Case {
        const char* name;
        const char* asset;
        CameraBackground background;
        bool camera_seen;
        bool red;
    };
    const Case cases[] = {
        {"red, original", "red_cam.mp4", CameraBackground::original(), true, true},
        {"green, original", "green_cam.mp4", CameraBackground::original(), true, false},
        {"red, transparent: a person", "red_cam.mp4", CameraBackground::transparent(), true, true},
        {"green, transparent: background only", "green_cam.mp4", CameraBackground::transparent(), false, false},
    };
    // The overlay's edge is half the canvas height: about 48 x 48 pixels, most of them camera.
    const int overlay_area = 48 * 48;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto with = frame_with(c.asset, c.background, true);
        ASSERT_EQ(with.size(), none.size());
        const Difference d = compare(with, none);
        if (c.camera_seen) {
            EXPECT_GT(d.changed, overlay_area / 2);
            EXPECT_GT(c.red ? d.reddish : d.greenish, overlay_area / 2);
        } else {
            EXPECT_LT(d.greenish, overlay_area / 20);
        }
    }
}

}  // namespace
}  // namespace orvo::encode::composition
