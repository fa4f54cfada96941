// Style preset files: the written form read back by jq, the reader's rules
// and checks on hand-written files, and applying through a real edit session
// (one undo step; every refusal leaves the style as it was).

#include "orvo_ui/presets/presets.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::ui::presets {
namespace {

using clip::testing::Bundle;
using test_support::TempDir;

// A style that differs from the defaults in every member a preset carries.
core::Style rich_style() {
    core::Style s;
    s.aspect = core::AspectRatio::portrait;
    s.screen_percent = 72;
    s.backdrop = core::Backdrop::dusk;
    s.background_rgb = {12, 200, 7};
    s.corner_radius_px = 300;
    s.cursor = core::CursorStyle{true, false, true, false, 180};
    s.show_clicks = true;
    s.click_ripples = true;
    s.overlay.circle = false;
    s.overlay.position = {0.25, 0.75};
    s.overlay.size = 0.4;
    s.crop = {3, 4, 5, 6};
    s.disable_zoom = true;
    return s;
}

// A valid file text with one member replaced by `member` (a whole "key": value line).
std::string preset_text(const std::string& key = "", const std::string& value = "") {
    const std::vector<std::pair<std::string, std::string>> members = {
        {"version", "1"},
        {"aspect", "\"square\""},
        {"screen_percent", "80"},
        {"background", "\"ocean\""},
        {"rgb", "[1, 2, 3]"},
        {"radius", "12"},
        {"wallpaper", "null"},
        {"cursor", "{\"hidden\": false, \"size_percent\": 120}"},
        {"click_labels", "true"},
        {"click_ripples", "false"},
        {"camera_circle", "true"},
        {"camera_position", "{\"x\": 0.5, \"y\": 0.5}"},
        {"camera_size", "0.3"},
    };
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : members) {
        const std::string shown = k == key ? value : v;
        if (shown.empty()) continue;  // the member left out
        out += (first ? "" : ", ") + std::string("\"") + k + "\": " + shown;
        first = false;
    }
    if (!key.empty() && key.front() == '+') out += ", \"" + key.substr(1) + "\": " + value;
    return out + "}";
}

std::string load_error(const TempDir& dir, const std::string& text) {
    dir.write("p.orvostyle", text);
    auto loaded = load(dir / "p.orvostyle");
    return loaded ? std::string("loaded") : loaded.error().text();
}

TEST(StylePresetFile, IsPrettyJsonInTheTableOrderWithoutAFinalNewline) {
    TempDir dir;
    core::Style style = rich_style();
    style.backdrop = core::Backdrop::image;
    style.wallpaper = core::SharedText(std::string("QUJD"));
    ASSERT_TRUE(save(dir / "look.orvostyle", style).has_value());
    const std::string text = dir.read("look.orvostyle");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.substr(0, 17), "{\n  \"version\": 1,");

    // jq reads it, and its key order is the table's.
    const auto keys = test_support::run({"jq", "-e", "-r", "keys_unsorted | join(\",\")", dir.file("look.orvostyle")});
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(keys.out, "version,aspect,screen_percent,background,rgb,radius,wallpaper,cursor,click_labels,"
                        "click_ripples,camera_circle,camera_position,camera_size\n");
    const auto inner = test_support::run(
        {"jq", "-e", "-r", "[(.cursor | keys_unsorted | join(\",\")), (.camera_position | keys_unsorted | join(\",\"))] | join(\";\")",
         dir.file("look.orvostyle")});
    ASSERT_TRUE(inner.ok());
    EXPECT_EQ(inner.out, "hidden,raw_motion,hide_idle,touch,size_percent;x,y\n");
    const auto values = test_support::run(
        {"jq", "-e", "-c", "[.aspect, .screen_percent, .background, .rgb, .radius, .wallpaper, .cursor.size_percent, "
                           ".click_labels, .camera_circle, .camera_position.x, .camera_size]",
         dir.file("look.orvostyle")});
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(values.out, "[\"portrait\",72,\"image\",[12,200,7],300,\"QUJD\",180,true,false,0.25,0.4]\n");
    // Nothing else is left in the folder (the temporary file went over the destination).
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(StylePresetFile, SavingThenApplyingGivesTheStyleBack) {
    TempDir dir;
    for (core::Style style : {rich_style(), core::Style{}}) {
        ASSERT_TRUE(save(dir / "a.orvostyle", style).has_value());
        auto loaded = load(dir / "a.orvostyle");
        ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
        EXPECT_EQ(applied(style, *loaded), style);
        // Onto another style: the carried members come over, the crop and the switches stay.
        core::Style other;
        other.crop = {1, 1, 1, 1};
        const core::Style put = applied(other, *loaded);
        EXPECT_EQ(put.crop, other.crop);
        EXPECT_EQ(put.disable_zoom, other.disable_zoom);
        EXPECT_EQ(put.aspect, style.aspect);
        EXPECT_EQ(put.overlay.position, style.overlay.position);
        EXPECT_EQ(put.cursor, style.cursor);
    }
}

TEST(StylePresetFile, SizeLimitIsExactly512KiB) {
    TempDir dir;
    const std::string base = preset_text();
    // Padding with spaces after the value, which the reader allows.
    for (const auto& [size, error] : std::vector<std::pair<std::size_t, std::string>>{
             {524'288, "loaded"}, {524'289, "Style preset exceeds 512 KiB"}}) {
        std::string text = base + std::string(size - base.size(), ' ');
        ASSERT_EQ(text.size(), size);
        EXPECT_EQ(load_error(dir, text), error) << size;
    }
}

TEST(StylePresetFile, ChecksTheValuesInOrder) {
    TempDir dir;
    struct Case {
        std::string key, value, expected;
    };
    const std::vector<Case> cases = {
        {"", "", "loaded"},
        {"screen_percent", "30", "loaded"},
        {"screen_percent", "100", "loaded"},
        {"screen_percent", "29", "Invalid screen size"},
        {"screen_percent", "101", "Invalid screen size"},
        {"camera_size", "0.1", "loaded"},
        {"camera_size", "0.6", "loaded"},
        {"camera_size", "0.09", "Invalid camera layout"},
        {"camera_size", "0.61", "Invalid camera layout"},
        {"camera_position", "{\"x\": 1, \"y\": 0}", "loaded"},
        {"camera_position", "{\"x\": 1.01, \"y\": 0}", "Invalid camera layout"},
        {"camera_position", "{\"x\": 0.5, \"y\": -0.1}", "Invalid camera layout"},
        {"version", "2", "Unsupported OrvoPlenk style version"},
        {"cursor", "{\"size_percent\": 49}", "cursor size must be between 50 and 300 percent"},
        {"cursor", "{\"size_percent\": 301}", "cursor size must be between 50 and 300 percent"},
        {"cursor", "{}", "loaded"},
        {"background", "\"image\"", "Invalid preset background"},
        {"wallpaper", "\"QUJD\"", "Invalid preset background"},
        // The version is checked before the screen size.
        {"version", "0", "Unsupported OrvoPlenk style version"},
    };
    for (const Case& c : cases) EXPECT_EQ(load_error(dir, preset_text(c.key, c.value)), c.expected) << c.key << c.value;
    // Both wrong: the version wins.
    std::string both = preset_text("screen_percent", "5");
    both.replace(both.find("\"version\": 1"), 12, "\"version\": 9");
    EXPECT_EQ(load_error(dir, both), "Unsupported OrvoPlenk style version");
}

TEST(StylePresetFile, TheReaderRefusesWrongKeysAndAcceptsTheArrayForm) {
    TempDir dir;
    // A missing wallpaper reads as null.
    dir.write("p.orvostyle", preset_text("wallpaper", ""));
    auto loaded = load(dir / "p.orvostyle");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    EXPECT_FALSE(loaded->wallpaper.has_value());
    EXPECT_EQ(loaded->background, core::Backdrop::ocean);
    EXPECT_EQ(loaded->cursor.size_percent, 120);

    // The thirteen values as an array.
    dir.write("a.orvostyle",
              "[1, \"classic\", 55, \"image\", [9, 8, 7], 4, \"QUJD\", {\"touch\": true}, false, true, false,"
              " {\"x\": 0.1, \"y\": 0.9}, 0.5]\r\n\t ");
    auto array = load(dir / "a.orvostyle");
    ASSERT_TRUE(array.has_value()) << array.error().text();
    EXPECT_EQ(array->aspect, core::AspectRatio::classic);
    EXPECT_EQ(array->screen_percent, 55);
    EXPECT_EQ(array->wallpaper->get(), "QUJD");
    EXPECT_TRUE(array->cursor.touch);
    EXPECT_EQ(array->camera_position, (core::Point{0.1, 0.9}));

    struct Case {
        std::string text, fragment;
    };
    const std::vector<Case> refused = {
        {preset_text("+crop", "{\"left\": 1}"), "crop"},
        {preset_text("+version", "1"), "duplicate"},
        {preset_text("camera_size", ""), "camera_size"},
        {preset_text("cursor", "{\"size\": 100}"), "size"},
        {preset_text("camera_position", "{\"x\": 0.5}"), "y"},
        {preset_text("rgb", "[1, 2]"), "3"},
        {preset_text("aspect", "\"wide\""), "wide"},
        {preset_text("screen_percent", "\"80\""), "u8"},
        {preset_text() + " x", ""},
        {"[1, \"classic\", 55]", ""},
    };
    for (const Case& c : refused) {
        const std::string error = load_error(dir, c.text);
        EXPECT_NE(error, "loaded") << c.text;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

TEST(StylePresetFile, AnImageBackdropWithoutAPictureIsWrittenButRefusedOnLoad) {
    TempDir dir;
    core::Style style = rich_style();
    style.backdrop = core::Backdrop::image;
    ASSERT_TRUE(save(dir / "p.orvostyle", style).has_value());
    const auto read = test_support::run({"jq", "-e", "-c", "[.background, .wallpaper]", dir.file("p.orvostyle")});
    EXPECT_EQ(read.out, "[\"image\",null]\n");
    auto loaded = load(dir / "p.orvostyle");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), "Invalid preset background");
    // A picture kept by a style with another backdrop is not written.
    style.backdrop = core::Backdrop::solid;
    style.wallpaper = core::SharedText(std::string("QUJD"));
    ASSERT_TRUE(save(dir / "p.orvostyle", style).has_value());
    EXPECT_EQ(test_support::run({"jq", "-e", "-c", ".wallpaper == null", dir.file("p.orvostyle")}).out, "true\n");
}

TEST(StylePresetFile, SavingNeedsAFolder) {
    auto saved = save("look.orvostyle", core::Style{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text(), "Missing preset directory");
    TempDir dir;
    // A folder that is not there: the system's error, and no file.
    EXPECT_FALSE(save(dir / "missing" / "look.orvostyle", core::Style{}).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

class StylePresetSession : public ::testing::Test {
protected:
    void SetUp() override {
        Language::activate(Language::English);
        core::Manifest m = core::testing::plain_manifest(2);
        m.style.background_rgb = {40, 50, 60};
        m.style.wallpaper = core::SharedText(std::string("kept"));
        b.movie("screen.mp4", "64x48", 20, 10);
        b.manifest(m);
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
    }
    void TearDown() override {
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    Bundle b;
    TempDir files;
    std::optional<clip::Clip> session;
    platform::ScriptedFileDialogStandIn dialog;
};

TEST_F(StylePresetSession, ApplyingIsOneUndoStepAndRefusalsChangeNothing) {
    clip::Clip& c = *session;
    const core::Manifest before = c.project.manifest;
    // Save through the scripted dialog: its request and the file.
    dialog.answer(std::vector<std::filesystem::path>{files / "mine.orvostyle"});
    ASSERT_TRUE(save_with_dialog(c, dialog).has_value());
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].kind, platform::FileDialogKind::save_file);
    EXPECT_EQ(dialog.requests()[0].initial, std::filesystem::path("OrvoPlenk.orvostyle"));
    EXPECT_EQ(dialog.requests()[0].filters, (std::vector<platform::FileFilter>{{"Style presets", {"*.orvostyle"}}}));
    EXPECT_TRUE(std::filesystem::exists(files / "mine.orvostyle"));
    EXPECT_EQ(c.project.manifest, before);

    // Cancelled dialogs do nothing.
    EXPECT_TRUE(apply_with_dialog(c, dialog).has_value());
    EXPECT_EQ(c.project.manifest, before);

    // Refusals: the style stays and no undo step appears.
    files.write("big.orvostyle", std::string(524'289, ' '));
    files.write("bad.orvostyle", preset_text("screen_percent", "29"));
    files.write("crop.orvostyle", preset_text("+crop", "{}"));
    for (const char* name : {"big.orvostyle", "bad.orvostyle", "crop.orvostyle", "absent.orvostyle"}) {
        dialog.answer(std::vector<std::filesystem::path>{files / name});
        EXPECT_FALSE(apply_with_dialog(c, dialog).has_value()) << name;
        EXPECT_EQ(c.project.manifest, before) << name;
    }
    c.finish_edit(0);
    EXPECT_FALSE(c.can_undo());

    // A solid preset applied: one undo step; the picture stays in the style.
    files.write("ocean.orvostyle", preset_text());
    dialog.answer(std::vector<std::filesystem::path>{files / "ocean.orvostyle"});
    ASSERT_TRUE(apply_with_dialog(c, dialog).has_value());
    EXPECT_EQ(c.project.manifest.style.backdrop, core::Backdrop::ocean);
    EXPECT_EQ(c.project.manifest.style.aspect, core::AspectRatio::square);
    ASSERT_TRUE(c.project.manifest.style.wallpaper.has_value());
    EXPECT_EQ(c.project.manifest.style.wallpaper->get(), "kept");
    c.finish_edit(0);
    ASSERT_TRUE(c.can_undo());
    ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
    ASSERT_TRUE(c.apply_history(false).has_value());
    EXPECT_EQ(c.project.manifest, before);

    // The saved file applied to the same project leaves its style as it was.
    dialog.answer(std::vector<std::filesystem::path>{files / "mine.orvostyle"});
    ASSERT_TRUE(apply_with_dialog(c, dialog).has_value());
    EXPECT_EQ(c.project.manifest.style, before.style);
}

TEST_F(StylePresetSession, AnImageWithoutAUsablePictureIsRefusedByTheCompositor) {
    clip::Clip& c = *session;
    const core::Manifest before = c.project.manifest;
    // The preset carries a picture text that is no picture: the compositor's refusal, nothing changed.
    files.write("img.orvostyle", preset_text("background", "\"image\"").replace(
                                     preset_text("background", "\"image\"").find("\"wallpaper\": null"), 17,
                                     "\"wallpaper\": \"QUJD\""));
    dialog.answer(std::vector<std::filesystem::path>{files / "img.orvostyle"});
    auto applied_image = apply_with_dialog(c, dialog);
    ASSERT_FALSE(applied_image.has_value());
    EXPECT_EQ(c.project.manifest, before);
}

}  // namespace
}  // namespace orvo::ui::presets
