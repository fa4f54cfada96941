#include "orvo_mcp/server/output.hpp"

#include <filesystem>

namespace orvo::mcp::server::output {

std::string sibling(std::string_view out, std::string_view extension) {
    std::filesystem::path path{std::string(out)};
    path.replace_extension(std::string(extension));
    return path.native();
}

}  // namespace orvo::mcp::server::output
