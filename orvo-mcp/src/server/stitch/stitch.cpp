// The stitch job: its checks in order, the staged copies of the further
// projects in a private folder that goes whatever happens, then the capture
// engine's join of the server's project and those copies.

#include "orvo_capture/stitch.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_mcp/server/output.hpp"
#include "orvo_mcp/server/stitch.hpp"
#include "../values.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace orvo::mcp::server::stitch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBundleExtension = ".orvoplenk";

// The copies of the further projects, in a scratch folder of our own in the
// temporary directory (named for the joined project, removed with all it
// holds on any way out, by a stop signal, or by the next stitch after a kill),
// with the handle the copies are made through.
struct StagingFolder {
    encode::ScratchFolder folder;
    core::DirHandle handle;

    static std::expected<StagingFolder, core::AppError> make(const fs::path& destination) {
        const char* tmp = std::getenv("TMPDIR");
        const fs::path base = tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp");
        auto folder = encode::ScratchFolder::create(base, "stitch-inputs", destination.filename().string());
        if (!folder) return std::unexpected(encode::app_error(folder.error()));
        auto handle = core::DirHandle::open(folder->path().c_str());
        if (!handle) return std::unexpected(core::app_error(handle.error()));
        return StagingFolder{std::move(*folder), std::move(*handle)};
    }
    const fs::path& path() const { return folder.path(); }
};

}  // namespace

bool bundle_entry(std::string_view entry) {
    if (entry.empty() || entry.front() == '/') return false;
    std::size_t start = 0;
    std::string_view last;
    while (start <= entry.size()) {
        std::size_t end = entry.find('/', start);
        if (end == std::string_view::npos) end = entry.size();
        const std::string_view part = entry.substr(start, end - start);
        if (part == "." || part == "..") return false;
        if (!part.empty()) last = part;
        start = end + 1;
    }
    // A final slash still names the bundle folder; its name needs a stem.
    return last.size() > kBundleExtension.size() && last.ends_with(kBundleExtension);
}

ToolOutcome stitch_projects(const OrvoServer& server, const mcp::stitch::Stitch& request) {
    if (!server.assets) return refuse(kNoAssets);
    if (request.projects.empty() || request.projects.size() > kMaxAdditional) {
        return refuse(kProjectCount);
    }
    // Every entry is named and opened first, so that a bad one is reported
    // as itself and not hidden behind an existing joined project.
    std::vector<core::DirHandle> sources;
    for (const std::string& entry : request.projects) {
        if (!bundle_entry(entry)) return refuse(kBadEntry);
        auto source = server.assets->open_folder_beneath(entry);
        if (!source) return std::unexpected(core::app_error("opening", entry, source.error()));
        sources.push_back(std::move(*source));
    }
    const std::string destination = output::sibling(server.out, "orvoplenk");
    struct stat existing{};
    if (::lstat(destination.c_str(), &existing) == 0) return refuse(kJoinedExists);
    if (errno != ENOENT) return refuse_system(errno);

    auto staging = StagingFolder::make(destination);
    if (!staging) return std::unexpected(std::move(staging.error()));
    std::uint64_t budget = kBudget;
    std::vector<fs::path> inputs{server.project};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string name = fmt::format("input-{}.orvoplenk", i);
        if (auto copied = snapshot(sources[i], staging->handle, name, budget); !copied) {
            return std::unexpected(std::move(copied.error()));
        }
        inputs.push_back(staging->path() / name);
    }
    if (auto joined = capture::stitch::stitch(inputs, destination); !joined) {
        return std::unexpected(output::written_to(capture::app_error(joined.error()), destination));
    }
    return build::object({{"project", build::text(destination)},
                          {"scenes", build::integer(static_cast<std::int64_t>(inputs.size()))}});
}

}  // namespace orvo::mcp::server::stitch
