#include "pictures.hpp"

#include "orvo_mcp/server/media/assets.hpp"
#include "orvo_render/image.hpp"

namespace orvo::mcp::server::media {

std::expected<core::SharedText, core::AppError> imported_picture(const OrvoServer& server, std::string_view name) {
    auto bytes = asset_bytes(server.assets.get(), name, kImageLimit);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto text = render::layer::import_wallpaper(*bytes);
    if (!text) return std::unexpected(core::AppError{text.error().message(), {}});
    return std::move(*text);
}

}  // namespace orvo::mcp::server::media
