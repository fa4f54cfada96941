// The Background section on Xvfb: a session over a bundle written by the
// test, the section drawn in the test window with injected clicks and drags;
// the style, the undo history and the scripted file dialog checked, the
// gradient thumbnails probed, and a contact sheet of the section.

#include "design_screen.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_ui/inspector/background.hpp"
#include "orvo_ui/inspector/canvas_palette.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using clip::testing::Bundle;
using testing::Screen;
using testing::middle;
using clip::testing::undo;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

struct Section {
    explicit Section(clip::Clip& c) : clip(c) {}
    clip::Clip& clip;
    platform::ScriptedFileDialogStandIn dialog;
    std::optional<float> width;
    std::string error;
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            if (width) ui.set_width(*width);
            // Applying a preset readies the session's compositor on its own (headless) context;
            // the window's is made current again for the rest of the frame.
            GLFWwindow* window = glfwGetCurrentContext();
            if (auto r = inspector::background(ui, clip, dialog); !r) error = r.error().text();
            tk::make_context_current(window);
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip.finish_edit(ui.ctx().time());
        };
    }
};



class BackgroundSection : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override {
        section.reset();
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    void open(const core::Manifest& m) {
        b.movie("screen.mp4", "64x48", 20, 10);
        b.manifest(m);
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
        section.emplace(*session);
    }
    // Clicks a group's header open and lets its opening run out.
    void open_group(Screen& s, const std::string& title) {
        const tk::AccessInfo* h = s.find(title);
        ASSERT_NE(h, nullptr) << title;
        s.click({h->min.x + 30, h->max.y - 9}, section->draw());
        for (int i = 0; i < 12; ++i) s.frame(section->draw());
        ASSERT_TRUE(s.find(title)->on.value_or(false)) << title;
    }
    // Presses on the slider and drags past its right end.
    void slide_to_end(Screen& s, const std::string& label) {
        const tk::AccessInfo* a = s.find(label);
        ASSERT_NE(a, nullptr) << label;
        const tk::AccessInfo slider = *a;
        auto draw = section->draw();
        s.move_to({slider.min.x + 2, middle(slider).y});
        s.frame(draw);
        s.press({slider.min.x + 2, middle(slider).y});
        s.frame(draw);
        s.move_to({slider.max.x + 200, middle(slider).y});
        s.frame(draw);
        s.release({slider.max.x + 200, middle(slider).y});
        s.frame(draw);
        s.frame(draw);
    }
    std::size_t steps() const { return session->history().undo_list().size(); }
    Bundle b;
    std::optional<clip::Clip> session;
    std::optional<Section> section;
    static inline ts::ContactSheet sheet{"background_section"};
};

TEST_F(BackgroundSection, ThePaletteGridFollowsTheWidth) {
    Screen s({440, 700});
    open(core::testing::plain_manifest(2));
    auto draw = section->draw();
    for (const auto& [width, columns, cell] : std::vector<std::tuple<float, int, float>>{{400, 4, 86}, {120, 2, 58}}) {
        section->width = width;
        s.frame(draw);
        s.frame(draw);
        std::vector<const tk::AccessInfo*> cells;
        for (const auto& e : inspector::canvas_palette::kEntries) cells.push_back(s.find(std::string(e.name.en)));
        for (const auto* c : cells) {
            ASSERT_NE(c, nullptr);
            EXPECT_FLOAT_EQ(c->max.x - c->min.x, cell) << width;
            EXPECT_FLOAT_EQ(c->max.y - c->min.y, 47) << width;
        }
        // The first row holds `columns` cells 4 points apart; the next cell starts a new row.
        for (int i = 1; i < columns; ++i) {
            EXPECT_FLOAT_EQ(cells[std::size_t(i)]->min.y, cells[0]->min.y);
            EXPECT_FLOAT_EQ(cells[std::size_t(i)]->min.x, cells[std::size_t(i - 1)]->max.x + 4);
        }
        EXPECT_GT(cells[std::size_t(columns)]->min.y, cells[0]->min.y);
        sheet.add(width == 400 ? "palette at 400 points" : "palette at 120 points", s.image());
    }
}

TEST_F(BackgroundSection, ThumbnailsShowTheGradients) {
    Screen s({440, 700});
    open(core::testing::plain_manifest(2));
    auto draw = section->draw();
    section->width = 400;
    const std::size_t textures = s.ctx().textures().size();
    s.frame(draw);
    s.frame(draw);
    // One texture per gradient, made once and kept.
    EXPECT_EQ(s.ctx().textures().size(), textures + 7);
    for (int i = 0; i < 3; ++i) s.frame(draw);
    EXPECT_EQ(s.ctx().textures().size(), textures + 7);
    for (const auto& e : inspector::canvas_palette::kEntries) {
        if (e.backdrop == core::Backdrop::solid) continue;
        const tk::AccessInfo& c = *s.find(std::string(e.name.en));
        // The swatch spans 4..28 points below the cell's top; probe its middle against the thumbnail's.
        const Vec2 probe{(c.min.x + c.max.x) / 2, c.min.y + 16};
        const auto t = inspector::canvas_palette::gradient_thumbnail(e.backdrop);
        const std::size_t i = (std::size_t(20) * 96 + 48) * 4;
        const std::uint32_t want = (std::uint32_t(t[i]) << 16) | (std::uint32_t(t[i + 1]) << 8) | t[i + 2];
        EXPECT_TRUE(ts::pixel_near(s.at(probe), want, 8)) << e.name.en;
    }
    // The solid cell shows the style's colour.
    const tk::AccessInfo& solid = *s.find("Color");
    EXPECT_TRUE(ts::pixel_near(s.at({(solid.min.x + solid.max.x) / 2, solid.min.y + 16}), 0x000000, 3));
}

TEST_F(BackgroundSection, ChoicesEditOnlyWhenTheyChangeTheStyle) {
    Screen s({440, 760});
    core::Manifest m = core::testing::plain_manifest(2);
    m.style.background_rgb = {1, 2, 3};
    open(m);
    clip::Clip& c = *session;
    auto draw = section->draw();
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(s.find("Color")->selected);
    EXPECT_EQ(s.find("Custom image"), nullptr);
    ASSERT_NE(s.find("Graphite"), nullptr);  // the solid colour rows
    const std::uint64_t revision = c.revision;
    // The selected cell: no edit.
    s.click(middle(*s.find("Color")), draw);
    EXPECT_EQ(c.revision, revision);
    // A swatch: one edit; clicking it again: none.
    const core::Manifest before = c.project.manifest;
    s.click(middle(*s.find("Graphite")), draw);
    EXPECT_EQ(c.project.manifest.style.background_rgb, (core::Rgb{21, 30, 43}));
    EXPECT_EQ(c.project.manifest.style.backdrop, core::Backdrop::solid);
    const std::uint64_t after_swatch = c.revision;
    EXPECT_EQ(after_swatch, revision + 1);
    s.click(middle(*s.find("Graphite")), draw);
    EXPECT_EQ(c.revision, after_swatch);
    EXPECT_TRUE(s.find("Graphite")->selected);
    sheet.add("Graphite chosen", s.image());

    // A gradient keeps the colour; the solid rows go away; "Color" shows it again.
    s.click(middle(*s.find("Ocean")), draw);
    EXPECT_EQ(c.project.manifest.style.backdrop, core::Backdrop::ocean);
    EXPECT_EQ(c.project.manifest.style.background_rgb, (core::Rgb{21, 30, 43}));
    s.frame(draw);
    EXPECT_EQ(s.find("Graphite"), nullptr);
    EXPECT_TRUE(s.find("Ocean")->selected);
    sheet.add("Ocean chosen", s.image());
    s.click(middle(*s.find("Color")), draw);
    s.frame(draw);
    const tk::AccessInfo& solid = *s.find("Color");
    EXPECT_TRUE(ts::pixel_near(s.at({(solid.min.x + solid.max.x) / 2, solid.min.y + 10}), 0x151E2B, 3));
    EXPECT_TRUE(section->error.empty()) << section->error;

    // Each change was one undo step; undone they give the manifest back.
    EXPECT_EQ(steps(), 4u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
}

TEST_F(BackgroundSection, TheCustomImageChoiceNeedsAPicture) {
    Screen s({440, 760});
    open(core::testing::plain_manifest(2));
    clip::Clip& c = *session;
    auto draw = section->draw();
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(s.find("Custom image"), nullptr);
    // A picture picked through the dialog: stored, the image backdrop chosen, one undo step.
    const std::filesystem::path png = b.dir / "wall.png";
    ASSERT_TRUE(ts::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=80x60", "-frames:v", "1",
                         png.string()}).ok());
    const core::Manifest before = c.project.manifest;
    section->dialog.answer(std::vector<std::filesystem::path>{png});
    s.click(middle(*s.find("Add image…")), draw);
    ASSERT_TRUE(section->error.empty()) << section->error;
    ASSERT_TRUE(c.project.manifest.style.wallpaper.has_value());
    EXPECT_EQ(c.project.manifest.style.backdrop, core::Backdrop::image);
    s.frame(draw);
    ASSERT_NE(s.find("Custom image"), nullptr);
    EXPECT_TRUE(s.find("Custom image")->selected);
    EXPECT_EQ(s.find("Graphite"), nullptr);
    for (const auto& e : inspector::canvas_palette::kEntries) EXPECT_FALSE(s.find(std::string(e.name.en))->selected);
    sheet.add("custom image chosen", s.image());
    // Back to a gradient and to the picture: "Custom image" selects it again.
    s.click(middle(*s.find("Mist")), draw);
    s.click(middle(*s.find("Custom image")), draw);
    EXPECT_EQ(c.project.manifest.style.backdrop, core::Backdrop::image);
    const std::uint64_t revision = c.revision;
    s.click(middle(*s.find("Custom image")), draw);
    EXPECT_EQ(c.revision, revision);

    // A cancelled dialog changes nothing; a picture over 32 MiB is an error and changes nothing.
    const core::Manifest picked = c.project.manifest;
    s.click(middle(*s.find("Add image…")), draw);
    EXPECT_EQ(c.project.manifest, picked);
    const std::filesystem::path big = b.dir / "big.png";
    std::filesystem::copy_file(png, big);
    std::filesystem::resize_file(big, 33'554'433);
    section->dialog.answer(std::vector<std::filesystem::path>{big});
    s.click(middle(*s.find("Add image…")), draw);
    EXPECT_EQ(section->error, "The background image exceeds 32 MiB");
    EXPECT_EQ(c.project.manifest, picked);
    ASSERT_EQ(section->dialog.requests().size(), 3u);
    EXPECT_EQ(section->dialog.requests()[0].filters,
              (std::vector<platform::FileFilter>{{"Image", {"*.png", "*.jpg", "*.jpeg"}}}));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
}

// "Add image…" on a desktop with no file chooser at all says so, as "Open project…" does, with
// what brings one; nothing changes.
TEST_F(BackgroundSection, AddImageWithoutAnyFileChooserSaysSo) {
    Screen s({440, 760});
    open(core::testing::plain_manifest(2));
    clip::Clip& c = *session;
    auto draw = section->draw();
    s.frame(draw);
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    section->dialog.have_no_chooser();
    s.click(middle(*s.find("Add image…")), draw);
    EXPECT_TRUE(section->error.starts_with("This desktop has no file chooser (neither the FileChooser portal nor zenity). "))
        << section->error;
    EXPECT_NE(section->error.find("xdg-desktop-portal-gtk"), std::string::npos) << section->error;
    EXPECT_EQ(section->dialog.requests().size(), 1u);
    EXPECT_EQ(c.project.manifest, before);
}

TEST_F(BackgroundSection, CropSlidersKeepFivePercentAndResetIsOneEdit) {
    Screen s({440, 900});
    core::Manifest m = core::testing::plain_manifest(2);
    m.style.crop = {0, 60, 0, 0};
    open(m);
    clip::Clip& c = *session;
    auto draw = section->draw();
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(s.find("Left edge"), nullptr);  // closed by default
    open_group(s, "Crop recording");
    slide_to_end(s, "Left edge");
    EXPECT_EQ(c.project.manifest.style.crop.left, 35);
    EXPECT_EQ(c.project.manifest.style.crop.right, 60);
    slide_to_end(s, "Right edge");
    EXPECT_EQ(c.project.manifest.style.crop.right, 60);
    slide_to_end(s, "Bottom edge");
    EXPECT_EQ(c.project.manifest.style.crop.bottom, 95);
    slide_to_end(s, "Top edge");
    EXPECT_EQ(c.project.manifest.style.crop.top, 0);
    sheet.add("crop 35/60/0/95", s.image());
    const std::size_t before_reset = steps();
    const core::Manifest cropped = c.project.manifest;
    s.click(middle(*s.find("Reset crop")), draw);
    EXPECT_EQ(c.project.manifest.style.crop, core::Crop{});
    EXPECT_EQ(steps(), before_reset + 1);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, cropped);
    EXPECT_TRUE(section->error.empty()) << section->error;
}

TEST_F(BackgroundSection, AspectAndScreenSize) {
    Screen s({440, 760});
    open(core::testing::plain_manifest(2));
    clip::Clip& c = *session;
    auto draw = section->draw();
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(s.find("Original size")->selected);
    s.click(middle(*s.find("9:16")), draw);
    EXPECT_EQ(c.project.manifest.style.aspect, core::AspectRatio::portrait);
    const std::uint64_t revision = c.revision;
    s.click(middle(*s.find("9:16")), draw);
    EXPECT_EQ(c.revision, revision);
    // The five choices sit 2 points apart in one row.
    const tk::AccessInfo a = *s.find("16:9");
    const tk::AccessInfo b2 = *s.find("9:16");
    EXPECT_FLOAT_EQ(b2.min.x - a.max.x, 2);
    EXPECT_FLOAT_EQ(b2.min.y, a.min.y);
    // Below 230 points the choices' side padding drops from 6 to 3.
    const float wide = a.max.x - a.min.x;
    section->width = 220;
    s.frame(draw);
    s.frame(draw);
    EXPECT_FLOAT_EQ(s.find("16:9")->max.x - s.find("16:9")->min.x, wide - 6);
    section->width.reset();
    s.frame(draw);
    slide_to_end(s, "Screen size");
    EXPECT_EQ(c.project.manifest.style.screen_percent, 100);
    sheet.add("9:16 at 100 %", s.image());
}

TEST_F(BackgroundSection, PresetButtonsSaveAndApplyThroughTheDialog) {
    Screen s({440, 900});
    core::Manifest m = core::testing::plain_manifest(2);
    m.style.backdrop = core::Backdrop::amber;
    open(m);
    clip::Clip& c = *session;
    auto draw = section->draw();
    s.frame(draw);
    s.frame(draw);
    open_group(s, "Style presets");
    const std::filesystem::path file = b.dir / "look.orvostyle";
    section->dialog.answer(std::vector<std::filesystem::path>{file});
    s.click(middle(*s.find("Save style preset…")), draw);
    ASSERT_TRUE(section->error.empty()) << section->error;
    EXPECT_EQ(ts::run({"jq", "-e", "-r", ".background", file.string()}).out, "amber\n");
    // Another backdrop, then the file applied: amber again, one undo step.
    s.click(middle(*s.find("Forest")), draw);
    EXPECT_EQ(c.project.manifest.style.backdrop, core::Backdrop::forest);
    section->dialog.answer(std::vector<std::filesystem::path>{file});
    s.click(middle(*s.find("Apply style preset…")), draw);
    ASSERT_TRUE(section->error.empty()) << section->error;
    EXPECT_EQ(c.project.manifest.style.backdrop, core::Backdrop::amber);
    EXPECT_EQ(steps(), 3u);
    sheet.add("presets group open", s.image());
}

}  // namespace
}  // namespace orvo::ui
