#pragma once
// The graphics tool: one change to the project's timed graphics, among them
// a GIF imported from the assets folder.

#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/server/server.hpp"

#include <string>
#include <vector>

namespace orvo::mcp::server::media {

// The graphics list after the edit; a GIF file is read here, but not decoded.
std::expected<std::vector<core::Graphic>, core::AppError> edited_graphics(const OrvoServer& server,
                                                                          std::vector<core::Graphic> graphics,
                                                                          const mcp::media::GraphicEdit& edit);

// The graphic of an imported GIF: white, opaque, visible, unfilled, stroke
// 0.004, holding the file's bytes as Base64.
core::Graphic imported_gif(std::string data, core::Trim range, core::Point a, core::Point b);

// Applies the edit, checks the list and every GIF in it; answers {"count"}.
ToolOutcome edit_graphics(const OrvoServer& server, const mcp::media::Graphics& request);

}  // namespace orvo::mcp::server::media
