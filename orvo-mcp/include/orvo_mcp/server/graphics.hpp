#pragma once
// The check of a graphics list's GIF animations before it is saved.

#include "orvo_core/app_error.hpp"
#include "orvo_core/graphics.hpp"

#include <expected>
#include <span>

namespace orvo::mcp::server::graphics {

// Every GIF graphic in list order decodes from its Base64 text and as an
// animation, all of them together within one budget of decoded frame bytes.
// One animation is held decoded at a time. The first failure is the result:
// the Base64 decoder's text or the animation decoder's message.
std::expected<void, core::AppError> validate_gifs(std::span<const core::Graphic> graphics);

}  // namespace orvo::mcp::server::graphics
