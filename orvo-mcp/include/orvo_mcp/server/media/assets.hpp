#pragma once
// Local media from the host's assets folder: one regular file at a time,
// looked up through the folder's handle (never outside it) and bounded in
// size. Every descriptor opened on the way is closed again on a failure.

#include "orvo_core/app_error.hpp"
#include "orvo_core/dir_handle.hpp"
#include "orvo_core/unique_fd.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace orvo::mcp::server::media {

inline constexpr std::string_view kNoAssets = "start orvo-mcp with --assets DIR to import local media";
inline constexpr std::string_view kBadAssetName = "expected a relative asset name";
inline constexpr std::string_view kNotRegular = "expected a regular asset file";
inline constexpr std::string_view kInvalidAsset = "invalid asset or asset exceeds size limit";
inline constexpr std::string_view kAssetGrew = "asset exceeds size limit";

// The limits of the tools that import files.
inline constexpr std::uint64_t kImageLimit = 33'554'432;   // canvas wallpaper, webcam background
inline constexpr std::uint64_t kGifLimit = 8'388'608;      // GIF graphic
inline constexpr std::uint64_t kAudioLimit = 268'435'456;  // imported sound

// Whether a name is a path of plain names below a folder: not empty, not
// from the root, no ".." anywhere and no "." first. Repeated slashes, a
// final slash and a "." after the first component are no components.
bool plain_relative(std::string_view name);

// The regular file `name` of the assets folder (none: no --assets), opened
// read-only, of at most `limit` bytes.
std::expected<core::UniqueFd, core::AppError> asset(const core::DirHandle* assets, std::string_view name,
                                                    std::uint64_t limit);

// What takes an asset's bytes piece by piece; a failure stops the reading.
using AssetSink = std::function<std::expected<void, core::AppError>(std::span<const std::uint8_t>)>;

// Hands the rest of the open file to the sink through one 64 KiB buffer,
// reading at most `most` bytes; gives how many were read.
std::expected<std::uint64_t, core::AppError> stream_asset(int file, std::uint64_t most, const AssetSink& sink);

// The rest of an opened asset, at most limit bytes; more is the file having
// grown since it was opened. The file is closed on return.
std::expected<std::vector<std::uint8_t>, core::AppError> read_asset(core::UniqueFd file, std::uint64_t limit);

// asset, then read_asset: the file's bytes.
std::expected<std::vector<std::uint8_t>, core::AppError> asset_bytes(const core::DirHandle* assets,
                                                                     std::string_view name, std::uint64_t limit);

}  // namespace orvo::mcp::server::media
