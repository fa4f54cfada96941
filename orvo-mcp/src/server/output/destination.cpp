#include "orvo_mcp/server/output.hpp"

#include "orvo_core/write_failure.hpp"

#include <filesystem>

namespace orvo::mcp::server::output {

std::string sibling(std::string_view out, std::string_view extension) {
    std::filesystem::path path{std::string(out)};
    path.replace_extension(std::string(extension));
    return path.native();
}

std::expected<core::timeline::ProjectWithScreen, core::AppError> load_project(const OrvoServer& server) {
    auto loaded = core::timeline::Project::load_with_screen(server.project.c_str());
    if (!loaded) return std::unexpected(core::project_error(loaded.error(), server.project));
    return std::move(*loaded);
}

core::AppError written_to(core::AppError error, const std::filesystem::path& destination) {
    if (auto disk = core::destination_failure(error, destination)) return std::move(*disk);
    return error;
}

std::expected<void, encode::Error> unless_cancelled(const OrvoServer& server) {
    if (server.call_cancelled()) return std::unexpected(encode::Error{encode::Fault::Canceled});
    return {};
}

}  // namespace orvo::mcp::server::output
