// The Camera section through the inspector's dispatch and the camera overlay
// on a preview rectangle, drawn on Xvfb over sessions of bundles with a main
// camera made by ffmpeg; clicks, drags and typed values go through the
// toolkit's queue. Each change is one undo step whose undo gives back the
// manifest from before. A contact sheet shows the section and the overlay
// with its editing marks.

#include "inspector/inspector_fixture.hpp"

#include "movie_fixture.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/camera/camera.hpp"

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <imgui.h>

namespace orvo::ui::camera {
namespace {

namespace ts = test_support;
using namespace inspector::testing;
using inspector::Section;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

ts::ContactSheet& sheet() {
    static ts::ContactSheet s("orvo-ui-camera");
    return s;
}

const Tick kSixtieth = Tick::from_units(1, 60);

// A 6 s recording with a 6 s main camera.
core::Manifest with_camera() {
    core::Manifest m = core::testing::plain_manifest(6);
    m.camera = core::testing::camera_track("cam.mp4", 6);
    return m;
}

class CameraTest : public Panel {
protected:
    CameraTest() { playing = true; }
    clip::Clip& open_camera(const core::Manifest& m, const std::vector<std::pair<std::string, double>>& wavs = {}) {
        b.movie("cam.mp4", "32x24", 60, 10);
        return open(m, wavs);
    }
    std::function<void(tk::Ui&)> overlay(clip::Clip& c) {
        return [this, &c](tk::Ui& ui) {
            // The canvas in place of the preview picture, so that the sheet shows where it lies.
            ui.painter()->AddRectFilled({canvas.min.x, canvas.min.y}, {canvas.max.x, canvas.max.y}, IM_COL32(60, 66, 78, 255));
            preview(ui, canvas, c, playing, shown);
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) c.finish_edit(ui.ctx().time());
        };
    }
    const core::CameraOverlay& main_overlay(const clip::Clip& c) const { return c.project.manifest.style.overlay; }
    tk::Rect box(const clip::Clip& c) const { return overlay_box(canvas, main_overlay(c)); }

    const tk::Rect canvas{{40, 30}, {440, 255}};  // 400 x 225: the shorter side is 225
    bool shown = false;
};

TEST(MarkAt, AMarkCountsWithinASixtiethOfASecondEitherSide) {
    const std::vector<Tick> marks{sec(1), sec(2)};
    const struct {
        Tick t;
        std::optional<std::size_t> at;
    } cases[] = {
        {sec(1) - kSixtieth, 0},
        {sec(1) - kSixtieth - Tick{1}, std::nullopt},
        {sec(1) + kSixtieth, 0},
        {sec(1) + kSixtieth + Tick{1}, std::nullopt},
        {sec(2), 1},
        {sec(3), std::nullopt},
    };
    for (const auto& k : cases) EXPECT_EQ(mark_at(marks, k.t), k.at) << k.t.value;
    EXPECT_EQ(mark_at({}, sec(1)), std::nullopt);
}

TEST_F(CameraTest, WithoutAMainCameraTheSectionIsEmpty) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    c.section = Section::Camera;
    Screen s({320, 400});
    auto draw = panel(c);
    s.frame(draw);
    EXPECT_EQ(find(s, "Show in frame"), nullptr);
    EXPECT_EQ(find(s, "Webcam background"), nullptr);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(CameraTest, TheFocusButtonFollowsTheMarkAtThePlayheadAndTogglesItInOneStep) {
    core::Manifest m = with_camera();
    m.style.overlay.presenter_mode = core::PresenterMode::shortcut;
    m.presenter.marks = core::Shared<std::vector<Tick>>(std::vector<Tick>{sec(1) + kSixtieth});
    clip::Clip& c = open_camera(m);
    c.section = Section::Camera;
    Screen s({320, 800});
    auto draw = panel(c);
    c.seek(sec(1));
    s.frame(draw);
    EXPECT_NE(find(s, "Remove this focus"), nullptr);
    EXPECT_EQ(find(s, "Add focus here"), nullptr);
    c.seek(sec(1) - Tick{1});
    s.frame(draw);
    EXPECT_NE(find(s, "Add focus here"), nullptr);
    EXPECT_EQ(find(s, "Remove this focus"), nullptr);
    sheet().add("camera section: focus by shortcut", s.image());

    c.seek(sec(1));
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Remove this focus", draw);
    EXPECT_TRUE(c.project.manifest.presenter.marks.get().empty());
    EXPECT_NE(find(s, "Add focus here"), nullptr);
    one_undo_step(c, steps, before);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(CameraTest, ColorStartsFromTheDefaultAndKeepsAChosenColour) {
    clip::Clip& c = open_camera(with_camera());
    c.section = Section::Camera;
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    std::size_t steps = c.history().undo_list().size();
    click(s, "Webcam background", draw);
    click(s, "Color", draw);
    ASSERT_NE(main_overlay(c).background.as_color(), nullptr);
    EXPECT_EQ(*main_overlay(c).background.as_color(), (core::Rgb{0x36, 0x3B, 0x45}));
    EXPECT_EQ(find(s, "Webcam background")->description, "Color");
    sheet().add("camera section: colour background", s.image());
    one_undo_step(c, steps, before);

    // A colour chosen with the colour button stays when "Color" is chosen again.
    core::CameraOverlay o = main_overlay(c);
    o.background = core::CameraBackground::color({10, 20, 30});
    ASSERT_TRUE(c.camera_layout(o).has_value());
    c.finish_edit(s.ctx().time());
    s.frame(draw);
    steps = c.history().undo_list().size();
    click(s, "Webcam background", draw);
    click(s, "Color", draw);
    EXPECT_EQ(*main_overlay(c).background.as_color(), (core::Rgb{10, 20, 30}));
    EXPECT_EQ(c.history().undo_list().size(), steps);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(CameraTest, EachControlOfTheOverlayIsOneUndoStep) {
    clip::Clip& c = open_camera(with_camera());
    c.section = Section::Camera;
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    settle(s, draw);
    const struct {
        const char* control;
        std::function<bool(const core::CameraOverlay&)> done;
    } cases[] = {
        {"Show in frame", [](const core::CameraOverlay& o) { return !o.visible; }},
        {"Square", [](const core::CameraOverlay& o) { return !o.circle; }},
        {"Top Left", [](const core::CameraOverlay& o) { return o.position.x == 0 && o.position.y == 0; }},
        {"Shortcut", [](const core::CameraOverlay& o) { return o.presenter_mode == core::PresenterMode::shortcut; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.control);
        const core::Manifest before = c.project.manifest;
        const std::size_t steps = c.history().undo_list().size();
        click(s, k.control, draw);
        EXPECT_TRUE(k.done(main_overlay(c)));
        one_undo_step(c, steps, before);
        s.frame(draw);
        // Choosing what is already chosen changes nothing.
        if (std::string_view(k.control) == "Show in frame") continue;
        click(s, k.control, draw);
        ASSERT_TRUE(k.done(main_overlay(c)));
        const std::size_t chosen = c.history().undo_list().size();
        click(s, k.control, draw);
        EXPECT_EQ(c.history().undo_list().size(), chosen);
        ASSERT_TRUE(undo(c).has_value());
        s.frame(draw);
    }
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(CameraTest, APictureBackgroundComesFromTheImageDialogAndACancelKeepsTheValue) {
    clip::Clip& c = open_camera(with_camera());
    c.section = Section::Camera;
    ts::TempDir pictures;
    const std::filesystem::path png = pictures.path() / "backdrop.png";
    ASSERT_TRUE(encode::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", png.string()}));
    dialog.answer(std::nullopt);
    dialog.answer(std::vector<std::filesystem::path>{png});
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Webcam background", draw);
    click(s, "Choose image…", draw);
    EXPECT_EQ(c.project.manifest, before);
    EXPECT_EQ(c.history().undo_list().size(), steps);
    click(s, "Webcam background", draw);
    click(s, "Choose image…", draw);
    ASSERT_EQ(dialog.requests().size(), 2u);
    ASSERT_NE(main_overlay(c).background.as_image(), nullptr);
    EXPECT_EQ(find(s, "Webcam background")->description, "Image");
    one_undo_step(c, steps, before);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(CameraTest, AutoFocusAsksForTheMicrophoneWhileTheOnlyOneIsNotHeard) {
    core::Manifest m = with_camera();
    m.style.overlay.presenter_mode = core::PresenterMode::auto_;
    core::AudioTrack mic = core::testing::audio_track("microphone.wav", 6);
    mic.muted = true;
    m.audio = {mic};
    clip::Clip& c = open_camera(m, {{"microphone.wav", 6}});
    c.section = Section::Camera;
    Screen s({320, 800});
    auto draw = panel(c);
    const std::string ask = "Enable the microphone for automatic focus.";
    const std::string speak =
        "While you speak and the screen is still, the camera grows for up to 5 s. Move the mouse to shrink it.";
    s.frame(draw);
    EXPECT_NE(find(s, ask), nullptr);
    EXPECT_EQ(find(s, speak), nullptr);
    EXPECT_NE(find(s, "During recording, double-tap right Shift for 5 s of focus."), nullptr);
    std::vector<core::AudioTrack> tracks = c.project.manifest.audio;
    tracks[0].muted = false;
    tracks[0].gain = 0;
    ASSERT_TRUE(c.audio(tracks).has_value());
    s.frame(draw);
    EXPECT_NE(find(s, ask), nullptr);
    tracks[0].gain = 1;
    ASSERT_TRUE(c.audio(tracks).has_value());
    s.frame(draw);
    EXPECT_NE(find(s, speak), nullptr);
    EXPECT_EQ(find(s, ask), nullptr);

    // The double-tap hint names the key the bindings give the presenter gesture.
    Bindings bindings;
    bindings.recording.presenter = GestureKey::command;
    bindings.install(s.ctx());
    s.frame(draw);
    EXPECT_NE(find(s, "During recording, double-tap right Ctrl for 5 s of focus."), nullptr);
    Language::activate(Language::Ukrainian);
    s.frame(draw);
    EXPECT_NE(find(s, "Під час запису двічі натисніть правий Ctrl для акценту на 5 с."), nullptr);
    Language::activate(Language::English);
}

TEST_F(CameraTest, AnOffsetNearTheMovieEndShortensTheDurationInTheSameEdit) {
    clip::Clip& c = open_camera(with_camera());
    c.section = Section::Camera;
    Screen s({320, 900});
    auto draw = panel(c);
    s.frame(draw);
    open_group(s, "Camera track", draw);
    const core::CameraEdit recorded = c.project.manifest.camera->clip(c.project.manifest.duration);
    ASSERT_EQ(recorded, (core::CameraEdit{Tick{0}, Tick{0}, sec(6)}));
    // Without a user edit there is nothing to restore.
    ASSERT_NE(find(s, "Restore sync"), nullptr);
    EXPECT_FALSE(find(s, "Restore sync")->enabled);

    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    type_into(s, *find(s, "Source offset"), "5.5", draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.camera->edit, (core::CameraEdit{Tick{0}, sec(5.5), sec(0.5)}));
    one_undo_step(c, steps, before);

    // With the edit back, "Restore sync" clears it in one step.
    ASSERT_TRUE(clip::testing::redo(c).has_value());
    s.frame(draw);
    ASSERT_TRUE(find(s, "Restore sync")->enabled);
    const core::Manifest edited = c.project.manifest;
    const std::size_t edited_steps = c.history().undo_list().size();
    sheet().add("camera section: camera track", s.image());
    click(s, "Restore sync", draw);
    EXPECT_FALSE(c.project.manifest.camera->edit.has_value());
    one_undo_step(c, edited_steps, edited);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(CameraTest, ADragPastTheEdgeStopsAtTheMarginInOneStep) {
    core::Manifest m = with_camera();
    m.style.overlay.position = {0.5, 0.5};
    clip::Clip& c = open_camera(m);
    Screen s({480, 300});
    auto draw = overlay(c);
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    const tk::Vec2 from = box(c).center();
    s.drag(from, {from.x + 500, from.y + 400}, draw);
    EXPECT_EQ(main_overlay(c).position.x, 1.0);
    EXPECT_EQ(main_overlay(c).position.y, 1.0);
    EXPECT_NEAR(box(c).max.x, canvas.max.x - 0.035 * 225, 1e-3);
    EXPECT_NEAR(box(c).max.y, canvas.max.y - 0.035 * 225, 1e-3);
    // Grabbing it selected the camera, paused playback and showed the inspector.
    EXPECT_EQ(c.section, Section::Camera);
    EXPECT_FALSE(playing);
    EXPECT_TRUE(shown);
    one_undo_step(c, steps, before);
}

TEST_F(CameraTest, ResizingStopsAtItsBoundsWithTheTopLeftCornerInPlace) {
    core::Manifest m = with_camera();
    m.style.overlay.position = {0.2, 0.2};
    clip::Clip& c = open_camera(m);
    c.section = Section::Camera;
    Screen s({480, 300});
    auto draw = overlay(c);
    s.frame(draw);
    const tk::Vec2 corner = box(c).min;
    // The corner handle in the accent colour; inside the outline the canvas shows through.
    EXPECT_EQ(s.at(box(c).max), (std::array<std::uint8_t, 4>{0xFF, 0xA1, 0x8C, 0xFF}));
    EXPECT_EQ(s.at(box(c).center()), (std::array<std::uint8_t, 4>{60, 66, 78, 0xFF}));
    sheet().add("camera overlay: outline and handle", s.image());
    for (const auto& [delta, size] : std::vector<std::pair<float, double>>{{300, 0.6}, {-400, 0.1}}) {
        const core::Manifest before = c.project.manifest;
        const std::size_t steps = c.history().undo_list().size();
        const tk::Vec2 handle = box(c).max;
        s.drag(handle, {handle.x + delta, handle.y + delta}, draw);
        EXPECT_DOUBLE_EQ(main_overlay(c).size, size);
        EXPECT_NEAR(box(c).min.x, corner.x, 1e-3);
        EXPECT_NEAR(box(c).min.y, corner.y, 1e-3);
        EXPECT_EQ(c.history().undo_list().size(), steps + 1);
        EXPECT_NE(c.project.manifest, before);
        s.frame(draw);
    }
    sheet().add("camera overlay: smallest", s.image());
}

TEST_F(CameraTest, WhileFocusEnlargesTheCameraTheAreasFollowTheEnlargedBox) {
    core::Manifest m = with_camera();
    m.style.overlay.position = {0.2, 0.2};
    m.style.overlay.presenter_mode = core::PresenterMode::shortcut;
    m.presenter.marks = core::Shared<std::vector<Tick>>(std::vector<Tick>{sec(1)});
    clip::Clip& c = open_camera(m);
    c.section = Section::Camera;
    c.seek(sec(3));
    const double a = c.project.frame_state_at(c.source_playhead).presenter;
    ASSERT_GT(a, 0.0);
    Screen s({480, 300});
    auto draw = overlay(c);
    s.frame(draw);
    const core::CameraOverlay o = main_overlay(c);
    const tk::Rect enlarged = overlay_box(canvas, o.expanded(a));
    const tk::AccessInfo* area = find(s, "Drag the camera to reposition it");
    ASSERT_NE(area, nullptr);
    EXPECT_NEAR(area->min.x, enlarged.min.x, 1e-3);
    EXPECT_NEAR(area->max.y, enlarged.max.y, 1e-3);
    sheet().add("camera overlay: enlarged by focus", s.image());
    s.drag(enlarged.max, {enlarged.max.x + 20, enlarged.max.y + 20}, draw);
    const double ratio = 1 + a / 2;
    EXPECT_NEAR(main_overlay(c).size, (enlarged.width() + 20) / (225 * ratio), 1e-4);
    EXPECT_NEAR(overlay_box(canvas, main_overlay(c).expanded(a)).min.x, enlarged.min.x, 1e-3);
}

// The composed frame, each canvas pixel painted as a square of the preview rectangle.
void paint_frame(tk::Ui& ui, const tk::Rect& rect, std::pair<std::uint32_t, std::uint32_t> size,
                 const std::vector<std::uint8_t>& rgba) {
    const float k = rect.width() / static_cast<float>(size.first);
    for (std::uint32_t y = 0; y < size.second; ++y)
        for (std::uint32_t x = 0; x < size.first; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * size.first + x) * 4];
            const ImVec2 lo{rect.min.x + x * k, rect.min.y + y * k};
            ui.painter()->AddRectFilled(lo, {lo.x + k, lo.y + k}, IM_COL32(p[0], p[1], p[2], 255));
        }
}

TEST_F(CameraTest, TheAreasLieOverTheCameraAsTheCompositorDrawsIt) {
    core::Manifest m = with_camera();
    m.style.overlay.position = {0.3, 0.6};
    m.style.overlay.size = 0.4;
    m.style.overlay.circle = false;
    clip::Clip& c = open_camera(m);
    c.section = Section::Camera;
    c.seek(sec(2));
    const auto [w, h] = c.canvas;
    ASSERT_GT(w, 0u);
    const float k = 6;  // points per canvas pixel
    const tk::Rect rect{{20, 20}, {20 + w * k, 20 + h * k}};
    auto with_camera_shown = c.frame_rgba();
    ASSERT_TRUE(with_camera_shown.has_value());
    core::CameraOverlay hidden = main_overlay(c);
    hidden.visible = false;
    ASSERT_TRUE(c.camera_layout(hidden).has_value());
    auto without = c.frame_rgba();
    ASSERT_TRUE(without.has_value());
    ASSERT_TRUE(undo(c).has_value());

    Screen s({20 + w * k + 20, 20 + h * k + 20});
    const std::vector<std::uint8_t> frame = *with_camera_shown;
    auto draw = [&](tk::Ui& ui) {
        paint_frame(ui, rect, c.canvas, frame);
        preview(ui, rect, c, playing, shown);
    };
    s.frame(draw);
    const tk::AccessInfo* area = find(s, "Drag the camera to reposition it");
    ASSERT_NE(area, nullptr);
    // In canvas pixels: inside the area the camera changed the picture, just outside it did not.
    const auto differs = [&](float px, float py) {
        const std::size_t at = (std::size_t(py) * w + std::size_t(px)) * 4;
        return !std::equal(frame.begin() + at, frame.begin() + at + 3, without->begin() + at);
    };
    const float x0 = (area->min.x - rect.min.x) / k, x1 = (area->max.x - rect.min.x) / k;
    const float y0 = (area->min.y - rect.min.y) / k, y1 = (area->max.y - rect.min.y) / k;
    const float my = (y0 + y1) / 2, mx = (x0 + x1) / 2;
    EXPECT_TRUE(differs(mx, my));
    EXPECT_TRUE(differs(x0 + 1, my));
    EXPECT_TRUE(differs(x1 - 1, my));
    EXPECT_TRUE(differs(mx, y0 + 1));
    EXPECT_TRUE(differs(mx, y1 - 1));
    EXPECT_FALSE(differs(x0 - 1.5f, my));
    EXPECT_FALSE(differs(x1 + 1.5f, my));
    EXPECT_FALSE(differs(mx, y0 - 1.5f));
    EXPECT_FALSE(differs(mx, y1 + 1.5f));
    sheet().add("camera overlay over the composed frame", s.image());
}

TEST_F(CameraTest, AHiddenOverlayOrACameraAwayFromThePlayheadCannotBeGrabbed) {
    b.movie("cam.mp4", "32x24", 60, 10);
    b.movie("screen.mp4", "64x48", 60, 10);
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "not at the playhead");
        core::Manifest m = with_camera();
        m.style.overlay.position = {0.5, 0.5};
        if (hidden) m.style.overlay.visible = false;
        else m.camera->edit = core::CameraEdit{sec(3), Tick{0}, sec(2)};
        b.manifest(m);
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
        session.emplace(b.session());
        clip::Clip& c = *session;
        c.seek(sec(1));
        Screen s({480, 300});
        auto draw = overlay(c);
        s.frame(draw);
        EXPECT_EQ(find(s, "Drag the camera to reposition it"), nullptr);
        const core::Manifest before = c.project.manifest;
        const tk::Vec2 from = overlay_box(canvas, m.style.overlay).center();
        s.drag(from, {from.x + 60, from.y + 30}, draw);
        EXPECT_EQ(c.project.manifest, before);
        EXPECT_EQ(c.section, Section::Clip);
    }
}

TEST_F(CameraTest, OnAnotherSectionTheOverlayMovesAndIsSelectedButHasNoHandle) {
    core::Manifest m = with_camera();
    m.style.overlay.position = {0.5, 0.5};
    clip::Clip& c = open_camera(m);
    c.section = Section::Zoom;
    Screen s({480, 300});
    auto draw = overlay(c);
    s.frame(draw);
    EXPECT_EQ(find(s, "Drag a corner to resize"), nullptr);
    EXPECT_EQ(s.at(box(c).max), (std::array<std::uint8_t, 4>{60, 66, 78, 0xFF}));
    sheet().add("camera overlay: another section, no marks", s.image());
    // A drag from just inside the corner moves the camera and keeps its size.
    const double size = main_overlay(c).size;
    const tk::Vec2 near_corner{box(c).max.x - 3, box(c).max.y - 3};
    const tk::Vec2 centre = box(c).center();
    s.drag(near_corner, {near_corner.x - 40, near_corner.y - 20}, draw);
    EXPECT_EQ(c.section, Section::Camera);
    EXPECT_DOUBLE_EQ(main_overlay(c).size, size);
    EXPECT_NEAR(box(c).center().x, centre.x - 40, 1e-3);
    EXPECT_NEAR(box(c).center().y, centre.y - 20, 1e-3);
    // From the next frame on the section is Camera, and the handle is there.
    EXPECT_NE(find(s, "Drag a corner to resize"), nullptr);
}

}  // namespace
}  // namespace orvo::ui::camera
