#pragma once
// The output tools: the movie export, the guide and chapter export, the review
// folder and the still of one edited frame. The three exports write beside
// --out under its base name and run under the output lock that the frame
// takes for them; none of them changes project.json.

#include "orvo_core/app_error.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_mcp/schema/output.hpp"
#include "orvo_mcp/server/server.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::mcp::server::output {

inline constexpr std::string_view kFrameOutside = "frame outside edited duration";
inline constexpr std::string_view kPreviewEdge = "preview edge must be even, 2..1920";
inline constexpr std::string_view kPreviewWorkerFailed = "preview worker failed";

inline constexpr std::uint32_t kDefaultPreviewEdge = 960;
inline constexpr std::uint32_t kMaxPreviewEdge = 1920;

// The output path `out` with its extension replaced by `extension` (no dot):
// the same folder and base name.
std::string sibling(std::string_view out, std::string_view extension);

// The server's project with its screen movie open; a project that does not
// load is named in the error.
std::expected<core::timeline::ProjectWithScreen, core::AppError> load_project(const OrvoServer& server);

// The error of a tool that writes `destination`: a full disk, a read-only disk
// or a folder the server may not write in is said as such, naming the
// destination; any other error is left as it is.
core::AppError written_to(core::AppError error, const std::filesystem::path& destination);

// The progress answer of an export: "Export canceled" once the tool call has
// been cancelled, which stops the export before it replaces its destination.
std::expected<void, encode::Error> unless_cancelled(const OrvoServer& server);

// {"adapter", "frames", "height", "output", "width"} of the finished movie:
// --out itself, or its sibling of the asked format.
ToolOutcome export_movie(const OrvoServer& server, const mcp::output::Export& request);
// {"output", "steps"} of the written guide page or chapter file; a project
// without steps is given the suggested ones for this call only.
ToolOutcome export_guide(const OrvoServer& server, const mcp::output::Guide& request);
// {"folder", "frames", "index"} of the new review folder beside --out.
ToolOutcome export_review(const OrvoServer& server, const mcp::output::Review& request);
// The content items of the still at an edited time: the JPEG as an image item,
// then {"dimensions", "output_at", "source_at"} as a text item.
ToolOutcome preview_frame(const OrvoServer& server, const mcp::output::Frame& request);

}  // namespace orvo::mcp::server::output
