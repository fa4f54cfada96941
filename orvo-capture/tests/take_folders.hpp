#pragma once
// Test fixture: take folders as a take saves them, made of a tiny plenk-encode screen movie,
// sox WAVs, an optional camera movie, and the manifest and telemetry of save_project.

#include "barcode_movie.hpp"
#include "orvo_capture/devices.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvo::capture::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline Tick seconds(double s) { return Tick::from_seconds(s); }

// What one take folder holds.
struct TakeSpec {
    double length = 1.5;                       // of the screen movie, 30 fps
    std::optional<std::string> microphone;     // the track's name: a microphone.wav of a sine
    bool system = false;                       // a system.wav too
    std::optional<Tick> camera_at;             // a camera.mp4 starting at this source time
    std::optional<core::Trim> trim;
    std::vector<core::Event> events;
    std::vector<Tick> marks;
    std::vector<core::Trim> motion;
    std::vector<core::ZoomKeyframe> zoom;      // stored keyframes (for live-zoom takes)
};

// Builds a take folder at f: the screen movie (30 fps, 320 x 240) and, as asked, sine WAVs
// and a camera movie, with the manifest and telemetry a take saves.
inline void make_take_folder(const std::string& plenk_encode, const fs::path& f, const TakeSpec& spec) {
    fs::create_directory(f);
    const int frames = static_cast<int>(spec.length * 30 + 0.5);
    EXPECT_TRUE(testing::make_barcode_movie(plenk_encode, f / "screen.mp4", 320, 240, 30, frames));
    TakeContents take;
    take.screen_duration = seconds(spec.length);
    take.start = spec.trim ? spec.trim->start : Tick{0};
    take.end = spec.trim ? spec.trim->end : take.screen_duration;
    take.events = spec.events;
    take.presenter.marks = core::Shared(spec.marks);
    take.presenter.motion = core::Shared(spec.motion);
    auto sine = [&](const char* name, int hz) {
        EXPECT_TRUE(test_support::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", (f / name).string(),
                                       "synth", std::to_string(spec.length), "sine", std::to_string(hz), "vol", "0.5"})
                        .ok());
        core::AudioTrack t;
        t.asset = name;
        t.at = Tick{0};
        t.length = t.source_length = take.screen_duration;
        return t;
    };
    if (spec.microphone) {
        take.audio.push_back(sine("microphone.wav", 440));
        take.audio.back().name = *spec.microphone;
    }
    if (spec.system) {
        take.audio.push_back(sine("system.wav", 660));
        take.audio.back().name = "System";
    }
    if (spec.camera_at) {
        EXPECT_TRUE(testing::make_barcode_movie(plenk_encode, f / "camera.mp4", 160, 120, 30, frames));
        core::CameraTrack cam;
        cam.asset = "camera.mp4";
        cam.duration = take.screen_duration;
        cam.at = *spec.camera_at;
        take.camera = cam;
    }
    EXPECT_TRUE(save_project(f, take, Devices{}));
    if (!spec.zoom.empty()) {
        auto m = core::Manifest::parse(read_text(f / "project.json"));
        EXPECT_TRUE(m);
        m->zoom = spec.zoom;
        std::ofstream(f / "project.json", std::ios::trunc) << *m->to_json(core::json::Layout::Pretty);
    }
}

}  // namespace orvo::capture::testing
