#pragma once
// A picture file of the assets folder prepared for storage in the manifest,
// as the canvas wallpaper and the webcam background keep it.

#include "orvo_core/app_error.hpp"
#include "orvo_core/shared.hpp"
#include "orvo_mcp/server/server.hpp"

#include <expected>
#include <string_view>

namespace orvo::mcp::server::media {

// At most 32 MiB read through the assets folder, then scaled and stored as
// Base64 JPEG text; the decoder's and the preparation's errors in the
// current language.
std::expected<core::SharedText, core::AppError> imported_picture(const OrvoServer& server, std::string_view name);

}  // namespace orvo::mcp::server::media
