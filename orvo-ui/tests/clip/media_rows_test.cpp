#include "orvo_ui/timeline/media_rows.hpp"

#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

namespace orvo::ui::timeline::media_rows {
namespace {

using core::testing::sec;
using Rows = std::vector<std::vector<std::size_t>>;

core::AudioTrack track(std::string asset, double at, double length, bool on_sequence = false) {
    core::AudioTrack t = core::testing::audio_track(std::move(asset), length);
    t.at = sec(at);
    t.on_sequence = on_sequence;
    return t;
}

core::CameraTrack camera(std::string asset, double start, double length) {
    core::CameraTrack c = core::testing::camera_track(std::move(asset), 60);
    c.edit = core::CameraEdit{sec(start), Tick{0}, sec(length)};
    return c;
}

struct AudioCase {
    const char* name;
    std::vector<core::AudioTrack> tracks;
    Rows rows;
};

TEST(MediaRows, AudioPacking) {
    const std::vector<AudioCase> cases = {
        {"consecutive microphone takes share a row, an overlapping one gets another",
         {track("take-1/microphone.wav", 0, 5), track("take-2/microphone.wav", 5, 5),
          track("take-3/microphone.wav", 7, 2)},
         {{0, 1}, {2}}},
        {"a voice-over of another name is alone even without overlap",
         {track("microphone.wav", 0, 5), track("voice.wav", 6, 2), track("take-2/microphone.wav", 9, 1)},
         {{0, 2}, {1}}},
        {"system audio shares only with system audio",
         {track("system.wav", 0, 2), track("microphone.wav", 2, 2), track("b/system.wav", 2, 2)},
         {{0, 2}, {1}}},
        {"a track placed in output time is alone whatever its file",
         {track("microphone.wav", 0, 2), track("b/microphone.wav", 2, 2, true)},
         {{0}, {1}}},
        {"a touching track joins the row; rows listed by their smallest index",
         {track("b/microphone.wav", 4, 2), track("a/microphone.wav", 0, 4), track("music.wav", 0, 1)},
         {{1, 0}, {2}}},
        {"the row of track 0 first even when another row starts earlier",
         {track("music.wav", 3, 1), track("microphone.wav", 0, 1)},
         {{0}, {1}}},
        {"a file name is the text after the last slash",
         {track("microphone.wav.bak", 0, 1), track("x/microphone.wav/other.wav", 1, 1)},
         {{0}, {1}}},
    };
    for (const AudioCase& c : cases) {
        core::Manifest m = core::testing::plain_manifest(60);
        m.audio = c.tracks;
        EXPECT_EQ(MediaRows::build(m).audio, c.rows) << c.name;
    }
}

TEST(MediaRows, CamerasCountInManifestOrderAndShareRows) {
    core::Manifest m = core::testing::plain_manifest(60);
    m.camera = camera("main.mp4", 10, 5);
    m.camera_clips = {core::CameraClip{camera("a.mp4", 0, 10), {}}, core::CameraClip{camera("b.mp4", 12, 4), {}},
                      core::CameraClip{camera("c.mp4", 20, 1), {}}};
    // Sorted by start: a (1) 0-10, main (0) 10-15, b (2) 12-16, c (3) 20-21.
    EXPECT_EQ(MediaRows::build(m).camera, (Rows{{1, 0, 3}, {2}}));
}

TEST(MediaRows, EmptyManifestHasNoRows) {
    const MediaRows rows = MediaRows::build(core::testing::plain_manifest(10));
    EXPECT_TRUE(rows.camera.empty());
    EXPECT_TRUE(rows.audio.empty());
}

}  // namespace
}  // namespace orvo::ui::timeline::media_rows
