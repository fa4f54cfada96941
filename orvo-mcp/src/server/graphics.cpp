#include "orvo_mcp/server/graphics.hpp"

#include "values.hpp"

#include "orvo_render/animation.hpp"
#include "orvo_render/base64.hpp"

#include <cstdint>

namespace orvo::mcp::server::graphics {

std::expected<void, core::AppError> validate_gifs(std::span<const core::Graphic> graphics) {
    // The frame memory the renderer allows all animations of a project together.
    std::uint64_t budget = render::Animation::kCacheBudget;
    for (const core::Graphic& graphic : graphics) {
        const core::GraphicKind::Gif* gif = graphic.kind.as_gif();
        if (gif == nullptr) continue;
        // Both the file bytes and the frames are dropped at the end of this round.
        auto bytes = render::base64::decode(*gif->data);
        if (!bytes) return refuse(bytes.error());
        auto animation = render::Animation::decode(*bytes, budget);
        if (!animation) return refuse(animation.error().message());
        budget -= animation->memory_bytes();
    }
    return {};
}

}  // namespace orvo::mcp::server::graphics
