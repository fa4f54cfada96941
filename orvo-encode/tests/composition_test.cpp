// Drawing frames of an edited project into a compositor stand-in that records its calls: the
// screen frame decoded and uploaded once per frame index, the camera run for every draw,
// cross-dissolves composing their peer once per transition (and again exactly at the cut),
// fades drawing only the frame, the preview graphic kept out of the peer, and failed steps
// tried again on the next draw.

#include "orvo_encode/composition.hpp"

#include "camera_fixture.hpp"

#include <gtest/gtest.h>

namespace orvo::encode::composition {
namespace {

using namespace orvo::encode::testing;

class CompositionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shelf_ = new MovieShelf;
        shelf_->add("screen.mp4", "64x48", 40, 10);
        shelf_->add("cam.mp4", "32x24", 40, 10);
    }
    static void TearDownTestSuite() { delete shelf_; }

    // A 4 s project of two scenes, 0-2 s and 2-4 s, the second entered by `transition`, with
    // a camera on the whole length.
    static core::Manifest manifest(core::Transition transition) {
        core::Manifest m = core::testing::plain_manifest(4);
        m.camera = core::testing::camera_track("cam.mp4", 4);
        core::Scene a, b;
        a.bounds = a.range = core::Trim{Tick{0}, sec(2)};
        b.bounds = b.range = core::Trim{sec(2), sec(4)};
        b.transition = transition;
        b.transition_ms = 400;
        m.scenes = {a, b};
        return m;
    }

    struct Renderer {
        encode::video::VideoReader screen;
        webcam::CameraMovies cameras;
        Composition composition;
        RecordingTarget target;

        std::expected<void, DrawError> draw(const core::timeline::Project& p, double t,
                                            const core::Graphic* preview = nullptr) {
            return composition.draw(target, screen, cameras, p, sec(t), preview);
        }
    };

    static Renderer renderer(const core::timeline::Project& project) {
        auto screen = encode::testing::open_movie(shelf_->movies.at("screen.mp4"));
        EXPECT_TRUE(screen.has_value());
        auto cameras = webcam::CameraMovies::make(project.manifest, shelf_->opener());
        EXPECT_TRUE(cameras.has_value()) << (cameras ? "" : cameras.error().message());
        return Renderer{std::move(*screen), std::move(*cameras), {}, {}};
    }

    static MovieShelf* shelf_;
};
MovieShelf* CompositionTest::shelf_ = nullptr;

// Draws falling on one screen frame decode and upload it once; the camera and the composite
// run for every draw.
TEST_F(CompositionTest, ScreenFrameDecodedOncePerIndex) {
    const auto project = project_of(manifest(core::Transition::cut));
    Renderer r = renderer(project);
    const auto frames = shelf_->frames("screen.mp4");
    struct Case {
        double t;
        std::size_t decodes;
        std::size_t frame;
    };
    // Output at 20 frames per second from a 10 per second recording, then a seek back.
    const Case cases[] = {{0.50, 1, 5}, {0.55, 1, 5}, {0.60, 2, 6}, {0.65, 2, 6}, {0.70, 3, 7}, {0.20, 4, 2}};
    std::size_t draws = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        ASSERT_TRUE(r.draw(project, c.t).has_value());
        ++draws;
        EXPECT_EQ(r.composition.screen_decodes, c.decodes);
        EXPECT_EQ(r.target.count("screen"), c.decodes);
        EXPECT_EQ(r.composition.uploaded, c.frame);
        EXPECT_TRUE(r.target.screen == frames[c.frame]);
        EXPECT_EQ(r.target.count("composite"), draws);
        EXPECT_EQ(r.target.count("visible"), draws);
        EXPECT_EQ(r.target.calls.back().what, "composite");
        EXPECT_EQ(r.target.calls.back().t, sec(c.t));
    }
    EXPECT_EQ(r.target.count("capture"), 0u);
    EXPECT_EQ(r.cameras.webcams()[0].decodes, 4u);  // camera frames 5, 6, 7 and 2
}

// Output frames at 30 per second over the cross-dissolve at 2 s: before the cut the peer is
// the first frame of the second scene, after it the last instant of the first; each is
// composed once, and every dissolving frame blends with its own weight.
TEST_F(CompositionTest, CrossDissolveComposesItsPeerOncePerSide) {
    const auto project = project_of(manifest(core::Transition::cross_dissolve));
    Renderer r = renderer(project);
    core::Graphic preview;
    std::vector<float> weights;
    std::vector<Tick> peers;
    std::size_t dissolving = 0;
    for (int k = 0; k <= 30; ++k) {
        const Tick t = sec(1.5) + Tick::from_seconds(k / 30.0);
        const auto blend = project.manifest.scene_blend(t);
        if (const auto* d = std::get_if<core::SceneBlend::Dissolve>(&blend.value)) {
            weights.push_back(d->amount);
            if (peers.empty() || peers.back() != d->peer) peers.push_back(d->peer);
            ++dissolving;
        }
        ASSERT_TRUE(r.composition.draw(r.target, r.screen, r.cameras, project, t, &preview).has_value());
    }
    ASSERT_GE(dissolving, 10u);
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0], sec(2));
    EXPECT_EQ(peers[1], sec(2) - Tick{1});
    EXPECT_EQ(r.target.count("capture"), 2u);
    EXPECT_EQ(r.target.count("composite"), 31u + 2u);
    EXPECT_EQ(r.composition.peer, peers[1]);

    // Each capture follows a composite of the peer without the preview graphic; every frame
    // itself carries the preview graphic; the blends carry the weights in order.
    std::vector<float> blended;
    std::size_t captures = 0;
    for (std::size_t i = 0; i < r.target.calls.size(); ++i) {
        const auto& c = r.target.calls[i];
        if (c.what == "capture") {
            ASSERT_GE(i, 1u);
            const auto& before = r.target.calls[i - 1];
            EXPECT_EQ(before.what, "composite");
            EXPECT_EQ(before.t, peers[captures]);
            EXPECT_FALSE(before.flag);
            ++captures;
        } else if (c.what == "blend") {
            blended.push_back(c.weight);
            EXPECT_EQ(r.target.calls[i - 1].what, "composite");
            EXPECT_TRUE(r.target.calls[i - 1].flag);
        } else if (c.what == "composite" && (i + 1 == r.target.calls.size() || r.target.calls[i + 1].what != "capture")) {
            EXPECT_TRUE(c.flag);
        }
    }
    EXPECT_EQ(blended, weights);

    // Drawn again later (scrubbing back over the same side), the captured peer is reused;
    // crossing the cut again composes the other peer once more.
    ASSERT_TRUE(r.draw(project, 2.05).has_value());
    EXPECT_EQ(r.target.count("capture"), 2u);
    ASSERT_TRUE(r.draw(project, 1.95).has_value());
    EXPECT_EQ(r.target.count("capture"), 3u);
    EXPECT_EQ(r.composition.peer, sec(2));
}

// Fades and cuts draw only the frame itself: no peer is composed or blended.
TEST_F(CompositionTest, FadesAndCutsDrawOnlyTheFrame) {
    for (const auto transition : {core::Transition::fade_black, core::Transition::fade_white, core::Transition::cut}) {
        SCOPED_TRACE(static_cast<int>(transition));
        const auto project = project_of(manifest(transition));
        Renderer r = renderer(project);
        for (double t : {1.85, 1.95, 2.0, 2.05, 2.15}) ASSERT_TRUE(r.draw(project, t).has_value());
        EXPECT_EQ(r.target.count("composite"), 5u);
        EXPECT_EQ(r.target.count("capture"), 0u);
        EXPECT_EQ(r.target.count("blend"), 0u);
        EXPECT_FALSE(r.composition.peer.has_value());
    }
}

// A failed screen upload or peer capture is returned and leaves its cache unset, so the next
// draw at the same time does that step again.
TEST_F(CompositionTest, FailedStepsAreTriedAgain) {
    const auto project = project_of(manifest(core::Transition::cross_dissolve));
    {
        Renderer r = renderer(project);
        r.target.fail_once = "screen";
        const auto failed = r.draw(project, 1.0);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message(), "incorrect RGBA frame length");
        EXPECT_FALSE(r.composition.uploaded.has_value());
        EXPECT_EQ(r.target.count("composite"), 0u);
        ASSERT_TRUE(r.draw(project, 1.0).has_value());
        EXPECT_EQ(r.composition.screen_decodes, 2u);
        EXPECT_EQ(r.target.count("screen"), 1u);
        EXPECT_EQ(r.composition.uploaded, 10u);
    }
    {
        Renderer r = renderer(project);
        r.target.fail_once = "capture";
        const auto failed = r.draw(project, 1.9);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message(), CompositorError::from(platform::GpuError{platform::GpuErrorKind::Driver, "stand-in"}).message());
        EXPECT_FALSE(r.composition.peer.has_value());
        EXPECT_EQ(r.target.count("blend"), 0u);
        ASSERT_TRUE(r.draw(project, 1.9).has_value());
        EXPECT_EQ(r.target.count("capture"), 1u);
        EXPECT_EQ(r.target.count("blend"), 1u);
        EXPECT_EQ(r.composition.peer, sec(2));
    }
    {
        // A camera failure ends the draw before the composite.
        core::Manifest m = manifest(core::Transition::cut);
        Renderer r = renderer(project_of(m));
        r.target.fail_once = "camera";
        const auto p = project_of(m);
        const auto failed = r.draw(p, 0.5);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message(), "incorrect webcam frame size");
        EXPECT_EQ(r.target.count("composite"), 0u);
    }
}

}  // namespace
}  // namespace orvo::encode::composition
