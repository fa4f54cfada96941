#pragma once
// The caption and guide-step tools.

#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/server/server.hpp"

namespace orvo::mcp::server::media {

// Replaces or keeps the captions, their visibility and their style; answers
// {"count", "style", "visible"} of the saved manifest.
ToolOutcome set_captions(const OrvoServer& server, const mcp::media::Captions& request);
// Replaces the guide steps, given in any order; answers {"steps"} as saved.
ToolOutcome set_guide_steps(const OrvoServer& server, const mcp::media::Steps& request);

}  // namespace orvo::mcp::server::media
