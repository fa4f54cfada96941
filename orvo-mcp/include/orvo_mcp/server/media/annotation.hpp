#pragma once
// The annotation tool: removes one recorded drawing or changes how it
// disappears after its release.

#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/server/server.hpp"

namespace orvo::mcp::server::media {

// Answers {"count"}: the strokes of the saved manifest.
ToolOutcome edit_annotation(const OrvoServer& server, const mcp::media::Annotation& request);

}  // namespace orvo::mcp::server::media
