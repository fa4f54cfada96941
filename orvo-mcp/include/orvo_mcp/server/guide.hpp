#pragma once
// The guide-step suggestion tool.

#include "orvo_mcp/schema/output.hpp"
#include "orvo_mcp/server/server.hpp"

namespace orvo::mcp::server::guide {

// {"steps": the suggested steps} in the call's language (Ukrainian unless
// "en"); saves nothing.
ToolOutcome suggest_guide_steps(const OrvoServer& server, const output::Suggest& request);

}  // namespace orvo::mcp::server::guide
