// Appending a recording: projects and takes built by the test with ffmpeg's test picture, the
// result read back as a manifest, its telemetry file and a headless render read by ffprobe.

#include "orvo_capture/append.hpp"

#include "project_fixture.hpp"
#include "orvo_encode/render_project.hpp"
#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orvo::capture::append {
namespace {

using namespace capture::testing;
using core::EventKind;
using test_support::TempDir;

TEST(AppendPlacement, FitsTheTakeWholeAndCentred) {
    const Placement p = Placement::fit(1920, 1080, 1280, 1024);
    EXPECT_EQ(p.w, 1350u);
    EXPECT_EQ(p.h, 1080u);
    EXPECT_EQ(p.offx, 285u);
    EXPECT_EQ(p.offy, 0u);
    EXPECT_EQ(p.map({0, 0}), (core::Point{285.0 / 1920, 0}));
    EXPECT_EQ(p.map({1, 1}), (core::Point{1635.0 / 1920, 1}));

    const Placement same = Placement::fit(320, 240, 320, 240);
    for (const core::Point pt : {core::Point{0, 0}, core::Point{0.25, 0.75}, core::Point{1, 1}})
        EXPECT_EQ(same.map(pt), pt);
}

// A project "P.orvoplenk" with a take folder "rec" inside it, both 320x240 unless changed.
struct Fixture {
    TempDir dir;
    fs::path project = dir / "P.orvoplenk";
    fs::path take = project / "rec";

    core::Sha256Digest revision() const { return load_project(project).revision.value(); }
    std::expected<Tick, Error> append() const { return append_recording(project, take, revision()); }
    std::vector<core::Event> result_events() const {
        return events_of(read_text(project / read_manifest(project).telemetry));
    }
    std::vector<std::string> take_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(take)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(AppendRecording, SameSizeTakeFollowsTheProjectAndTheResultRenders) {
    Fixture f;
    make_project(f.project, "320x240", kSecond, {event(EventKind::move, milliseconds(500), {0.1, 0.2})});
    make_project(f.take, "320x240", kSecond,
                 {event(EventKind::move, milliseconds(100), {0.25, 0.75}),
                  event(EventKind::click, milliseconds(400), {0.5, 0.5})});
    const Tick d = read_manifest(f.project).duration;
    const Tick drec = read_manifest(f.take).duration;

    auto at = f.append();
    ASSERT_TRUE(at.has_value()) << at.error().to_string();
    EXPECT_EQ(*at, d);

    const core::Manifest m = read_manifest(f.project);
    EXPECT_EQ(m.duration, d + drec);
    ASSERT_EQ(m.screen_parts.size(), 1u);
    EXPECT_EQ(m.screen_parts[0], (core::ScreenPart{d, "rec/screen.mp4"}));
    EXPECT_TRUE(m.telemetry.starts_with("rec/events-") && m.telemetry.ends_with(".jsonl")) << m.telemetry;
    ASSERT_EQ(m.scenes.size(), 2u);
    EXPECT_EQ(m.scenes[0].range, (core::Trim{Tick{0}, d}));
    EXPECT_EQ(m.scenes[1].bounds, (core::Trim{d, d + drec}));
    EXPECT_EQ(m.scenes[1].range, (core::Trim{d, d + drec}));
    EXPECT_EQ(m.scenes[1].transition, core::Transition::cut);
    EXPECT_EQ(m.scenes[1].transition_ms, 400);

    const auto events = f.result_events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], event(EventKind::move, milliseconds(500), {0.1, 0.2}));
    EXPECT_EQ(events[1], event(EventKind::leave, d, {0.5, 0.5}));
    EXPECT_EQ(events[2], event(EventKind::move, d + milliseconds(100), {0.25, 0.75}));
    EXPECT_EQ(events[3], event(EventKind::click, d + milliseconds(400), {0.5, 0.5}));
    // The take's own files are untouched.
    EXPECT_EQ(read_manifest(f.take).telemetry, "telemetry.jsonl");

    auto loaded = core::timeline::Project::load_with_screen(f.project.c_str());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
    const encode::Progress progress = [](float) -> std::expected<void, encode::Error> { return {}; };
    auto project = std::make_shared<const core::timeline::Project>(std::move(loaded->project));
    const fs::path out = f.dir / "out.mp4";
    auto rendered = encode::render_project(project, std::move(loaded->screen), out, encode::ExportOptions{.long_edge = std::nullopt, .fps = 30, .qp = std::nullopt},
                                           progress);
    ASSERT_TRUE(rendered.has_value()) << rendered.error().chain();
    const auto probe = test_support::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", out.string()});
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(std::stoi(probe.out), 60);
}

TEST(AppendRecording, TakeOfAnotherSizeIsPlacedByTheMoviesSizes) {
    Fixture f;
    make_project(f.project, "1920x1080", milliseconds(300));
    make_project(f.take, "1280x1024", milliseconds(300),
                 {event(EventKind::move, milliseconds(100), {0, 0}), event(EventKind::move, milliseconds(200), {1, 1})});
    ASSERT_TRUE(f.append().has_value());
    const auto events = f.result_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].position, (core::Point{285.0 / 1920, 0}));
    EXPECT_EQ(events[2].position, (core::Point{1635.0 / 1920, 1}));
}

TEST(AppendRecording, ClickAtTheJoinAndZoomKeysAtTheProjectEnd) {
    Fixture f;
    make_project(f.project, "320x240", kSecond, {}, [](core::Manifest& m) {
        m.zoom = {core::ZoomKeyframe{false, Tick{0}, 1.0, core::ZoomTarget::point({0.5, 0.5})},
                  core::ZoomKeyframe{false, milliseconds(500), 2.0, core::ZoomTarget::point({0.3, 0.3})},
                  core::ZoomKeyframe{false, m.duration, 1.0, core::ZoomTarget::point({0.5, 0.5})}};
    });
    // The project's telemetry ends with a click at exactly its duration.
    const Tick d = read_manifest(f.project).duration;
    write_text(f.project / "telemetry.jsonl",
               "{\"kind\":\"click\",\"at\":" + std::to_string(d.value) +
                   ",\"position\":{\"x\":0.5,\"y\":0.5},\"button\":\"left\"}");
    make_project(f.take, "320x240", kSecond, {event(EventKind::click, Tick{0}, {0.5, 0.5})},
                 [](core::Manifest& m) { m.zoom.clear(); });

    ASSERT_TRUE(f.append().has_value());
    const auto events = f.result_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].at, d);
    EXPECT_EQ(events[1].kind, EventKind::leave);
    EXPECT_EQ(events[2].kind, EventKind::click);
    EXPECT_EQ(events[2].at, d + Tick{1});

    const auto zoom = read_manifest(f.project).zoom;
    ASSERT_EQ(zoom.size(), 4u);
    EXPECT_EQ(zoom[2].at, d - Tick{1});
    EXPECT_EQ(zoom[3].at, d);
    EXPECT_TRUE(zoom[3].instant);
    EXPECT_EQ(zoom[3].scale, 1.0);
}

TEST(AppendRecording, TrimBecomesClippedScenesAndTheTakeCameraBecomesTheProjectCamera) {
    Fixture f;
    make_project(f.project, "320x240", milliseconds(2000), {}, [](core::Manifest& m) {
        m.trim = core::Trim{milliseconds(300), milliseconds(1500)};
    });
    make_project(f.take, "320x240", kSecond, {}, [](core::Manifest& m) {
        core::CameraTrack camera;
        camera.asset = "camera.mp4";
        camera.duration = m.duration;
        camera.at = milliseconds(200);
        m.camera = camera;
        m.style.overlay.size = 0.4;
    });
    make_screen_movie(f.take / "camera.mp4", "160x120", kSecond);
    const Tick d = read_manifest(f.project).duration;

    auto at = f.append();
    ASSERT_TRUE(at.has_value()) << at.error().to_string();
    EXPECT_EQ(*at, milliseconds(1200));
    const core::Manifest m = read_manifest(f.project);
    EXPECT_FALSE(m.trim.has_value());
    EXPECT_TRUE(m.splits.empty());
    EXPECT_TRUE(m.removed.empty());
    ASSERT_EQ(m.scenes.size(), 2u);
    EXPECT_EQ(m.scenes[0].bounds, (core::Trim{Tick{0}, d}));
    EXPECT_EQ(m.scenes[0].range, (core::Trim{milliseconds(300), milliseconds(1500)}));
    ASSERT_TRUE(m.camera.has_value());
    EXPECT_EQ(m.camera->asset, "rec/camera.mp4");
    EXPECT_EQ(m.camera->at, d + milliseconds(200));
    ASSERT_TRUE(m.camera->recorded.has_value());
    EXPECT_EQ(m.camera->recorded->start, d + milliseconds(200));
    EXPECT_EQ(m.style.overlay.size, 0.4);
    EXPECT_TRUE(core::timeline::Project::load(f.project.c_str()).has_value());
}

TEST(AppendRecording, RefusalsLeaveProjectAndTakeAsTheyWere) {
    Fixture f;
    make_project(f.project, "320x240", kSecond);
    make_project(f.take, "320x240", kSecond);
    const std::string original = read_text(f.project / "project.json");

    // The project folder itself is no separate recording.
    auto itself = append_recording(f.project, f.project, f.revision());
    ASSERT_FALSE(itself.has_value());
    EXPECT_EQ(itself.error().to_string(), "expected a separate recording inside the project");

    // project.json changed after the caller loaded it.
    const core::Sha256Digest old = f.revision();
    write_text(f.project / "project.json", original + "\n");
    auto changed = append_recording(f.project, f.take, old);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().to_string(), "project.json was changed by another editor");
    EXPECT_EQ(f.take_files(), (std::vector<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
    write_text(f.project / "project.json", original);

    // Twice the same take.
    ASSERT_TRUE(f.append().has_value());
    const std::string appended = read_text(f.project / "project.json");
    auto twice = f.append();
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().to_string(), "this recording is already attached");
    EXPECT_EQ(read_text(f.project / "project.json"), appended);
    EXPECT_EQ(f.take_files().size(), 4u);  // the one events file of the first append
}

TEST(AppendRecording, SeventeenAudioTracksAreRefused) {
    Fixture f;
    auto tracks = [](std::size_t count) {
        return [count](core::Manifest& m) {
            for (std::size_t n = 0; n < count; ++n) {
                core::AudioTrack t;
                t.asset = "tone.wav";
                t.name = "tone";
                t.length = t.source_length = milliseconds(500);
                m.audio.push_back(t);
            }
        };
    };
    fs::create_directories(f.take);
    make_tone(f.project / "tone.wav", milliseconds(500));
    make_tone(f.take / "tone.wav", milliseconds(500));
    make_project(f.project, "320x240", kSecond, {}, tracks(9));
    make_project(f.take, "320x240", kSecond, {}, tracks(8));
    auto done = f.append();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().to_string(), "У проєкті може бути до 16 окремих аудіодоріжок.");
    EXPECT_EQ(f.take_files(), (std::vector<std::string>{"project.json", "screen.mp4", "telemetry.jsonl", "tone.wav"}));
}

}  // namespace
}  // namespace orvo::capture::append
