#pragma once
// The canvas tools: the solid background colour, and any part of the canvas
// style with the wallpaper imported from the assets folder.

#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/schema/parameters.hpp"
#include "orvo_mcp/server/server.hpp"

namespace orvo::mcp::server::media {

// The solid backdrop of that colour; answers {"background_rgb"}.
ToolOutcome set_background(const OrvoServer& server, const Background& request);
// Changes the given parts of the style; answers {"backdrop"} as saved.
ToolOutcome set_canvas(const OrvoServer& server, const mcp::media::Canvas& request);

}  // namespace orvo::mcp::server::media
