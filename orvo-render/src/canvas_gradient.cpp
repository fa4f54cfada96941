#include "orvo_render/canvas_gradient.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::render {

namespace {

float smoothstep(float lo, float hi, float v) {
    const float t = std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

CanvasGradient::Linear CanvasGradient::sample(float x, float y) const {
    const float wave = y + 0.24f * std::sin(4.8f * x + 1.8f * y);
    const float v = smoothstep(-0.35f, 0.95f, wave);
    const float u = smoothstep(0.08f, 1.35f, x + 0.23f * std::cos(5.0f * wave));
    Linear out{};
    for (int c = 0; c < 3; ++c) {
        const float base = background[c] + (glow[c] - background[c]) * v;
        out[c] = base + (end[c] - base) * u;
    }
    return out;
}

}  // namespace orvo::render
