#pragma once
// One loaded project rendered into one finished movie file: an H.264/AAC MP4 or a
// looping GIF, written into a hidden file beside the destination and moved over it
// only once complete and synced.

#include "orvo_core/timeline/project.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_encode/export.hpp"
#include "orvo_encode/gif_output.hpp"
#include "orvo_encode/mp4_encoder.hpp"
#include "orvo_encode/schedule.hpp"
#include "orvo_encode/video_reader.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvo::encode {

struct RenderedExport {
    std::string adapter;       // the compositor's GPU description
    std::size_t frames = 0;    // frames written to the file
    std::uint64_t bytes = 0;   // size of the finished file
    std::uint32_t width = 0, height = 0;
};

// The frame sink of one export.
class Output {
public:
    explicit Output(std::unique_ptr<Mp4Encoder> mp4) : sink_(std::move(mp4)) {}
    explicit Output(GifOutput gif) : sink_(std::move(gif)) {}

    std::expected<void, Error> push(std::span<const std::uint8_t> rgba, std::uint32_t amount, std::uint32_t timescale);
    // Completes and syncs the file; the number of frames written.
    std::expected<std::uint64_t, Error> finish();
    // The MP4 writer, or null for a GIF.
    Mp4Encoder* mp4();

private:
    std::variant<std::unique_ptr<Mp4Encoder>, GifOutput> sink_;
};

// Draws the composed frame at a source time and reads it back as RGBA.
class FrameDrawer {
public:
    virtual ~FrameDrawer() = default;
    virtual const std::string& adapter() const = 0;
    // rgba is exactly the output width x height x 4 bytes. A drawer may read a frame back
    // late, while the next one draws: the pixels are in rgba once the next draw or
    // `complete` returned, and rgba stays the drawer's until then.
    virtual std::expected<void, Error> draw(Tick t, std::span<std::uint8_t> rgba) = 0;
    // Completes the frame of the last draw, if that draw left it to do.
    virtual std::expected<void, Error> complete() { return {}; }
};

// An existing destination must be a regular file (not followed through a link) and
// not the screen movie open at screen_fd. A missing destination passes.
std::expected<void, Error> check_destination(const std::filesystem::path& output, int screen_fd);

// Opens the project's assets, refusing the one that is the existing destination.
encode::video::SourceOpener guarded_opener(const core::timeline::Project& project, std::filesystem::path output);

// What the checks decided for one export.
struct ExportPlan {
    ExportFormat format = ExportFormat::mp4;
    std::uint32_t width = 0, height = 0;
    std::uint8_t fps = 0;          // 0: the screen movie's own frames
    std::uint32_t timescale = 0;   // of the output
    std::uint8_t qp = ExportOptions::kDefaultQp;
    Tick total;                    // the edited duration
};

// The quantizer, size, frame-rate and timescale rules for a screen of width x height
// whose video track counts media_timescale units per second.
std::expected<ExportPlan, Error> plan_export(const core::timeline::Project& project, const ExportOptions& options,
                                             ExportFormat format, std::uint32_t screen_width,
                                             std::uint32_t screen_height, std::uint32_t media_timescale);

// From the temporary file to the publication: the writer, the audio pass, one drawn
// frame per output frame of every kept span over the screen schedule, finishing and
// the rename over output. Every failure removes the temporary file.
std::expected<RenderedExport, Error> export_frames(const core::timeline::Project& project,
                                                   const std::vector<encode::schedule::Frame>& schedule,
                                                   const ExportPlan& plan, const std::filesystem::path& output,
                                                   FrameDrawer& drawer, const Progress& progress);

// The whole export of project into output; screen is the project's screen movie, closed
// on every path.
std::expected<RenderedExport, Error> render_project(std::shared_ptr<const core::timeline::Project> project,
                                                    core::UniqueFd screen, const std::filesystem::path& output,
                                                    const ExportOptions& options, const Progress& progress);

}  // namespace orvo::encode
