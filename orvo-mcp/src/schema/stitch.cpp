#include "orvo_mcp/schema/stitch.hpp"

namespace orvo::mcp {

ORVO_MCP_DECLARE(stitch::Stitch, record<stitch::Stitch>("Stitch",
    required("projects", &stitch::Stitch::projects,
             {.description = "Other .orvoplenk folders relative to --assets, in order after the current project."})))

}  // namespace orvo::mcp
