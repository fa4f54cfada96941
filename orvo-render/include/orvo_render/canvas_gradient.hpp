#pragma once
// The backdrop gradient evaluated on the CPU, for preset thumbnails; the same
// formula as the compositor's backdrop. The colours of the built-in gradient
// backdrops live here once, for the compositor and the editor's palette alike.

#include "orvo_core/style.hpp"

#include <array>
#include <optional>

namespace orvo::render {

struct CanvasGradient {
    using Linear = std::array<float, 3>;
    Linear background{};
    Linear glow{};
    Linear end{};

    // Linear RGB at (x, y), both 0..1 over the picture.
    Linear sample(float x, float y) const;
};

// The three colours (linear light) of a built-in gradient backdrop; none for
// the solid colour and the picture.
std::optional<CanvasGradient> canvas_gradient(core::Backdrop backdrop);

}  // namespace orvo::render
