#include "orvo_mcp/server/output.hpp"

#include <filesystem>

namespace orvo::mcp::server::output {

std::string sibling(std::string_view out, std::string_view extension) {
    std::filesystem::path path{std::string(out)};
    path.replace_extension(std::string(extension));
    return path.native();
}

std::expected<void, encode::Error> unless_cancelled(const OrvoServer& server) {
    if (server.call_cancelled()) return std::unexpected(encode::Error{encode::Fault::Canceled});
    return {};
}

}  // namespace orvo::mcp::server::output
