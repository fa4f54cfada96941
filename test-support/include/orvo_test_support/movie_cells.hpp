#pragma once
// Test helper: reads back the frame number an animated scene window shows as a row of 16-pixel
// cells along its top (bit 0 first, white for 1, black for 0) from each decoded frame of a movie,
// with the frame's presentation time, as ffmpeg decodes it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvo::test_support {

struct CellFrame {
    double pts_s = 0;          // presentation time, seconds
    std::uint64_t number = 0;  // the scene's frame number in the cells
};

// Every frame in presentation order (no frame dropped or repeated); `cells` cells of 16 movie
// pixels read from the movie's top left corner. An error when ffmpeg fails or gives frames and
// times that do not match.
std::expected<std::vector<CellFrame>, std::string> movie_cell_frames(const std::filesystem::path& movie,
                                                                     unsigned cells = 32);

}  // namespace orvo::test_support
