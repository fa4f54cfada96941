#pragma once
// The backdrop gradient evaluated on the CPU, for preset thumbnails; the same
// formula as the compositor's backdrop.

#include <array>

namespace orvo::render {

struct CanvasGradient {
    using Linear = std::array<float, 3>;
    Linear background{};
    Linear glow{};
    Linear end{};

    // Linear RGB at (x, y), both 0..1 over the picture.
    Linear sample(float x, float y) const;
};

}  // namespace orvo::render
