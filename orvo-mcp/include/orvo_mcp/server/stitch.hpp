#pragma once
// The stitch tool: the server's project and further finished projects from the
// assets folder joined into one new project beside --out. The further projects
// are read only through private copies of their manifest and the files it
// names, made in a staging folder that is removed whatever the outcome; the
// join never sees the source bundles.

#include "orvo_core/app_error.hpp"
#include "orvo_core/dir_handle.hpp"
#include "orvo_mcp/schema/stitch.hpp"
#include "orvo_mcp/server/server.hpp"

#include <cstdint>
#include <expected>
#include <string_view>

namespace orvo::mcp::server::stitch {

inline constexpr std::string_view kNoAssets = "Start with --assets DIR";
inline constexpr std::string_view kProjectCount = "Choose 1\u201363 additional projects";
inline constexpr std::string_view kJoinedExists = "Joined project already exists";
inline constexpr std::string_view kBadEntry = "Expected relative .orvoplenk folder";
inline constexpr std::string_view kNotManifest = "Expected project manifest";
inline constexpr std::string_view kManifestTooLarge = "Manifest exceeds 32 MiB";
inline constexpr std::string_view kBadProjectAsset = "Invalid or oversized project asset";
inline constexpr std::string_view kImportTooLarge = "Import exceeds 4 GiB";

inline constexpr std::size_t kMaxAdditional = 63;
// What all copies of one call may take together.
inline constexpr std::uint64_t kBudget = 4'294'967'296;
inline constexpr std::uint64_t kManifestLimit = 33'554'432;

// Whether an entry names a bundle below the assets folder: plain names only
// (no root, no "." or ".." component) and the last one ending in ".orvoplenk"
// exactly.
bool bundle_entry(std::string_view entry);

// Copies the project of `source` into a new folder `name` of `staging`: its
// project.json (read with a limit of 32 MiB + 1 byte, passed through
// Manifest::parse, written unchanged) and each file that manifest names, once,
// in ascending order of their names, opened through `source` only. Every file
// copied is charged against `budget`.
std::expected<void, core::AppError> snapshot(const core::DirHandle& source, const core::DirHandle& staging,
                                             std::string_view name, std::uint64_t& budget);

// {"project", "scenes"}: the path of the joined bundle (--out with the
// extension "orvoplenk") and the number of projects joined.
ToolOutcome stitch_projects(const OrvoServer& server, const mcp::stitch::Stitch& request);

}  // namespace orvo::mcp::server::stitch
