#pragma once
// GIF files written by ffmpeg for the GIF checks.

#include "gif_graphic.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::mcp::testing {

// A red side x side GIF of `frames` frames at 6 frames a second.
inline std::string solid_gif(const test_support::TempDir& dir, std::string name, int side, int frames) {
    const std::string path = dir.file(name);
    const auto r = test_support::run(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
         "color=c=red:s=" + std::to_string(side) + "x" + std::to_string(side) + ":r=6", "-frames:v",
         std::to_string(frames), "-y", path},
        test_support::Stderr::capture);
    EXPECT_TRUE(r.ok()) << r.err;
    return path;
}

// A small moving test picture of five frames.
inline std::string small_gif(const test_support::TempDir& dir, std::string name) {
    const std::string path = dir.file(name);
    const auto r = test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc2=s=64x48:r=10", "-frames:v", "5", "-y", path},
                                     test_support::Stderr::capture);
    EXPECT_TRUE(r.ok()) << r.err;
    return path;
}

}  // namespace orvo::mcp::testing
