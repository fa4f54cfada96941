#pragma once
// Pages through a folder of the host's assets folder for the files a client
// may import.

#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/server/server.hpp"

#include <cstddef>
#include <string_view>

namespace orvo::mcp::server::media {

inline constexpr std::string_view kNoImports = "start orvo-mcp with --assets DIR to browse local imports";
inline constexpr std::string_view kBadDirectory = "expected a relative directory";
inline constexpr std::size_t kAssetPage = 100;

// {"entries": [{"kind", "name"}...], "next_after"} of one page: the visible
// files and folders (links and names that are hidden or not UTF-8 left out)
// after page.after in byte order; next_after is the page's last name when
// more follow, else null.
ToolOutcome list_import_assets(const OrvoServer& server, const mcp::media::AssetPage& page);

}  // namespace orvo::mcp::server::media
