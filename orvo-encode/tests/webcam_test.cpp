// Camera movies over movies made by ffmpeg: which camera is on screen, which of its frames is
// uploaded (checked against the frames a separate reader decodes), the last frame held past
// the movie's end, one decode and one mask per camera frame, masks only for replaced
// backgrounds (through a small model made by make_segmentation_models.py), the refusals, and
// the self-view alpha.

#include "orvo_encode/webcam.hpp"

#include "camera_fixture.hpp"
#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orvo::encode::webcam {
namespace {

using namespace orvo::encode::testing;
using core::CameraBackground;
using core::CameraEdit;

constexpr std::size_t MASK_BYTES = std::size_t{segmentation::MASK_SIZE} * segmentation::MASK_SIZE;

// Movies shared by every test: a main camera at 1 frame per second for the whole 6 s
// project, a clip movie of 0.3 s at 10 per second, and the person model.
class CameraMoviesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shelf_ = new MovieShelf;
        shelf_->add("main.mp4", "64x48", 6, 1);
        shelf_->add("clip.mp4", "32x24", 3, 10);
        shelf_->add("wide.mp4", "4112x16", 1, 10);
        shelf_->add("edge.mp4", "4096x16", 1, 10);
        std::string why;
        auto model = make_person_model(shelf_->dir.path(), why);
        ASSERT_TRUE(model) << why;
        model_ = model.release();
    }
    static void TearDownTestSuite() {
        delete model_;
        delete shelf_;
    }

    // The person model, counting its runs.
    MaskFunction model_mask() {
        return [this](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
            ++model_runs_;
            return model_->person_mask(w, h, rgba);
        };
    }

    // A 6 s project with the main camera and, optionally, a clip recorded at 1.2-1.7 s.
    static core::Manifest manifest(bool with_clip, CameraBackground clip_background = CameraBackground::original()) {
        core::Manifest m = core::testing::plain_manifest(6);
        m.camera = core::testing::camera_track("main.mp4", 6);
        if (with_clip) {
            core::CameraClip clip;
            clip.track = core::testing::camera_track("clip.mp4", 0.3);
            clip.track.at = sec(1.2);
            clip.track.recorded = CameraEdit{sec(1.2), Tick{0}, sec(0.5)};
            clip.overlay.background = std::move(clip_background);
            m.camera_clips.push_back(std::move(clip));
        }
        return m;
    }

    CameraMovies movies(const core::Manifest& m) {
        auto c = CameraMovies::make(m, shelf_->opener(), model_mask());
        EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message());
        return std::move(*c);
    }

    static MovieShelf* shelf_;
    static segmentation::Model* model_;
    int model_runs_ = 0;
};
MovieShelf* CameraMoviesTest::shelf_ = nullptr;
segmentation::Model* CameraMoviesTest::model_ = nullptr;

// Clip switching and holding the last frame, frame by frame: which camera is active, how many
// pictures went to the compositor so far, and which movie frame the last one was.
TEST_F(CameraMoviesTest, SwitchesBetweenMainTrackAndClipAndHoldsTheLastFrame) {
    const auto project = project_of(manifest(true));
    CameraMovies cams = movies(project.manifest);
    ASSERT_EQ(cams.webcams().size(), 2u);
    const auto main_frames = shelf_->frames("main.mp4");
    const auto clip_frames = shelf_->frames("clip.mp4");
    ASSERT_EQ(main_frames.size(), 6u);
    ASSERT_EQ(clip_frames.size(), 3u);

    struct Case {
        double t;
        std::size_t active;
        std::size_t uploads;
        const std::vector<std::uint8_t>* picture;
        const char* why;
    };
    const Case cases[] = {
        {1.0, 0, 1, &main_frames[1], "main track, frame 1"},
        {1.1, 0, 1, &main_frames[1], "same main frame: nothing uploaded"},
        {1.25, 1, 2, &clip_frames[0], "the clip covers the main track"},
        {1.35, 1, 3, &clip_frames[1], "next clip frame"},
        {1.6, 1, 4, &clip_frames[2], "past the clip movie's end: its last frame"},
        {1.65, 1, 4, &clip_frames[2], "the last frame is held, not uploaded again"},
        {1.8, 0, 5, &main_frames[1], "back on the main track: same index, uploaded again"},
        {2.5, 0, 6, &main_frames[2], "main track moves on"},
    };
    RecordingTarget target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(cams.update(target, project, sec(c.t)).has_value());
        EXPECT_EQ(cams.active(), c.active);
        EXPECT_TRUE(target.visible);
        EXPECT_EQ(target.count("camera"), c.uploads);
        EXPECT_TRUE(target.camera == *c.picture);
    }
    EXPECT_EQ(target.camera_width, 64u);
    EXPECT_EQ(cams.webcams()[0].decodes, 3u);
    EXPECT_EQ(cams.webcams()[1].decodes, 3u);
    EXPECT_EQ(target.count("mask"), 0u);
}

// Projects where nothing is shown: no camera at all, an overlay switched off.
TEST_F(CameraMoviesTest, NothingShownMeansNothingDecoded) {
    struct Case {
        const char* name;
        core::Manifest manifest;
    };
    core::Manifest hidden = manifest(false);
    hidden.style.overlay.visible = false;
    std::vector<Case> cases;
    cases.push_back({"no camera", core::testing::plain_manifest(6)});
    cases.push_back({"overlay hidden", hidden});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = project_of(std::move(c.manifest));
        CameraMovies cams = movies(project.manifest);
        RecordingTarget target;
        target.visible = true;
        for (double t : {0.0, 1.5, 5.9}) {
            ASSERT_TRUE(cams.update(target, project, sec(t)).has_value());
            EXPECT_FALSE(target.visible);
        }
        EXPECT_EQ(target.count("camera"), 0u);
        for (const Webcam& w : cams.webcams()) {
            EXPECT_EQ(w.decodes, 0u);
            EXPECT_EQ(w.reader.counters().samples_fed, 0u);
        }
    }
}

// Masks only for replaced backgrounds, one per camera frame however many output frames show
// it; the mask uploaded is the model's mask of the uploaded picture.
TEST_F(CameraMoviesTest, MasksOnlyForReplacedBackgroundsOncePerCameraFrame) {
    struct Case {
        const char* name;
        CameraBackground background;
        std::size_t masks;
    };
    const Case cases[] = {
        {"original", CameraBackground::original(), 0},
        {"transparent", CameraBackground::transparent(), 2},
        {"color", CameraBackground::color({10, 200, 30}), 2},
        {"image", CameraBackground::image(core::SharedText(std::string("/9j/AAAA"))), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_runs_ = 0;
        const auto project = project_of(manifest(true, c.background));
        CameraMovies cams = movies(project.manifest);
        RecordingTarget target;
        // Ten output frames on clip frame 0 (1.20-1.29 s), then one on clip frame 1.
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(cams.update(target, project, sec(1.2 + 0.009 * i)).has_value());
        EXPECT_EQ(cams.webcams()[1].decodes, 1u);
        EXPECT_EQ(target.count("camera"), 1u);
        EXPECT_EQ(target.count("mask"), std::min<std::size_t>(c.masks, 1));
        ASSERT_TRUE(cams.update(target, project, sec(1.35)).has_value());
        EXPECT_EQ(cams.webcams()[1].decodes, 2u);
        EXPECT_EQ(target.count("mask"), c.masks);
        EXPECT_EQ(cams.masks(), c.masks);
        EXPECT_EQ(model_runs_, static_cast<int>(c.masks));
        if (c.masks > 0) {
            EXPECT_EQ(target.mask_side, 192u);
            const auto want = model_->person_mask(32, 24, target.camera);
            ASSERT_TRUE(want.has_value());
            EXPECT_TRUE(target.mask == *want);
            EXPECT_EQ(target.mask.size(), MASK_BYTES);
        }
    }
}

// Opening: sides above 4096 refused, an opener's and a reader's failure passed on.
TEST_F(CameraMoviesTest, OpeningRefusesOversizedAndPassesFailuresOn) {
    struct Case {
        const char* name;
        const char* clip_asset;
        const char* error;  // empty: opens
    };
    const Case cases[] = {
        {"4096 wide", "edge.mp4", ""},
        {"4112 wide", "wide.mp4", "Webcam resolution exceeds 4096"},
        {"missing asset", "gone.mp4", "no asset gone.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Manifest m = manifest(true);
        m.camera_clips[0].track.asset = c.clip_asset;
        m.camera_clips[0].track.duration = sec(0.1);
        const auto cams = CameraMovies::make(m, shelf_->opener(), model_mask());
        if (*c.error == 0) {
            EXPECT_TRUE(cams.has_value()) << cams.error().message();
        } else {
            ASSERT_FALSE(cams.has_value());
            EXPECT_EQ(cams.error().message(), c.error);
        }
    }
}

// An upload the compositor refuses is returned; the caches keep what was uploaded last, so the
// next update uploads that frame again. A mask failure passes its text on the same way.
TEST_F(CameraMoviesTest, FailuresLeaveTheCachesForTheNextTry) {
    const auto project = project_of(manifest(true, CameraBackground::transparent()));
    CameraMovies cams = movies(project.manifest);
    RecordingTarget target;
    ASSERT_TRUE(cams.update(target, project, sec(1.0)).has_value());
    target.fail_once = "camera";
    const auto failed = cams.update(target, project, sec(1.25));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "incorrect webcam frame size");
    EXPECT_EQ(cams.active(), 0u);
    ASSERT_TRUE(cams.update(target, project, sec(1.25)).has_value());
    EXPECT_EQ(target.count("camera"), 2u);
    EXPECT_EQ(target.count("mask"), 1u);

    auto broken = CameraMovies::make(project.manifest, shelf_->opener(),
                                     [](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
                                         return std::expected<std::vector<std::uint8_t>, segmentation::Error>(
                                             std::unexpected(segmentation::Error{segmentation::Error::Kind::Load,
                                                                                 "no model"}));
                                     });
    ASSERT_TRUE(broken.has_value());
    const auto r = broken->update(target, project, sec(1.25));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Loading webcam segmentation model: no model");
    // A set made from another manifest is refused rather than read past its end.
    auto short_set = movies(manifest(false));
    const auto other = short_set.update(target, project, sec(1.25));
    ASSERT_FALSE(other.has_value());
    EXPECT_TRUE(other.error().is(DrawFault::UnknownCamera));
}

// A uniform mask of the given byte.
MaskFunction uniform_mask(std::uint8_t value) {
    return [value](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
        return std::expected<std::vector<std::uint8_t>, segmentation::Error>(std::vector<std::uint8_t>(MASK_BYTES, value));
    };
}

TEST(PreviewAlpha, LimitIsOnTheLongerSide) {
    struct Case {
        std::uint32_t w, h;
        bool ok;
    };
    const Case cases[] = {{720, 405, true}, {405, 720, true}, {721, 405, false}, {1280, 720, false}, {1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<std::uint8_t> frame(std::size_t{c.w} * c.h * 4, 77);
        const auto r = apply_preview_alpha(uniform_mask(255), c.w, c.h, frame);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.error().message(), "oversized webcam preview");
        }
        EXPECT_EQ(frame[3], c.ok ? 255 : 77);
    }
}

// Uniform masks: up to 38 transparent, from 217 opaque, a rising ramp between; colour bytes
// are never touched.
TEST(PreviewAlpha, UniformMasksGiveTheRampEnds) {
    struct Case {
        std::uint8_t mask;
        int low, high;  // alpha bounds
    };
    const Case cases[] = {{0, 0, 0},      {38, 0, 0},      {50, 1, 10},    {128, 120, 136},
                          {200, 240, 254}, {217, 255, 255}, {255, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.mask});
        std::vector<std::uint8_t> frame(40 * 30 * 4);
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
        const auto before = frame;
        ASSERT_TRUE(apply_preview_alpha(uniform_mask(c.mask), 40, 30, frame).has_value());
        for (std::size_t i = 0; i < frame.size(); ++i) {
            if (i % 4 == 3) {
                ASSERT_GE(frame[i], c.low);
                ASSERT_LE(frame[i], c.high);
                ASSERT_EQ(frame[i], frame[3]);
            } else {
                ASSERT_EQ(frame[i], before[i]);
            }
        }
    }
}

// The mask is sampled bilinearly over the frame: on a 192 x 192 frame every pixel takes its own
// mask byte; on a 384-wide frame a pixel between two mask columns takes their mean.
TEST(PreviewAlpha, MaskIsSampledOverTheFrame) {
    std::vector<std::uint8_t> mask(MASK_BYTES);
    for (std::size_t r = 0; r < 192; ++r) {
        for (std::size_t c = 0; c < 192; ++c) mask[r * 192 + c] = c < 96 ? 0 : 255;
    }
    std::vector<std::uint8_t> same(192 * 192 * 4);
    mask_to_alpha(mask, 192, 192, same);
    std::vector<std::uint8_t> wide(384 * 2 * 4);
    mask_to_alpha(mask, 384, 2, wide);
    for (std::size_t x : {0u, 95u, 96u, 191u}) {
        EXPECT_EQ(same[(50 * 192 + x) * 4 + 3], x < 96 ? 0 : 255) << x;
    }
    // Column 191 of the wide frame lies at mask position 95.25, column 192 at 95.75.
    EXPECT_EQ(wide[190 * 4 + 3], 0);
    const int a191 = wide[191 * 4 + 3], a192 = wide[192 * 4 + 3];
    EXPECT_LT(a191, 128);
    EXPECT_GT(a192, 128);
    EXPECT_EQ(a191 + a192, 255);
    EXPECT_EQ(wide[193 * 4 + 3], 255);
}

// The segmentation's own failures pass through the self view.
TEST(PreviewAlpha, SegmentationErrorsPassThrough) {
    std::vector<std::uint8_t> frame(64 * 48 * 4 - 1);
    const auto r = apply_preview_alpha(
        [](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba)
            -> std::expected<std::vector<std::uint8_t>, segmentation::Error> {
            if (rgba.size() != std::size_t{w} * h * 4) return std::unexpected(segmentation::Error{segmentation::Error::Kind::InvalidFrame, {}});
            return std::vector<std::uint8_t>(MASK_BYTES);
        },
        64, 48, frame);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "invalid webcam frame");
}

}  // namespace
}  // namespace orvo::encode::webcam
