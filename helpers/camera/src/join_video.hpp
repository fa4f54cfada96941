#pragma once
// The join mode of orvo-camera: pieces of movies, listed as JSON, played one after another in
// one new movie at 30 frames per second, each fitted into the first piece's picture size.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::camera_helper {

// Decodes the list in `input` and writes the joined movie to output; the error's text.
std::expected<void, std::string> join_movies(const std::filesystem::path& output, std::string_view input);

}  // namespace orvo::camera_helper
