#pragma once
// The graphics tool: one change to the project's timed graphics, among them
// a GIF imported from the assets folder.

#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/server/server.hpp"

namespace orvo::mcp::server::media {

// Applies the edit, checks the list and every GIF in it; answers {"count"}.
ToolOutcome edit_graphics(const OrvoServer& server, const mcp::media::Graphics& request);

}  // namespace orvo::mcp::server::media
