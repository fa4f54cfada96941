#pragma once
// Project bundles for the shell's tests: a two-second screen movie made by ffmpeg.

#include "timeline_fixture.hpp"

#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvo::ui::shell::testing {

// A bundle with a two-second 64 x 48 screen movie; a camera movie named in the manifest when asked.
inline void write_bundle(const std::filesystem::path& folder, bool missing_camera = false) {
    std::filesystem::create_directories(folder);
    const auto made = test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                         "-frames:v", "20", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10",
                                         (folder / "screen.mp4").string()});
    ASSERT_EQ(made.status, 0);
    std::ofstream(folder / "telemetry.jsonl");
    core::Manifest m = core::testing::plain_manifest(2);
    if (missing_camera) m.camera = core::testing::camera_track("cam.mp4", 2);
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
}

inline std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orvo::ui::shell::testing
