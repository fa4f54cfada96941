#include "orvo_render/canvas_gradient.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::render {

namespace {

float smoothstep(float lo, float hi, float v) {
    const float t = std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

struct BuiltIn {
    core::Backdrop backdrop;
    CanvasGradient colours;
};

// Base, glow and end of each gradient backdrop (linear RGB).
constexpr BuiltIn kGradients[] = {
    {core::Backdrop::aurora, {{0.012f, 0.025f, 0.13f}, {0.08f, 0.68f, 0.44f}, {0.2f, 0.08f, 0.46f}}},
    {core::Backdrop::dusk, {{0.07f, 0.018f, 0.17f}, {0.99f, 0.38f, 0.17f}, {0.72f, 0.09f, 0.27f}}},
    {core::Backdrop::ocean, {{0.015f, 0.05f, 0.14f}, {0.01f, 0.52f, 0.73f}, {0.18f, 0.25f, 0.77f}}},
    {core::Backdrop::amber, {{0.28f, 0.083f, 0.038f}, {1.0f, 0.57f, 0.23f}, {0.88f, 0.23f, 0.12f}}},
    {core::Backdrop::forest, {{0.018f, 0.074f, 0.067f}, {0.2f, 0.44f, 0.25f}, {0.035f, 0.21f, 0.18f}}},
    {core::Backdrop::mist, {{0.5f, 0.53f, 0.66f}, {0.9f, 0.89f, 0.85f}, {0.68f, 0.77f, 0.87f}}},
    {core::Backdrop::ink, {{0.007f, 0.01f, 0.018f}, {0.075f, 0.091f, 0.118f}, {0.025f, 0.034f, 0.05f}}},
};

}  // namespace

std::optional<CanvasGradient> canvas_gradient(core::Backdrop backdrop) {
    for (const BuiltIn& g : kGradients)
        if (g.backdrop == backdrop) return g.colours;
    return std::nullopt;
}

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
