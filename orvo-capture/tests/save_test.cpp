// A take's project files: the manifest a new recording starts with, the
// telemetry file, publication that never replaces, and the screen movie's length.

#include "orvo_capture/save.hpp"

#include "movie_fixture.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace orvo::capture {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

constexpr Tick kSecond{Tick::TICKS_PER_SECOND};
constexpr Tick kTwo{2 * Tick::TICKS_PER_SECOND};
constexpr Tick kFive{5 * Tick::TICKS_PER_SECOND};

TakeContents five_seconds() {
    TakeContents take;
    take.screen_duration = kFive;
    take.start = Tick{0};
    take.end = kFive;
    return take;
}

std::string project_json(const core::Manifest& manifest) {
    auto text = manifest.to_json(core::json::Layout::Pretty);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// The files of a folder with their contents.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto bytes = test_support::read_file(entry.path());
        out[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    return out;
}

TEST(TakeManifest, FillsEveryFieldOfANewRecording) {
    Devices options;
    options.click_ripples = false;
    options.presenter_mode = core::PresenterMode::shortcut;
    options.auto_zoom = core::AutoZoomSettings{250, 1000, 500};
    const core::Manifest m = take_manifest(five_seconds(), {}, options);

    EXPECT_EQ(m.schema_version, 1u);
    EXPECT_EQ(m.duration, kFive);
    EXPECT_FALSE(m.trim.has_value());  // the whole movie is kept
    EXPECT_EQ(m.screen, "screen.mp4");
    EXPECT_EQ(m.telemetry, "telemetry.jsonl");
    EXPECT_EQ(m.auto_zoom, options.auto_zoom);
    EXPECT_EQ(m.style.backdrop, core::Backdrop::aurora);
    EXPECT_EQ(m.style.background_rgb, (core::Rgb{21, 30, 43}));
    EXPECT_EQ(m.style.corner_radius_px, 24);
    EXPECT_EQ(m.style.screen_percent, 90);
    EXPECT_EQ(m.style.cursor, core::CursorStyle{});
    EXPECT_FALSE(m.style.click_ripples);
    EXPECT_EQ(m.style.overlay.presenter_mode, core::PresenterMode::shortcut);
    EXPECT_EQ(m.style.overlay.position, (core::Point{1.0, 1.0}));
    EXPECT_EQ(m.style.overlay.size, 0.26);
    EXPECT_TRUE(m.style.overlay.visible);
    EXPECT_TRUE(m.style.overlay.circle);
    EXPECT_FALSE(m.sound_effects.clicks.enabled);
    EXPECT_FALSE(m.sound_effects.transitions.enabled);
    EXPECT_EQ(m.sound_effects.clicks.volume, 70);

    // What it writes is a manifest the reader takes back unchanged.
    auto parsed = core::Manifest::parse(project_json(m));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    EXPECT_EQ(*parsed, m);
}

TEST(TakeManifest, TrimOnlyWhenTheKeptIntervalIsNotTheWholeMovie) {
    TakeContents take = five_seconds();
    take.start = Tick::from_seconds(0.2);
    const core::Manifest m = take_manifest(take, {}, Devices{});
    ASSERT_TRUE(m.trim.has_value());
    EXPECT_EQ(m.trim->start, Tick::from_seconds(0.2));
    EXPECT_EQ(m.trim->end, kFive);
    EXPECT_NE(project_json(m).find("\"trim\""), std::string::npos);
    EXPECT_EQ(project_json(take_manifest(five_seconds(), {}, Devices{})).find("\"trim\""), std::string::npos);
}

TEST(TakeManifest, TheOverlayBackgroundIsTheChosenOneOnlyWithACamera) {
    Devices options;
    options.camera_background = core::CameraBackground::color({1, 2, 3});
    TakeContents take = five_seconds();
    EXPECT_EQ(take_manifest(take, {}, options).style.overlay.background, core::CameraBackground::original());
    core::CameraTrack camera;
    camera.asset = "webcam.mp4";
    camera.duration = kFive;
    take.camera = camera;
    const core::Manifest with_camera = take_manifest(take, {}, options);
    EXPECT_EQ(with_camera.style.overlay.background, options.camera_background);
    EXPECT_EQ(with_camera.camera, camera);
}

TEST(TakeManifest, RenderRateFollowsTheQuality) {
    const std::pair<core::CaptureQuality, int> cases[] = {
        {core::CaptureQuality::standard, 30}, {core::CaptureQuality::retina, 30}, {core::CaptureQuality::retina60, 60}};
    for (const auto& [quality, fps] : cases) {
        Devices options;
        options.quality = quality;
        const auto m = take_manifest(five_seconds(), {}, options);
        ASSERT_TRUE(m.render_fps.has_value());
        EXPECT_EQ(m.render_fps->value, fps);
    }
}

TEST(TakeManifest, ClickSoundsOffLeaveTheSoundEffectsOutOfProjectJson) {
    Devices options;
    EXPECT_EQ(project_json(take_manifest(five_seconds(), {}, options)).find("sound_effects"), std::string::npos);
    options.click_sounds = true;
    const auto m = take_manifest(five_seconds(), {}, options);
    EXPECT_TRUE(m.sound_effects.clicks.enabled);
    EXPECT_EQ(m.sound_effects.clicks.volume, 70);
    EXPECT_NE(project_json(m).find("sound_effects"), std::string::npos);
}

TEST(SaveProject, WritesOneCompactEventALineAndAProjectThatLoads) {
    TempDir dir;
    TakeContents take = five_seconds();
    core::Event move;
    move.position = {0.5, 0.5};
    core::Event click;
    click.kind = core::EventKind::click;
    click.button = core::MouseButton::left;
    click.at = kSecond;
    click.position = {0.25, 0.75};
    take.events = {move, click};
    encode::testing::make_movie(dir, "screen.mp4", "64x48", 150, 30, {});
    ASSERT_TRUE(save_project(dir.path(), take, Devices{}).has_value());
    std::string expected;
    for (const auto& e : take.events) {
        ASSERT_TRUE(core::append_event(expected, e).has_value());
        expected += '\n';
    }
    EXPECT_EQ(dir.read("telemetry.jsonl"), expected);
    const std::string manifest = dir.read("project.json");
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.back(), '\n');
    EXPECT_EQ(manifest.rfind("{\n  \"", 0), 0u);  // pretty, two spaces

    auto project = core::timeline::Project::load(dir.path().c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    EXPECT_EQ(project->manifest.duration, kFive);
}

TEST(SaveProject, NoEventsGiveAnEmptyTelemetryFileThatTheManifestStillNames) {
    TempDir dir;
    ASSERT_TRUE(save_project(dir.path(), five_seconds(), Devices{}).has_value());
    ASSERT_TRUE(fs::exists(dir / "telemetry.jsonl"));
    EXPECT_EQ(fs::file_size(dir / "telemetry.jsonl"), 0u);
    EXPECT_NE(dir.read("project.json").find("\"telemetry\": \"telemetry.jsonl\""), std::string::npos);
}

TEST(SaveProject, BadAutomaticZoomSettingsAreRefusedByThePlanner) {
    TempDir dir;
    Devices options;
    options.auto_zoom.max_scale_percent = 50;
    EXPECT_FALSE(save_project(dir.path(), five_seconds(), options).has_value());
}

TEST(PublishBundle, MovesTheStagedFolderOntoItsNameWithEverythingInIt) {
    TempDir dir;
    fs::create_directories(dir / ".stage" / "inner");
    dir.write(".stage/project.json", "{}");
    dir.write(".stage/inner/data", "xyz");
    ASSERT_TRUE(publish_bundle(dir / ".stage", dir / "take.orvoplenk").has_value());
    EXPECT_FALSE(fs::exists(dir / ".stage"));
    EXPECT_EQ(dir.read("take.orvoplenk/project.json"), "{}");
    EXPECT_EQ(dir.read("take.orvoplenk/inner/data"), "xyz");
}

TEST(PublishBundle, AnExistingDestinationIsNeverReplacedAndBothFoldersStayAsTheyWere) {
    TempDir dir;
    fs::create_directories(dir / ".stage");
    fs::create_directories(dir / "take.orvoplenk");
    dir.write(".stage/project.json", "new");
    dir.write("take.orvoplenk/project.json", "old");
    const auto staged_before = folder_contents(dir / ".stage");
    const auto existing_before = folder_contents(dir / "take.orvoplenk");

    auto published = publish_bundle(dir / ".stage", dir / "take.orvoplenk");
    ASSERT_FALSE(published.has_value());
    const core::AppError shown = app_error(published.error());
    EXPECT_EQ(shown.message, "publishing captured project");
    EXPECT_EQ(shown.causes, std::vector<std::string>{std::error_code(EEXIST, std::generic_category()).message()});
    EXPECT_EQ(folder_contents(dir / ".stage"), staged_before);
    EXPECT_EQ(folder_contents(dir / "take.orvoplenk"), existing_before);

    // An empty folder is no exception.
    fs::create_directories(dir / "empty.orvoplenk");
    EXPECT_FALSE(publish_bundle(dir / ".stage", dir / "empty.orvoplenk").has_value());
    EXPECT_TRUE(fs::exists(dir / ".stage" / "project.json"));
}

TEST(PublishBundle, APathWithAZeroByteIsAnInvalidArgument) {
    TempDir dir;
    fs::create_directories(dir / ".stage");
    const fs::path bad = (dir / "a").string() + std::string(1, '\0') + "b";
    auto published = publish_bundle(dir / ".stage", bad);
    ASSERT_FALSE(published.has_value());
    EXPECT_EQ(published.error().chain(),
              "publishing captured project: " + std::error_code(EINVAL, std::generic_category()).message());
    EXPECT_TRUE(fs::exists(dir / ".stage"));
}

TEST(MovieDuration, TheVideoTrackLengthOfAMovieAndTheReasonsItCannotBeRead) {
    TempDir dir;
    const auto movie = encode::testing::make_movie(dir, "two.mp4", "64x48", 60, 30, {});
    auto length = movie_duration(movie);
    ASSERT_TRUE(length.has_value()) << length.error().to_string();
    EXPECT_EQ(*length, kTwo);

    auto missing = movie_duration(dir / "none.mp4");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().to_string(), std::error_code(ENOENT, std::generic_category()).message());

    dir.write("text.mp4", "not a movie");
    EXPECT_FALSE(movie_duration(dir / "text.mp4").has_value());
}

}  // namespace
}  // namespace orvo::capture
