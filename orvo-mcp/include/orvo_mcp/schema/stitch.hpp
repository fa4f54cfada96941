#pragma once
// The parameter record of the stitch tool.

#include "orvo_mcp/schema/declare.hpp"

#include <string>
#include <vector>

namespace orvo::mcp::stitch {

struct Stitch {
    std::vector<std::string> projects;  // relative to the assets folder, joined after the current project
    friend bool operator==(const Stitch&, const Stitch&) = default;
};

}  // namespace orvo::mcp::stitch

namespace orvo::mcp {
ORVO_MCP_DECLARED(stitch::Stitch);
}  // namespace orvo::mcp
