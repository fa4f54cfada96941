#pragma once
// Small projects made at test time: a screen movie from ffmpeg's test picture, its telemetry
// and project.json as a recording writes them, then whatever the test changes in the manifest.

#include "orvo_capture/save.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace orvo::capture::testing {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Runs ffmpeg quietly with the arguments; a failure fails the test.
inline void ffmpeg(const Args& args) {
    Args argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = test_support::run(argv, test_support::Stderr::join);
    ASSERT_EQ(r.status, 0) << test_support::command_line(argv) << "\n" << r.out;
}

inline constexpr Tick kSecond{Tick::TICKS_PER_SECOND};
inline Tick milliseconds(std::int64_t ms) { return Tick::from_units(ms, 1000); }

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline core::Manifest read_manifest(const fs::path& project) {
    auto m = core::Manifest::parse(read_text(project / "project.json"));
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().to_string());
    return m.value_or(core::Manifest{});
}
inline void write_manifest(const fs::path& project, const core::Manifest& m) {
    auto text = m.to_json(core::json::Layout::Pretty);
    ASSERT_TRUE(text.has_value());
    write_text(project / "project.json", *text);
}

inline core::timeline::Project load_project(const fs::path& project) {
    auto loaded = core::timeline::Project::load(project.c_str());
    EXPECT_TRUE(loaded.has_value()) << project << ": " << (loaded ? "" : loaded.error().to_string());
    return std::move(loaded).value();
}

// A 30 fps H.264 movie of the test picture of that size and length.
inline void make_screen_movie(const fs::path& path, const std::string& size, Tick length) {
    const int frames = static_cast<int>(length.to_units_floor(30));
    ffmpeg(Args{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30", "-frames:v", std::to_string(frames),
                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path.string()});
}

// A 48 kHz stereo sine WAV of that length.
inline void make_tone(const fs::path& path, Tick length, int frequency = 440) {
    ffmpeg(Args{"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000", "-t",
                std::to_string(length.to_seconds()), "-ac", "2", "-c:a", "pcm_s16le", path.string()});
}

// A project folder as a recording publishes it, then changed by edit.
inline void make_project(const fs::path& folder, const std::string& size, Tick length,
                         std::vector<core::Event> events = {},
                         const std::function<void(core::Manifest&)>& edit = {}) {
    fs::create_directories(folder);
    make_screen_movie(folder / "screen.mp4", size, length);
    auto duration = movie_duration(folder / "screen.mp4");
    ASSERT_TRUE(duration.has_value());
    TakeContents take;
    take.screen_duration = *duration;
    take.start = Tick{0};
    take.end = *duration;
    take.events = std::move(events);
    ASSERT_TRUE(save_project(folder, take, Devices{}).has_value());
    if (edit) {
        core::Manifest m = read_manifest(folder);
        edit(m);
        write_manifest(folder, m);
    }
}

inline core::Event event(core::EventKind kind, Tick at, core::Point position) {
    core::Event e;
    e.kind = kind;
    e.at = at;
    e.position = position;
    if (kind == core::EventKind::click) e.button = core::MouseButton::left;
    return e;
}

// The events of a telemetry text, line by line.
inline std::vector<core::Event> events_of(const std::string& text) {
    std::vector<core::Event> out;
    core::TelemetryLines lines(text);
    while (auto line = lines.next()) {
        auto e = core::parse_event(*line);
        EXPECT_TRUE(e.has_value()) << *line;
        if (e) out.push_back(*e);
    }
    return out;
}

}  // namespace orvo::capture::testing
