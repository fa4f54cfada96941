#include "orvo_mcp/server/startup.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_encode/export.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace orvo::mcp {
namespace {

namespace fs = std::filesystem;

core::AppError os_error(int error) { return core::app_error(std::error_code(error, std::system_category())); }

// The path made absolute against the working folder; nothing is resolved.
std::expected<fs::path, core::AppError> made_absolute(const std::string& value) {
    std::error_code error;
    fs::path path = fs::absolute(fs::path(value), error);
    if (error) return std::unexpected(core::app_error(error));
    return path;
}

std::expected<fs::path, core::AppError> resolved_path(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error) return std::unexpected(core::app_error(error));
    return resolved;
}

// The path without trailing slashes (the root stays "/").
fs::path without_trailing_slashes(fs::path path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

std::expected<StartConfig, core::AppError> check_new_destination(const fs::path& project) {
    const fs::path path = without_trailing_slashes(project);
    const fs::path name = path.filename();
    if (path.extension() != ".orvoplenk") {
        return std::unexpected(core::AppError{"new recording must end in .orvoplenk", {}});
    }
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(core::AppError{"missing recording name", {}});
    }
    if (!path.has_parent_path() || path.parent_path() == path) {
        return std::unexpected(core::AppError{"missing parent", {}});
    }
    auto parent = resolved_path(path.parent_path());
    if (!parent) return std::unexpected(std::move(parent.error()));
    StartConfig config;
    config.project = *parent / name;
    struct stat info {};
    if (::lstat(config.project.c_str(), &info) == 0 || errno != ENOENT) {
        return std::unexpected(core::AppError{"recording destination must be new", {}});
    }
    config.capture = true;
    return config;
}

}  // namespace

std::expected<StartConfig, core::AppError> check_start(const Args& args) {
    auto project = made_absolute(args.project);
    if (!project) return std::unexpected(std::move(project.error()));

    StartConfig config;
    struct stat info {};
    if (::stat(project->c_str(), &info) == 0) {
        auto resolved = resolved_path(*project);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        // Proves that the project opens; the tools load their own.
        auto loaded = core::timeline::Project::load_with_screen(resolved->c_str());
        if (!loaded) return std::unexpected(core::app_error(loaded.error()));
        config.project = std::move(*resolved);
    } else if (errno == ENOENT) {
        auto fresh = check_new_destination(*project);
        if (!fresh) return std::unexpected(std::move(fresh.error()));
        config = std::move(*fresh);
    } else {
        return std::unexpected(os_error(errno));
    }

    if (args.assets) {
        auto folder = core::DirHandle::open(args.assets->c_str());
        if (!folder) return std::unexpected(core::app_error("opening the --assets folder", *args.assets, folder.error()));
        config.assets = std::make_shared<const core::DirHandle>(std::move(*folder));
    }

    if (auto format = encode::format_from_path(args.out); !format) {
        return std::unexpected(encode::app_error(format.error()));
    }
    auto out = made_absolute(args.out);
    if (!out) return std::unexpected(std::move(out.error()));
    if (!core::utf8::is_valid(out->native())) {
        return std::unexpected(core::AppError{"the MCP output path must be representable in JSON as UTF-8", {}});
    }
    config.out = out->native();
    return config;
}

}  // namespace orvo::mcp
