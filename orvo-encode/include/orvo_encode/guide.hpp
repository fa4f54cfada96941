#pragma once
// A project's guide steps as documents: a self-contained illustrated HTML page (title,
// table of contents, and per step a heading with its timecode, its note and a JPEG still
// of the composed frame, embedded as a data URI) and a WebVTT chapter file. Both replace
// only a regular file and publish by one rename of a hidden file beside the output.

#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/composition.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_encode/video_reader.hpp"
#include "orvo_encode/webcam.hpp"
#include "orvo_render/compositor.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::encode::guide {

inline constexpr std::uint32_t kLongestEdge = 1280;           // of a still
inline constexpr std::uint64_t kMaxSourcePixels = 16'777'216;  // of the screen movie
inline constexpr int kJpegQuality = 90;
inline constexpr std::size_t kWriteBuffer = 8192;

// Called with a percentage 0-100; an error stops the guide at that report.
using Progress = std::function<std::expected<void, Error>(std::uint8_t percent)>;

// Single composed frames of one project, drawn by the same readers and GPU compositor as
// an export, as JPEG stills. Owned by one thread.
class Preview {
public:
    // Opens the screen movie (the project's, open at `screen`) and every camera movie, and
    // builds a headless compositor whose long side is at most `longest_edge` pixels.
    static std::expected<Preview, Error> make(const core::timeline::Project& project, core::UniqueFd screen,
                                              std::uint32_t longest_edge);

    // The frame at source time `at`, drawn on its own (no state of an earlier still
    // carries over), as an RGB JPEG of width() x height() at quality 90.
    std::expected<std::vector<std::uint8_t>, Error> jpeg(const core::timeline::Project& project, Tick at);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    Preview(encode::video::VideoReader screen, webcam::CameraMovies cameras, render::Compositor compositor,
            std::uint32_t width, std::uint32_t height);

    encode::video::VideoReader screen_;
    webcam::CameraMovies cameras_;
    render::Compositor compositor_;
    composition::Composition composition_;
    std::vector<std::uint8_t> rgba_, rgb_;
    std::uint32_t width_ = 0, height_ = 0;
};

// The product mark, an SVG image, as "data:image/svg+xml;base64," and its padded Base64.
std::string brand_icon_uri();
// The product mark's SVG text itself.
std::string_view brand_mark_svg();

// Text for HTML: "&", then "<", ">", the double quote and the apostrophe as entities.
std::string escape(std::string_view text);

// The inline style sheet of the guide page.
std::string_view style_sheet();

// Writes the illustrated guide of the project's steps in edited order to `output` (an
// ".html" path in any letter case); `screen` is the project's open screen movie. Progress
// is reported 0, before each still, and 100. The number of steps written.
std::expected<std::size_t, Error> render_guide(const core::timeline::Project& project, core::UniqueFd screen,
                                               const std::filesystem::path& output, std::string_view title,
                                               bool english, const Progress& progress);

// Writes the steps as WebVTT chapters to `output` (a ".vtt" path in any letter case).
std::expected<void, Error> write_chapters(const core::Manifest& manifest, const std::filesystem::path& output,
                                          bool english);

}  // namespace orvo::encode::guide
