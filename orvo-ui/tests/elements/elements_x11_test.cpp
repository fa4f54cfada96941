// Canvas elements on Xvfb: the palette, drawing new elements, their handles
// on the preview and the Element properties section, over sessions of
// bundles written by the test, driven by injected input; the graphics,
// selections and undo steps checked, and a contact sheet of the marks.

#include "design_screen.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/elements/elements.hpp"
#include "orvo_ui/elements/placement.hpp"
#include "orvo_ui/elements/toolbar.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_platform/file_dialog.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <fstream>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using clip::testing::Bundle;
using clip::testing::undo;
using core::GraphicKind;
using core::testing::sec;
using testing::middle;
using testing::Screen;
using tk::Vec2;
using Draw = std::function<void(tk::Ui&)>;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

// A 64 x 48 canvas drawn 320 x 240; the screen takes 90 % of it.
constexpr tk::Rect kPreview{{20, 20}, {340, 260}};
constexpr tk::Rect kScreen{{36, 32}, {324, 248}};
constexpr float kW = 320, kH = 240;

core::Graphic element(GraphicKind kind, core::Point a, core::Point b, double from = 0, double to = 3) {
    core::Graphic g;
    g.kind = std::move(kind);
    g.range = {sec(from), sec(to)};
    g.a = a;
    g.b = b;
    g.color = {255, 184, 55};
    g.stroke = 0.009f;
    return g;
}
core::Graphic rectangle(core::Point a, core::Point b) { return element(GraphicKind{GraphicKind::Rectangle{}}, a, b); }
core::Graphic text_block(core::Point a, core::Point b, std::string content = "Hello") {
    core::Graphic g = element(GraphicKind{core::TextBlock{std::move(content), core::TextFont::inter, 64}}, a, b);
    g.color = {255, 255, 255};
    return g;
}

Vec2 plus(Vec2 p, Vec2 d) { return {p.x + d.x, p.y + d.y}; }

// A point of the canvas on the preview.
Vec2 at(core::Point p) { return {kPreview.min.x + float(p.x) * kW, kPreview.min.y + float(p.y) * kH}; }

// The editor's preview with the palette below it and the inspector body at the right, committing
// finished gestures as the shell does.
struct Editor {
    explicit Editor(clip::Clip& c) : clip(c) {}
    clip::Clip& clip;
    platform::ScriptedFileDialogStandIn dialog;
    playback::Playback playback;
    bool inspector_visible = false;
    bool compact = false;
    float palette_width = 460;
    std::string error;
    tk::CursorIcon cursor = tk::CursorIcon::Default;
    Draw draw() {
        return [this](tk::Ui& ui) {
            ImGui::GetWindowDrawList()->AddRectFilled({kPreview.min.x, kPreview.min.y}, {kPreview.max.x, kPreview.max.y},
                                                      IM_COL32(40, 40, 40, 255));
            ImGui::GetWindowDrawList()->AddRect({kScreen.min.x, kScreen.min.y}, {kScreen.max.x, kScreen.max.y},
                                                IM_COL32(90, 90, 90, 255));
            // The session draws with its own context; the window's is current again for the interface.
            GLFWwindow* window = glfwGetCurrentContext();
            if (!clip::testing::gpu()->make_current()) error = "gpu context";
            clip::Result r;
            if (clip.placement) {
                r = elements::placement::draw_placement(ui, kPreview, clip, inspector_visible, compact);
            } else {
                r = elements::preview(ui, kPreview, clip, playback.playing, inspector_visible);
            }
            if (!r) error = r.error().text();
            cursor = ui.ctx().cursor();
            tk::Ui bar = ui.child_at({10, 280}, palette_width, tk::Layout::TopDown);
            if (auto t = elements::toolbar::toolbar(bar, clip, playback, dialog); !t) error = t.error().text();
            if (clip.section == inspector::Section::ElementProperties) {
                tk::Ui side = ui.child_at({480, 10}, 300, tk::Layout::TopDown);
                if (auto p = elements::properties(side, clip); !p) error = p.error().text();
            }
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip.finish_edit(ui.ctx().time());
            tk::make_context_current(window);
        };
    }
};

tk::Modifiers shift() {
    tk::Modifiers m;
    m.shift = true;
    return m;
}

// A primary-button drag from `from` to `to` in four moves, the modifiers held throughout; the
// frame before the release is kept for the contact sheet.
tk::Image gesture(Screen& s, Vec2 from, Vec2 to, const Draw& draw, tk::Modifiers m = {}) {
    if (m.shift) s.inject(tk::KeyEvent{tk::Key::ShiftLeft, true, false, m});
    s.move_to(from);
    s.frame(draw, 0.5);
    s.inject(tk::ButtonEvent{from, tk::PointerButton::Primary, true, m});
    s.frame(draw);
    for (int i = 1; i <= 4; ++i) {
        s.move_to({from.x + (to.x - from.x) * float(i) / 4, from.y + (to.y - from.y) * float(i) / 4});
        s.frame(draw);
    }
    tk::Image mid = s.image();
    s.inject(tk::ButtonEvent{to, tk::PointerButton::Primary, false, m});
    s.frame(draw);
    s.frame(draw);
    if (m.shift) {
        s.inject(tk::KeyEvent{tk::Key::ShiftLeft, false, false, {}});
        s.frame(draw);
    }
    return mid;
}

void click(Screen& s, Vec2 p, const Draw& draw) {
    s.frame(draw, 0.5);
    s.click(p, draw);
}

// The window's picture with the session's composed frame (elements included) put under the marks:
// every pixel of the preview that still shows its plain fill takes the frame's pixel there.
tk::Image with_frame(const tk::Image& window, clip::Clip& c) {
    tk::Image out = window;
    if (!clip::testing::gpu()->make_current()) return out;
    const auto frame = c.frame_rgba();
    if (!frame || c.canvas.first == 0 || c.canvas.second == 0) return out;
    const auto [cw, ch] = c.canvas;
    for (std::uint32_t y = std::uint32_t(kPreview.min.y); y < std::uint32_t(kPreview.max.y); ++y) {
        for (std::uint32_t x = std::uint32_t(kPreview.min.x); x < std::uint32_t(kPreview.max.x); ++x) {
            const std::size_t i = (std::size_t(y) * out.width + x) * 4;
            if (out.rgba[i] != 40 || out.rgba[i + 1] != 40 || out.rgba[i + 2] != 40) continue;
            const auto fx = std::min(cw - 1, std::uint32_t((float(x) - kPreview.min.x) / kW * float(cw)));
            const auto fy = std::min(ch - 1, std::uint32_t((float(y) - kPreview.min.y) / kH * float(ch)));
            const std::size_t j = (std::size_t(fy) * cw + fx) * 4;
            std::copy_n(frame->begin() + std::ptrdiff_t(j), 3, out.rgba.begin() + std::ptrdiff_t(i));
        }
    }
    return out;
}

// Two clicks in quick succession, then frames for the field to take the keyboard.
void double_click(Screen& s, Vec2 p, const Draw& draw) {
    s.move_to(p);
    s.frame(draw, 0.5);
    for (int i = 0; i < 2; ++i) {
        s.press(p);
        s.frame(draw);
        s.release(p);
        s.frame(draw);
    }
    s.frame(draw);
    s.frame(draw);
}

Vec2 size_in_points(const core::Graphic& g, float w = kW, float h = kH) {
    return {float(std::abs(g.b.x - g.a.x)) * w, float(std::abs(g.b.y - g.a.y)) * h};
}

class Elements : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override {
        editor.reset();
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    clip::Clip& open(core::Manifest m) {
        b.movie("screen.mp4", "64x48", int(m.duration.to_seconds() * 10), 10);
        b.manifest(m);
        EXPECT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
        session->seek(sec(1));
        editor.emplace(*session);
        return *session;
    }
    clip::Clip& open(std::vector<core::Graphic> graphics) {
        core::Manifest m = core::testing::plain_manifest(3);
        m.graphics = std::move(graphics);
        return open(std::move(m));
    }
    // One text element of this content with its field focused by a double click on it.
    clip::Clip& typing_into(Screen& s, const std::string& content, Draw& draw) {
        clip::Clip& c = open({text_block({0.1, 0.1}, {0.5, 0.3}, content)});
        c.section = inspector::Section::ElementProperties;
        draw = editor->draw();
        double_click(s, at({0.3, 0.2}), draw);
        EXPECT_TRUE(ImGui::GetIO().WantTextInput);
        return c;
    }
    // The gesture gave exactly one undo step, and undo gives back the manifest before it.
    void one_undo_step(const core::Manifest& before, std::size_t steps) {
        clip::Clip& c = *session;
        ASSERT_EQ(c.history().undo_list().size(), steps + 1);
        ASSERT_TRUE(undo(c).has_value());
        EXPECT_EQ(c.project.manifest, before);
    }
    Bundle b;
    std::optional<clip::Clip> session;
    std::optional<Editor> editor;
    static inline ts::ContactSheet sheet{"elements"};
};

// ---- Drawing new elements --------------------------------------------------

TEST_F(Elements, ASquareStartedNearTheRightEdgeStopsThereAndIsOneUndoStep) {
    Screen s({800, 600});
    clip::Clip& c = open(std::vector<core::Graphic>{});
    auto draw = editor->draw();
    c.placement = elements::toolbar::armed(GraphicKind{GraphicKind::Rectangle{}});
    s.move_to({200, 150});
    s.frame(draw);
    s.frame(draw);
    ASSERT_NE(s.find("Drag to draw a rectangle · Shift for a square · Esc for selection"), nullptr);
    EXPECT_EQ(editor->cursor, tk::CursorIcon::Crosshair);
    sheet.add("armed rectangle: the hint", s.image());
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();

    sheet.add("square while dragging", gesture(s, {320, 100}, {420, 160}, draw, shift()));
    ASSERT_EQ(c.project.manifest.graphics.size(), 1u) << editor->error;
    const core::Graphic& g = c.project.manifest.graphics[0];
    EXPECT_NEAR(size_in_points(g).x, 20, 1e-3);
    EXPECT_NEAR(size_in_points(g).y, 20, 1e-3);
    EXPECT_NEAR(g.a.x, 300.0 / kW, 1e-6);
    EXPECT_NEAR(g.b.x, 1.0, 1e-9);
    EXPECT_EQ(g.range, (core::Trim{sec(1), sec(3)}));
    EXPECT_EQ(g.color, (core::Rgb{255, 184, 55}));
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(0));
    EXPECT_EQ(c.section, inspector::Section::ElementProperties);
    EXPECT_TRUE(editor->inspector_visible);
    // The tool stays armed.
    ASSERT_TRUE(c.placement.has_value());
    EXPECT_FALSE(c.placement->dragging);
    one_undo_step(before, steps);
}

TEST_F(Elements, RectanglesGrowLeftInTheRightHalfAndLinesStraighten) {
    Screen s({800, 600});
    clip::Clip& c = open(std::vector<core::Graphic>{});
    auto draw = editor->draw();
    c.placement = elements::toolbar::armed(GraphicKind{GraphicKind::Rectangle{}});
    gesture(s, {250, 100}, {250, 150}, draw, shift());
    ASSERT_EQ(c.project.manifest.graphics.size(), 1u) << editor->error;
    EXPECT_NEAR(c.project.manifest.graphics[0].a.x, (200.0 - 20) / kW, 1e-6);
    EXPECT_NEAR(c.project.manifest.graphics[0].b.x, (250.0 - 20) / kW, 1e-6);

    // (2, 50): no rectangle, but a line.
    gesture(s, {100, 60}, {102, 110}, draw);
    EXPECT_EQ(c.project.manifest.graphics.size(), 1u);
    c.placement = elements::toolbar::armed(GraphicKind{GraphicKind::Line{}});
    gesture(s, {100, 60}, {102, 110}, draw);
    ASSERT_EQ(c.project.manifest.graphics.size(), 2u);

    gesture(s, {60, 150}, {90, 180}, draw, shift());
    gesture(s, {60, 200}, {90, 231}, draw, shift());
    ASSERT_EQ(c.project.manifest.graphics.size(), 4u);
    const core::Graphic& flat = c.project.manifest.graphics[2];
    const core::Graphic& upright = c.project.manifest.graphics[3];
    EXPECT_EQ(flat.a.y, flat.b.y);
    EXPECT_NEAR((flat.b.x - flat.a.x) * kW, 30, 1e-3);
    EXPECT_EQ(upright.a.x, upright.b.x);
    EXPECT_NEAR((upright.b.y - upright.a.y) * kH, 31, 1e-3);
    s.frame(draw);
    sheet.add("lines drawn; the last one selected", with_frame(s.image(), c));
}

TEST_F(Elements, AGifDrawnOutKeepsItsAspect) {
    Screen s({800, 600});
    clip::Clip& c = open(std::vector<core::Graphic>{});
    ASSERT_TRUE(encode::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=200x100:rate=5", "-frames:v", "3",
                                         (b.dir.path() / "wave.gif").string()}));
    auto draw = editor->draw();
    editor->dialog.answer(std::vector<std::filesystem::path>{b.dir.path() / "wave.gif"});
    s.frame(draw);
    const tk::AccessInfo* import = s.find("Import GIF…");
    ASSERT_NE(import, nullptr);
    click(s, middle(*import), draw);
    ASSERT_TRUE(c.placement.has_value()) << editor->error;
    EXPECT_EQ(c.placement->kind.type(), GraphicKind::Type::gif);
    EXPECT_TRUE(c.placement->keep_aspect);
    EXPECT_FLOAT_EQ(c.placement->aspect, 2.0f);
    ASSERT_EQ(editor->dialog.requests().size(), 1u);
    EXPECT_EQ(editor->dialog.requests()[0].filters, (std::vector<platform::FileFilter>{{"GIF", {"*.gif"}}}));

    gesture(s, {100, 60}, {190, 150}, draw);
    sheet.add("GIF drawn out", with_frame(s.image(), c));
    ASSERT_EQ(c.project.manifest.graphics.size(), 1u) << editor->error;
    EXPECT_NEAR(size_in_points(c.project.manifest.graphics[0]).x, 90, 1e-3);
    EXPECT_NEAR(size_in_points(c.project.manifest.graphics[0]).y, 45, 1e-3);

    // Its properties: the opacity besides what every kind shows.
    c.section = inspector::Section::ElementProperties;
    c.selected_graphic = 0;
    s.frame(draw);
    for (const char* absent : {"Text content", "Font", "Blur strength", "Color", "Fill", "Stroke"})
        EXPECT_EQ(s.find(absent), nullptr) << absent;
    for (const char* shown : {"Opacity", "Selected element", "Visible", "Timing", "Send backward", "Bring forward", "Delete"})
        EXPECT_NE(s.find(shown), nullptr) << shown;
}

TEST_F(Elements, ABlurDrawnWhileZoomedInIsPlacedOnTheSourceFrame) {
    Screen s({800, 600});
    core::Manifest m = core::testing::plain_manifest(3);
    m.zoom = {core::ZoomKeyframe{false, sec(0), 2.0, core::ZoomTarget::point({0.5, 0.5})}};
    clip::Clip& c = open(std::move(m));
    const core::timeline::Zoom z = c.project.frame_state_at(sec(1)).zoom;
    ASSERT_DOUBLE_EQ(z.scale, 2.0);
    auto draw = editor->draw();
    c.placement = elements::toolbar::armed(GraphicKind{GraphicKind::Blur{55}});
    gesture(s, {150, 110}, {210, 170}, draw);
    ASSERT_EQ(c.project.manifest.graphics.size(), 1u) << editor->error;
    // The whole source frame is 2 x 288 by 2 x 216 points around the screen's centre (180, 140).
    const double fw = 576, fh = 432, ox = 180 - z.x * fw, oy = 140 - z.y * fh;
    const core::Graphic& g = c.project.manifest.graphics[0];
    EXPECT_NEAR(g.a.x, (150 - ox) / fw, 1e-6);
    EXPECT_NEAR(g.a.y, (110 - oy) / fh, 1e-6);
    EXPECT_NEAR(g.b.x, (210 - ox) / fw, 1e-6);
    EXPECT_NEAR(g.b.y, (170 - oy) / fh, 1e-6);
    EXPECT_EQ(g.color, (core::Rgb{26, 27, 32}));
}

TEST_F(Elements, TheSixtyFourthElementIsAddedThenThePaletteAndTheReleaseRefuse) {
    Screen s({800, 600});
    std::vector<core::Graphic> many(63, rectangle({0.1, 0.1}, {0.2, 0.2}));
    clip::Clip& c = open(std::move(many));
    auto draw = editor->draw();
    c.placement = elements::toolbar::armed(GraphicKind{GraphicKind::Ellipse{}});
    gesture(s, {200, 100}, {260, 150}, draw);
    ASSERT_EQ(c.project.manifest.graphics.size(), 64u) << editor->error;
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(63));
    s.frame(draw);
    for (const elements::toolbar::Tool& tool : elements::toolbar::tools()) {
        const tk::AccessInfo* entry = s.find(std::string(tool.label.get()));
        ASSERT_NE(entry, nullptr) << tool.label.en;
        EXPECT_EQ(entry->enabled, tool.label.en == std::string_view("Selection tool")) << tool.label.en;
    }
    gesture(s, {200, 180}, {260, 230}, draw);
    EXPECT_EQ(editor->error, "This project already contains 64 elements");
    EXPECT_EQ(c.project.manifest.graphics.size(), 64u);

    // "More element tools" stays usable while it holds the selection tool.
    editor->palette_width = 83;
    s.frame(draw);
    EXPECT_TRUE(s.find("More element tools")->enabled);
    editor->palette_width = 120;
    s.frame(draw);
    EXPECT_TRUE(s.find("Selection tool")->enabled);
    EXPECT_FALSE(s.find("More element tools")->enabled);
}

TEST_F(Elements, InTheCompactLayoutOnlyATextElementOpensTheInspectorWithItsFieldFocused) {
    Screen s({800, 600});
    clip::Clip& c = open(std::vector<core::Graphic>{});
    editor->compact = true;
    auto draw = editor->draw();
    c.placement = elements::toolbar::armed(GraphicKind{GraphicKind::Rectangle{}});
    gesture(s, {60, 60}, {120, 120}, draw);
    ASSERT_EQ(c.project.manifest.graphics.size(), 1u);
    EXPECT_FALSE(editor->inspector_visible);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);

    c.placement = elements::toolbar::armed_text();
    EXPECT_EQ(c.placement->kind.as_text()->content, "Your text");
    gesture(s, {150, 60}, {300, 120}, draw);
    ASSERT_EQ(c.project.manifest.graphics.size(), 2u) << editor->error;
    EXPECT_TRUE(editor->inspector_visible);
    c.placement.reset();
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    sheet.add("text drawn: its field focused", with_frame(s.image(), c));
}

// ---- Handles ----------------------------------------------------------------

TEST_F(Elements, ABodyDraggedPastTheEdgeStopsFlushKeepingItsSize) {
    Screen s({800, 600});
    clip::Clip& c = open({rectangle({0.5, 0.5}, {0.75, 0.75})});
    auto draw = editor->draw();
    editor->playback.playing = true;
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    gesture(s, at({0.6, 0.6}), plus(at({0.6, 0.6}), {200, 20}), draw);
    const core::Graphic& g = c.project.manifest.graphics[0];
    EXPECT_NEAR(g.b.x, 1.0, 1e-12);
    EXPECT_NEAR(g.a.x, 0.75, 1e-12);
    EXPECT_NEAR(g.a.y, 0.5 + 20.0 / kH, 1e-6);
    EXPECT_NEAR(g.b.y - g.a.y, 0.25, 1e-9);
    EXPECT_FALSE(editor->playback.playing);
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(0));
    EXPECT_EQ(c.section, inspector::Section::ElementProperties);
    EXPECT_TRUE(editor->inspector_visible);
    s.frame(draw);
    sheet.add("moved flush right: outline and handles", with_frame(s.image(), c));
    one_undo_step(before, steps);
}

TEST_F(Elements, HandlesResizeWithinValidBoxesOnly) {
    Screen s({800, 600});
    core::Graphic circle = element(GraphicKind{GraphicKind::Circle{}}, {0.1, 0.5}, {0.1 + 60.0 / kW, 0.5 + 60.0 / kH});
    core::Graphic line = element(GraphicKind{GraphicKind::Line{}}, {0.6, 0.1}, {0.8, 0.3});
    clip::Clip& c = open({rectangle({0.25, 0.1}, {0.5, 0.3}), circle, line});
    auto draw = editor->draw();
    c.section = inspector::Section::ElementProperties;

    // The rectangle's b handle dragged left past a: the last valid size stays.
    c.selected_graphic = 0;
    s.frame(draw);
    const core::Graphic rect_before = c.project.manifest.graphics[0];
    gesture(s, at(rect_before.b), plus(at(rect_before.b), {-120, 0}), draw);
    const core::Graphic& rect = c.project.manifest.graphics[0];
    EXPECT_EQ(rect.a, rect_before.a);
    EXPECT_GT(rect.b.x, rect.a.x);
    EXPECT_LT(rect.b.x, rect_before.b.x);
    EXPECT_EQ(rect.b.y, rect_before.b.y);

    // The circle's b handle dragged (40, 10): the side grows by 10 points.
    c.selected_graphic = 1;
    s.frame(draw);
    gesture(s, at(circle.b), plus(at(circle.b), {40, 10}), draw);
    EXPECT_EQ(c.project.manifest.graphics[1].a, circle.a);
    EXPECT_NEAR(size_in_points(c.project.manifest.graphics[1]).x, 70, 1e-3);
    EXPECT_NEAR(size_in_points(c.project.manifest.graphics[1]).y, 70, 1e-3);

    // The line's end dropped onto its start: ignored.
    c.selected_graphic = 2;
    s.frame(draw);
    const core::Manifest before_line = c.project.manifest;
    gesture(s, at(line.b), at(line.a), draw);
    const core::Graphic& l = c.project.manifest.graphics[2];
    EXPECT_NE(l.a, l.b);
    EXPECT_EQ(l.a, line.a);
    s.frame(draw);
    sheet.add("line selected: its handles", with_frame(s.image(), c));
}

TEST_F(Elements, TheLaterOfTwoOverlappingElementsIsPickedAndADoubleClickFocusesText) {
    Screen s({800, 600});
    clip::Clip& c = open({rectangle({0.2, 0.2}, {0.6, 0.6}), text_block({0.3, 0.3}, {0.7, 0.7})});
    auto draw = editor->draw();
    c.section = inspector::Section::Clip;
    click(s, at({0.4, 0.4}), draw);
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(1));
    EXPECT_EQ(c.section, inspector::Section::ElementProperties);
    click(s, at({0.25, 0.25}), draw);
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(0));
    s.frame(draw);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);

    double_click(s, at({0.65, 0.65}), draw);
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(1));
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(c.project.manifest.graphics[1].kind.as_text()->content, "Hello");
}

TEST_F(Elements, ABlurInAZoomedPreviewMovesByThePointerOverTheZoomedFrame) {
    Screen s({800, 600});
    core::Manifest m = core::testing::plain_manifest(3);
    m.zoom = {core::ZoomKeyframe{false, sec(0), 2.0, core::ZoomTarget::point({0.5, 0.5})}};
    m.graphics = {element(GraphicKind{GraphicKind::Blur{40}}, {0.4, 0.4}, {0.6, 0.6})};
    clip::Clip& c = open(std::move(m));
    auto draw = editor->draw();
    // The source frame is 576 x 432 points around (180, 140): the blur's middle is there too.
    const Vec2 middle_of_blur{180, 140};
    gesture(s, middle_of_blur, plus(middle_of_blur, {36, -27}), draw);
    const core::Graphic& g = c.project.manifest.graphics[0];
    EXPECT_NEAR(g.a.x, 0.4 + 36.0 / 576, 1e-6);
    EXPECT_NEAR(g.a.y, 0.4 - 27.0 / 432, 1e-6);
    EXPECT_NEAR(g.b.x - g.a.x, 0.2, 1e-9);
}

TEST_F(Elements, HiddenElementsAndElementsOutsideThePlayheadCannotBePicked) {
    Screen s({800, 600});
    core::Graphic hidden = rectangle({0.1, 0.1}, {0.4, 0.4});
    hidden.visible = false;
    core::Graphic later = rectangle({0.5, 0.5}, {0.9, 0.9});
    later.range = {sec(2), sec(3)};
    clip::Clip& c = open({hidden, later});
    auto draw = editor->draw();
    click(s, at({0.25, 0.25}), draw);
    click(s, at({0.7, 0.7}), draw);
    EXPECT_FALSE(c.selected_graphic.has_value());
    EXPECT_EQ(c.section, inspector::Section::Clip);
}

// ---- The palette ------------------------------------------------------------

TEST_F(Elements, ThePaletteShowsWhatFitsAndTheRestBehindMore) {
    Screen s({800, 600});
    open(std::vector<core::Graphic>{});
    auto draw = editor->draw();
    const auto inline_count = [&] {
        std::size_t n = 0;
        for (const elements::toolbar::Tool& tool : elements::toolbar::tools())
            if (s.find(std::string(tool.label.get()))) ++n;
        return n;
    };
    editor->palette_width = 444;
    s.frame(draw);
    EXPECT_EQ(inline_count(), 12u);
    EXPECT_EQ(s.find("More element tools"), nullptr);
    sheet.add("palette: twelve columns", s.image());

    editor->palette_width = 443;
    s.frame(draw);
    EXPECT_EQ(inline_count(), 10u);
    EXPECT_NE(s.find("Import GIF…"), nullptr);
    EXPECT_EQ(s.find("Redact area"), nullptr);
    EXPECT_EQ(s.find("Spotlight area"), nullptr);
    ASSERT_NE(s.find("More element tools"), nullptr);

    editor->palette_width = 83;
    s.frame(draw);
    EXPECT_EQ(inline_count(), 0u);
    const tk::AccessInfo* more = s.find("More element tools");
    ASSERT_NE(more, nullptr);
    click(s, middle(*more), draw);
    s.frame(draw);
    EXPECT_EQ(inline_count(), 12u);
    sheet.add("one column: the menu of all twelve", s.image());
    // Choosing the arrow from the menu arms it and closes the menu.
    const tk::AccessInfo* arrow = s.find("Arrow");
    ASSERT_NE(arrow, nullptr);
    click(s, middle(*arrow), draw);
    s.frame(draw);
    ASSERT_TRUE(session->placement.has_value());
    EXPECT_EQ(session->placement->kind.type(), GraphicKind::Type::arrow);
    EXPECT_EQ(inline_count(), 0u);
    EXPECT_TRUE(s.find("More element tools")->selected);
}

TEST_F(Elements, ACancelledGifStillStopsPlaybackAndOversizedGifsAreRefused) {
    Screen s({800, 600});
    clip::Clip& c = open(std::vector<core::Graphic>{});
    auto draw = editor->draw();
    c.placement = elements::toolbar::armed(GraphicKind{GraphicKind::Blur{30}});
    editor->playback.playing = true;
    editor->playback.stop_point = sec(2);
    s.frame(draw);
    // An armed blur of another strength than the palette's: its entry is not active.
    EXPECT_FALSE(s.find("Blur area")->selected);
    EXPECT_FALSE(s.find("Selection tool")->selected);
    editor->dialog.answer(std::nullopt);
    click(s, middle(*s.find("Import GIF…")), draw);
    EXPECT_FALSE(editor->playback.playing);
    EXPECT_FALSE(editor->playback.stop_point.has_value());
    ASSERT_TRUE(c.placement.has_value());
    EXPECT_EQ(c.placement->kind, (GraphicKind{GraphicKind::Blur{30}}));
    EXPECT_TRUE(editor->error.empty());

    // A real GIF padded to exactly 8 MiB passes the size check; one byte more does not.
    ASSERT_TRUE(encode::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=40x20:rate=5", "-frames:v", "2",
                                         (b.dir.path() / "small.gif").string()}));
    const auto padded = [&](std::size_t size) {
        const auto path = b.dir.path() / ("padded-" + std::to_string(size) + ".gif");
        std::filesystem::copy_file(b.dir.path() / "small.gif", path);
        std::filesystem::resize_file(path, size);
        return path;
    };
    const std::size_t limit = 8u << 20;
    editor->dialog.answer(std::vector<std::filesystem::path>{padded(limit)});
    click(s, middle(*s.find("Import GIF…")), draw);
    EXPECT_EQ(editor->error, "");
    ASSERT_TRUE(c.placement.has_value());
    EXPECT_EQ(c.placement->kind.type(), GraphicKind::Type::gif);
    EXPECT_FLOAT_EQ(c.placement->aspect, 2.0f);
    c.placement = elements::toolbar::armed(GraphicKind{GraphicKind::Line{}});
    editor->dialog.answer(std::vector<std::filesystem::path>{padded(limit + 1)});
    click(s, middle(*s.find("Import GIF…")), draw);
    EXPECT_EQ(editor->error, "GIF exceeds 8 MiB");
    // The armed tool is unchanged by the refused file.
    EXPECT_EQ(c.placement->kind.type(), GraphicKind::Type::line);
}

TEST_F(Elements, ThePlaceCommandsArmAreasUnlessTheScreenIsHiddenOrTheProjectIsFull) {
    Screen s({800, 600});
    clip::Clip& c = open({rectangle({0.1, 0.1}, {0.2, 0.2})});
    auto draw = editor->draw();
    EXPECT_FALSE(elements::toolbar::place_enabled(nullptr, true));
    EXPECT_FALSE(elements::toolbar::place_enabled(&c, false));
    EXPECT_TRUE(elements::toolbar::place_enabled(&c, true));
    editor->playback.playing = true;
    editor->inspector_visible = true;
    elements::toolbar::place_area(c, GraphicKind{GraphicKind::Blur{elements::toolbar::kBlurStrength}},
                                  editor->playback, false, editor->inspector_visible);
    EXPECT_FALSE(editor->playback.playing);
    EXPECT_TRUE(editor->inspector_visible);
    ASSERT_TRUE(c.placement.has_value());
    EXPECT_TRUE(elements::toolbar::tools()[6].insert.active(c.placement));
    EXPECT_FALSE(c.placement->keep_aspect);
    // The compact layout frees the preview for drawing.
    elements::toolbar::place_area(c, GraphicKind{GraphicKind::Redact{}}, editor->playback, true,
                                  editor->inspector_visible);
    EXPECT_FALSE(editor->inspector_visible);

    core::Style hidden = c.project.manifest.style;
    hidden.hide_screen = true;
    ASSERT_TRUE(c.style(hidden).has_value());
    EXPECT_FALSE(elements::toolbar::place_enabled(&c, true));
    c.placement.reset();
    s.frame(draw);
    for (const char* area : {"Redact area", "Blur area", "Spotlight area"}) EXPECT_FALSE(s.find(area)->enabled) << area;
    EXPECT_TRUE(s.find("Rectangle")->enabled);
    hidden.hide_screen = false;
    ASSERT_TRUE(c.style(hidden).has_value());
    ASSERT_TRUE(c.graphics(std::vector<core::Graphic>(64, rectangle({0.1, 0.1}, {0.2, 0.2}))).has_value());
    EXPECT_FALSE(elements::toolbar::place_enabled(&c, true));
}

// ---- The properties section -----------------------------------------------

TEST_F(Elements, EachKindShowsItsControls) {
    Screen s({800, 700});
    using K = GraphicKind;
    const std::vector<std::pair<K, std::vector<bool>>> kinds{
        // text controls, blur strength, color, opacity, fill, stroke
        {K{K::Line{}}, {false, false, true, true, false, true}},
        {K{K::Arrow{}}, {false, false, true, true, false, true}},
        {K{K::Rectangle{}}, {false, false, true, true, true, true}},
        {K{K::Ellipse{}}, {false, false, true, true, true, true}},
        {K{K::RoundedSquare{}}, {false, false, true, true, true, true}},
        {K{K::Circle{}}, {false, false, true, true, true, true}},
        {K{K::Redact{}}, {false, false, true, false, false, false}},
        {K{K::Blur{40}}, {false, true, false, false, false, false}},
        {K{K::Spotlight{}}, {false, false, false, true, false, false}},
        {K{core::TextBlock{"Hi", core::TextFont::inter, 64}}, {true, false, true, true, false, false}},
    };
    std::vector<core::Graphic> graphics;
    for (const auto& [kind, _] : kinds) graphics.push_back(element(kind, {0.1, 0.1}, {0.3, 0.3}));
    clip::Clip& c = open(graphics);
    c.section = inspector::Section::ElementProperties;
    auto draw = editor->draw();
    const std::vector<std::string> names{"Text content", "Blur strength", "Color", "Opacity", "Fill", "Stroke"};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        c.selected_graphic = i;
        s.frame(draw);
        for (std::size_t n = 0; n < names.size(); ++n) {
            EXPECT_EQ(s.find(names[n]) != nullptr, kinds[i].second[n]) << i << " " << names[n];
        }
        for (const char* always : {"Selected element", "Visible", "Timing", "Send backward", "Bring forward", "Delete"}) {
            EXPECT_NE(s.find(always), nullptr) << i << " " << always;
        }
        if (kinds[i].second[0]) {
            EXPECT_NE(s.find("Font"), nullptr);
            EXPECT_NE(s.find("Font size"), nullptr);
        }
    }
    sheet.add("properties of a text block", s.image());
}

TEST_F(Elements, TheLastElementIsShownWithoutASelectionAndOpacityAndStrokeShowPercent) {
    Screen s({800, 700});
    core::Graphic first = rectangle({0.1, 0.1}, {0.3, 0.3});
    first.opacity = 128;
    core::Graphic last = rectangle({0.4, 0.4}, {0.6, 0.6});
    clip::Clip& c = open({first, last});
    c.section = inspector::Section::ElementProperties;
    auto draw = editor->draw();
    s.frame(draw);
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(1));
    EXPECT_EQ(s.find("Selected element")->description, "2 · Rectangle");
    EXPECT_EQ(s.find("Opacity")->description, "100%");
    EXPECT_EQ(s.find("Stroke")->description, "0.9%");
    EXPECT_TRUE(s.find("Send backward")->enabled);
    EXPECT_FALSE(s.find("Bring forward")->enabled);
    c.selected_graphic = 0;
    s.frame(draw);
    EXPECT_EQ(s.find("Opacity")->description, "50%");
    EXPECT_FALSE(s.find("Send backward")->enabled);
    EXPECT_TRUE(s.find("Bring forward")->enabled);
    sheet.add("properties: the first of two selected", with_frame(s.image(), c));

    // Filling hides the stroke and keeps it.
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, middle(*s.find("Fill")), draw);
    EXPECT_TRUE(c.project.manifest.graphics[0].filled);
    EXPECT_EQ(s.find("Stroke"), nullptr);
    EXPECT_FLOAT_EQ(c.project.manifest.graphics[0].stroke, 0.009f);
    one_undo_step(before, steps);
}

TEST_F(Elements, TypedPercentagesAreStoredAsBytes) {
    Screen s({800, 700});
    clip::Clip& c = open({rectangle({0.1, 0.1}, {0.3, 0.3})});
    c.section = inspector::Section::ElementProperties;
    auto draw = editor->draw();
    s.frame(draw);
    const auto type_percent = [&](const std::string& text) {
        const Vec2 p = middle(*s.find("Opacity"));
        tk::Modifiers ctrl;
        ctrl.command = ctrl.mac_cmd = true;
        s.move_to(p);
        s.frame(draw, 0.5);
        s.inject(tk::KeyEvent{tk::Key::ControlLeft, true, false, ctrl});
        s.frame(draw);
        s.inject(tk::ButtonEvent{p, tk::PointerButton::Primary, true, ctrl});
        s.frame(draw);
        s.inject(tk::ButtonEvent{p, tk::PointerButton::Primary, false, ctrl});
        s.frame(draw);
        s.inject(tk::KeyEvent{tk::Key::ControlLeft, false, false, {}});
        s.frame(draw);
        s.key(tk::Key::Backspace);
        s.frame(draw);
        s.inject(tk::TextEvent{text});
        s.frame(draw);
        s.key(tk::Key::Enter);
        s.frame(draw);
        s.frame(draw);
    };
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    type_percent("50");
    EXPECT_EQ(c.project.manifest.graphics[0].opacity, 128);
    one_undo_step(before, steps);
    type_percent("1");
    EXPECT_EQ(c.project.manifest.graphics[0].opacity, 3);
}

TEST_F(Elements, PastedControlCharactersNeverReachTheText) {
    Screen s({800, 700});
    Draw draw;
    // A double click on the element focuses its field.
    clip::Clip& c = typing_into(s, "ab", draw);
    ImGui::SetClipboardText("x\x1by\x07z");
    tk::Modifiers ctrl;
    ctrl.command = ctrl.mac_cmd = true;
    s.inject(tk::KeyEvent{tk::Key::V, true, false, ctrl});
    s.inject(tk::KeyEvent{tk::Key::V, false, false, ctrl});
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.graphics[0].kind.as_text()->content, "xyz");
}

TEST_F(Elements, EscapeEndsTheTypingAndKeepsTheTypedText) {
    Screen s({800, 700});
    Draw draw;
    clip::Clip& c = typing_into(s, "ab", draw);
    s.inject(tk::TextEvent{"Hello Linux"});
    s.frame(draw);
    s.frame(draw);
    ASSERT_EQ(c.project.manifest.graphics[0].kind.as_text()->content, "Hello Linux");
    s.key(tk::Key::Escape);
    s.frame(draw);
    s.frame(draw);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(c.project.manifest.graphics[0].kind.as_text()->content, "Hello Linux");
    // One undo takes the typing back.
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest.graphics[0].kind.as_text()->content, "ab");
}

TEST_F(Elements, TheTextFieldTakesAtMost2048Characters) {
    Screen s({800, 700});
    // 2046 characters, two of them Cyrillic (two bytes each).
    const std::string start = "\xd0\x96\xd0\x96" + std::string(2044, 'a');
    Draw draw;
    clip::Clip& c = typing_into(s, start, draw);
    // Typing over the selected text replaces it.
    s.inject(tk::TextEvent{"xy"});
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.graphics[0].kind.as_text()->content, "xy");
    // A click elsewhere lets the field go, then the typing is undone.
    click(s, {700, 650}, draw);
    s.frame(draw);
    s.frame(draw);
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    ASSERT_TRUE(undo(c).has_value());
    ASSERT_EQ(c.project.manifest.graphics[0].kind.as_text()->content, start);
    double_click(s, at({0.3, 0.2}), draw);
    s.key(tk::Key::End);
    s.frame(draw);
    s.inject(tk::TextEvent{"bcd"});
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.graphics[0].kind.as_text()->content, start + "bc");
}

TEST_F(Elements, TheHintAndTheConstraintFollowTheBoundShapeKey) {
    Screen s({800, 600});
    Bindings bindings;
    bindings.shape = GestureKey::command;
    bindings.install(s.ctx());
    clip::Clip& c = open(std::vector<core::Graphic>{});
    auto draw = editor->draw();
    c.placement = elements::toolbar::armed(GraphicKind{GraphicKind::Ellipse{}});
    s.frame(draw);
    EXPECT_NE(s.find("Drag to draw an oval · Ctrl for a circle · Esc for selection"), nullptr);
    // Shift no longer makes a circle.
    gesture(s, {100, 60}, {160, 100}, draw, shift());
    ASSERT_EQ(c.project.manifest.graphics.size(), 1u);
    EXPECT_NEAR(size_in_points(c.project.manifest.graphics[0]).x, 60, 1e-3);
    EXPECT_NEAR(size_in_points(c.project.manifest.graphics[0]).y, 40, 1e-3);
}

TEST_F(Elements, DeletingTheLastOfThreeSelectsTheNewLast) {
    Screen s({800, 700});
    clip::Clip& c = open({rectangle({0.1, 0.1}, {0.2, 0.2}), rectangle({0.3, 0.3}, {0.4, 0.4}),
                          element(GraphicKind{GraphicKind::Line{}}, {0.5, 0.5}, {0.6, 0.7})});
    c.section = inspector::Section::ElementProperties;
    auto draw = editor->draw();
    s.frame(draw);
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(2));
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, middle(*s.find("Delete")), draw);
    ASSERT_EQ(c.project.manifest.graphics.size(), 2u);
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(1));
    one_undo_step(before, steps);

    // Bring forward moves the first one up: only the order changes.
    c.selected_graphic = 0;
    s.frame(draw);
    std::vector<core::Graphic> swapped = c.project.manifest.graphics;
    std::swap(swapped[0], swapped[1]);
    click(s, middle(*s.find("Bring forward")), draw);
    EXPECT_EQ(c.project.manifest.graphics, swapped);
    EXPECT_EQ(c.selected_graphic, std::optional<std::size_t>(1));
}

}  // namespace
}  // namespace orvo::ui
