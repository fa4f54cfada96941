#include "orvo_mcp/server/media/graphics.hpp"

#include "../values.hpp"
#include "orvo_mcp/server/graphics.hpp"
#include "orvo_mcp/server/media/assets.hpp"
#include "orvo_render/base64.hpp"

#include <cstddef>
#include <string>
#include <vector>
#include <variant>

namespace orvo::mcp::server::media {
namespace {

constexpr std::string_view kUnknownGraphic = "unknown graphic";

using Edit = mcp::media::GraphicEdit;
using Graphics = std::vector<core::Graphic>;

std::ptrdiff_t at(std::uint64_t index) { return static_cast<std::ptrdiff_t>(index); }

// The graphic of an imported GIF: white, opaque, visible, unfilled, stroke
// 0.004, holding the file's bytes as Base64.
core::Graphic imported_gif(std::string data, core::Trim range, core::Point a, core::Point b) {
    core::Graphic g;
    g.kind = core::GraphicKind{core::GraphicKind::Gif{core::SharedText(std::move(data))}};
    g.range = range;
    g.a = a;
    g.b = b;
    g.color = core::Rgb{255, 255, 255};
    g.stroke = 0.004f;
    g.filled = false;
    g.opacity = 255;
    g.visible = true;
    return g;
}

// The list after the edit; a GIF file is read here, but not decoded.
std::expected<Graphics, core::AppError> edited_graphics(const OrvoServer& server, Graphics graphics,
                                                        const Edit& edit) {
    const auto known = [&graphics](std::uint64_t index) { return index < graphics.size(); };
    return std::visit(
        [&](const auto& e) -> std::expected<Graphics, core::AppError> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Edit::Add>) {
                graphics.push_back(e.graphic);
            } else if constexpr (std::is_same_v<E, Edit::Replace>) {
                if (!known(e.index)) return refuse(kUnknownGraphic);
                graphics[static_cast<std::size_t>(e.index)] = e.graphic;
            } else if constexpr (std::is_same_v<E, Edit::Remove>) {
                if (!known(e.index)) return refuse(kUnknownGraphic);
                graphics.erase(graphics.begin() + at(e.index));
            } else if constexpr (std::is_same_v<E, Edit::Move>) {
                if (!known(e.index) || !known(e.to)) return refuse(kUnknownGraphic);
                core::Graphic moved = std::move(graphics[static_cast<std::size_t>(e.index)]);
                graphics.erase(graphics.begin() + at(e.index));
                graphics.insert(graphics.begin() + at(e.to), std::move(moved));
            } else {
                auto bytes = asset_bytes(server.assets.get(), e.file, kGifLimit);
                if (!bytes) return std::unexpected(std::move(bytes.error()));
                graphics.push_back(imported_gif(render::base64::encode(*bytes), e.range, e.a, e.b));
            }
            return std::move(graphics);
        },
        edit.value);
}

}  // namespace

ToolOutcome edit_graphics(const OrvoServer& server, const mcp::media::Graphics& request) {
    return server.edit([&server, &request](core::timeline::Project& p) -> ToolOutcome {
        auto graphics = edited_graphics(server, p.manifest.graphics, request.edit);
        if (!graphics) return std::unexpected(std::move(graphics.error()));
        if (auto r = p.set_graphics(std::move(*graphics)); !r) return std::unexpected(history::rule_error(r.error()));
        if (auto r = graphics::validate_gifs(p.manifest.graphics); !r) return std::unexpected(std::move(r.error()));
        return build::object({{"count", build::integer(static_cast<std::int64_t>(p.manifest.graphics.size()))}});
    });
}

}  // namespace orvo::mcp::server::media
