// The camera self view with the engine's preview feed on the explicit
// simulated camera (the real orvo-camera helper), matted by the small person
// model of the compositor tests, drawn by the toolkit on Xvfb: which states
// start a worker, when the picture counts as live, the outline, the retry
// area without a model, and replacing the view for another camera.

#include "camera_fixture.hpp"
#include "design_screen.hpp"
#include "orvo_encode/segmentation.hpp"
#include "orvo_platform/camera.hpp"
#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_ui/capture_setup/gallery.hpp"
#include "orvo_ui/mini_panel/mini_panel.hpp"
#include "orvo_ui/mini_panel/self_view.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace ts = orvo::test_support;
namespace sv = orvo::ui::mini_panel::self_view;
namespace tk = orvo::ui::tk;
using orvo::core::CameraBackground;
using namespace std::chrono_literals;

const std::string kCamera(orvo::platform::kSimulatedCameraId);

// Threads of this process named as the matting worker (names are cut at 15 bytes).
int matte_threads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        n += name == std::string(sv::kMatteThread).substr(0, 15);
    }
    return n;
}

class SelfViewX11 : public testing::Test {
protected:
    void SetUp() override {
        auto s = ts::X11Server::start({});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        orvo::Language::activate(orvo::Language::English);
        screen = std::make_unique<orvo::ui::testing::Screen>(tk::Vec2{300, 200});
    }
    void TearDown() override {
        view.reset();
        screen.reset();
    }
    // One frame of the view in a 96-point square at (20, 20) with that background.
    void frame(const CameraBackground& background) {
        screen->frame([&](tk::Ui& ui) {
            hint = {};
            sv::SelfView::select(view, kCamera);
            if (mask && !view->mask) view->mask = mask;
            view->show(ui, square, background, hint);
        });
    }
    // Frames (with real time passing for the camera and the worker) until the condition holds.
    bool frames_until(const CameraBackground& background, const std::function<bool()>& done) {
        for (int i = 0; i < 400; ++i) {
            frame(background);
            if (done()) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    // Whether the last frame drew the theme's window stroke around the square.
    bool outlined() {
        const tk::Color32 stroke = screen->ctx().style().visuals.window_stroke.color;
        for (const tk::Color32& c : screen->vertex_colors(square.expand(1))) {
            if (c == stroke) return true;
        }
        return false;
    }
    void snap(const std::string& label) { sheet.add(label, screen->image()); }

    ts::ScopedEnv simulated{"ORVO_SIMULATED_DEVICES", "1"};
    std::optional<ts::X11Server> server;
    std::unique_ptr<orvo::ui::testing::Screen> screen;
    std::optional<sv::SelfView> view;
    orvo::ui::mini_panel::HoverHint hint;
    orvo::encode::webcam::MaskFunction mask;
    const tk::Rect square{{20, 20}, {116, 116}};
    static ts::ContactSheet sheet;
};
ts::ContactSheet SelfViewX11::sheet("mini_panel_self_view");

TEST_F(SelfViewX11, OriginalHasNoWorkerTransparentStartsOneAndColourAndImageKeepIt) {
    ts::TempDir dir;
    std::string why;
    auto model = orvo::encode::testing::make_person_model(dir.path(), why);
    ASSERT_TRUE(model) << why;
    std::shared_ptr<orvo::encode::segmentation::Model> shared(std::move(model));
    mask = [shared](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
        return shared->person_mask(w, h, rgba);
    };

    // Threads of earlier views of this process may still be ending.
    const int before = matte_threads();
    ASSERT_TRUE(frames_until(CameraBackground::original(), [&] { return view->last_picture.has_value(); }));
    EXPECT_FALSE(view->matting.has_value());
    EXPECT_LE(matte_threads(), before);
    EXPECT_EQ(hint.text, std::nullopt);
    EXPECT_TRUE(outlined());
    snap("original, live");

    frame(CameraBackground::transparent());
    ASSERT_TRUE(view->matting.has_value());
    EXPECT_FALSE(view->camera_texture);
    EXPECT_FALSE(view->last_picture.has_value());
    EXPECT_TRUE(outlined());
    snap("transparent, waiting");
    ASSERT_TRUE(frames_until(CameraBackground::transparent(), [&] { return view->last_picture.has_value(); }));
    // The worker waits for the next frame; the inference runtime's own threads,
    // started from it, carry its name too.
    EXPECT_GE(matte_threads(), 1);
    frame(CameraBackground::transparent());
    EXPECT_FALSE(outlined()) << "a live transparent picture floats without a frame";
    snap("transparent, live");

    const auto* box = view->matting->frames.get();
    const auto* picture = view->camera_texture.get();
    frame(CameraBackground::color({40, 160, 90}));
    EXPECT_EQ(view->matting->frames.get(), box);
    EXPECT_EQ(view->camera_texture.get(), picture);
    EXPECT_TRUE(outlined());
    snap("colour");
    frame(CameraBackground::image(orvo::core::SharedText(std::string("not an image"))));
    EXPECT_TRUE(view->failed) << "an unreadable image fails the background";
    EXPECT_EQ(view->matting->frames.get(), box);
}

TEST_F(SelfViewX11, TwoSecondsWithoutPicturesBringBackTheCircleOutlineAndSpinner) {
    ts::TempDir dir;
    std::string why;
    auto model = orvo::encode::testing::make_person_model(dir.path(), why);
    ASSERT_TRUE(model) << why;
    std::shared_ptr<orvo::encode::segmentation::Model> shared(std::move(model));
    auto gate = std::make_shared<std::atomic<bool>>(true);
    mask = [shared, gate](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
        while (!gate->load()) std::this_thread::sleep_for(5ms);
        return shared->person_mask(w, h, rgba);
    };
    ASSERT_TRUE(frames_until(CameraBackground::transparent(), [&] { return view->last_picture.has_value(); }));
    frame(CameraBackground::transparent());
    EXPECT_FALSE(outlined());
    EXPECT_EQ(hint.text, std::nullopt);
    // The worker stalls: no new pictures while the toolkit's clock passes 2 seconds.
    gate->store(false);
    std::this_thread::sleep_for(200ms);
    frame(CameraBackground::transparent());
    screen->clock().advance(2.1);
    screen->move_to(square.center());
    frame(CameraBackground::transparent());
    frame(CameraBackground::transparent());
    EXPECT_TRUE(outlined());
    EXPECT_EQ(hint.text, "Waiting for webcam video…");
    snap("transparent, 2 s without pictures");
    gate->store(true);
}

TEST_F(SelfViewX11, WithoutAModelTheRetryAreaRestartsTheWorker) {
    if (!orvo::encode::segmentation::embedded_model().empty()) GTEST_SKIP() << "this build carries a model";
    ASSERT_TRUE(frames_until(CameraBackground::transparent(), [&] { return view->failed; }));
    screen->move_to(square.center());
    frame(CameraBackground::transparent());
    frame(CameraBackground::transparent());
    EXPECT_EQ(hint.text, "Couldn’t prepare the webcam background. Retry");
    const auto* retry = screen->find("Couldn’t prepare the webcam background. Retry");
    ASSERT_NE(retry, nullptr);
    snap("no model: retry");
    const auto* box = view->matting->frames.get();
    screen->click(orvo::ui::testing::middle(*retry), [&](tk::Ui& ui) {
        hint = {};
        view->show(ui, square, CameraBackground::transparent(), hint);
    });
    ASSERT_TRUE(view->matting.has_value());
    EXPECT_NE(view->matting->frames.get(), box) << "a new worker";
}

TEST_F(SelfViewX11, AnotherCameraReplacesTheViewTheSameOneKeepsFeedAndPicture) {
    ASSERT_TRUE(frames_until(CameraBackground::original(), [&] { return view->last_picture.has_value(); }));
    const auto* picture = view->camera_texture.get();
    auto feed = sv::SelfView::select(view, kCamera);
    EXPECT_EQ(view->camera_texture.get(), picture);
    EXPECT_EQ(feed.state(), orvo::capture::self_view::OwnerState::running);
    EXPECT_EQ(view->feed.state(), orvo::capture::self_view::OwnerState::running);

    auto other = sv::SelfView::select(view, std::string("another-camera"));
    EXPECT_EQ(view->camera, std::optional<std::string>("another-camera"));
    EXPECT_FALSE(view->camera_texture);
    EXPECT_EQ(other.state(), orvo::capture::self_view::OwnerState::idle);
}

}  // namespace

namespace {

TEST(MiniPanelPreviewFeed, MakesTheSelfViewOnDemandAndReplacesItForAnotherCamera) {
    orvo::ui::mini_panel::MiniPanel panel;
    auto feed = panel.preview_feed(std::nullopt);
    ASSERT_TRUE(panel.self_view.has_value());
    EXPECT_EQ(panel.self_view->camera, std::nullopt);
    const auto* before = &*panel.self_view;
    panel.self_view->failed = true;  // a mark that survives only while the view is kept
    (void)panel.preview_feed(std::nullopt);
    EXPECT_TRUE(panel.self_view->failed);
    EXPECT_EQ(&*panel.self_view, before);
    (void)panel.preview_feed(std::string("simulated:test-pattern"));
    EXPECT_EQ(panel.self_view->camera, std::optional<std::string>("simulated:test-pattern"));
    EXPECT_FALSE(panel.self_view->failed);
    EXPECT_EQ(feed.state(), orvo::capture::self_view::OwnerState::idle);
}

}  // namespace
