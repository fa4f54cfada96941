#pragma once
// Framebuffer pixels and how ImGui's OpenGL backend turns a draw command's clip rectangle into
// the scissor box it draws with.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvo::ui::tk {

// Framebuffer pixels [x0, x1) x [y0, y1), rows counted from the top.
struct Pixels {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long area() const { return empty() ? 0 : long(x1 - x0) * long(y1 - y0); }
    bool operator==(const Pixels&) const = default;
};

inline Pixels intersect(const Pixels& a, const Pixels& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Whether every pixel of `b` is one of `a`.
inline bool contains(const Pixels& a, const Pixels& b) {
    return b.empty() || (a.x0 <= b.x0 && a.y0 <= b.y0 && b.x1 <= a.x1 && b.y1 <= a.y1);
}

// The scissor boxes of the backend for one draw data, and the pixels they let through.
struct Projection {
    ImVec2 offset, scale;
    int height = 0;

    static Projection of(const ImDrawData& data) {
        return {data.DisplayPos, data.FramebufferScale, int(data.DisplaySize.y * data.FramebufferScale.y)};
    }
    // The whole framebuffer of the draw data.
    static Pixels frame_of(const ImDrawData& data) {
        return {0, 0, int(data.DisplaySize.x * data.FramebufferScale.x), int(data.DisplaySize.y * data.FramebufferScale.y)};
    }

    // Nothing when the backend skips the command.
    std::optional<Pixels> scissor(const ImVec4& clip) const {
        const ImVec2 min((clip.x - offset.x) * scale.x, (clip.y - offset.y) * scale.y);
        const ImVec2 max((clip.z - offset.x) * scale.x, (clip.w - offset.y) * scale.y);
        if (max.x <= min.x || max.y <= min.y) return std::nullopt;
        const int x = int(min.x), y = int(float(height) - max.y), w = int(max.x - min.x), h = int(max.y - min.y);
        return Pixels{x, height - y - h, x + w, height - y};
    }
    // A clip rectangle whose scissor is exactly these pixels, if the float arithmetic gives one.
    std::optional<ImVec4> clip_of(const Pixels& p) const {
        const ImVec4 clip(float(p.x0) / scale.x + offset.x, float(p.y0) / scale.y + offset.y,
                          float(p.x1) / scale.x + offset.x, float(p.y1) / scale.y + offset.y);
        const std::optional<Pixels> back = scissor(clip);
        if (!back || !(*back == p)) return std::nullopt;
        return clip;
    }
    ImVec2 pixel(ImVec2 pos) const { return {(pos.x - offset.x) * scale.x, (pos.y - offset.y) * scale.y}; }
};

inline const ImDrawVert& vertex(const ImDrawList& list, const ImDrawCmd& cmd, unsigned i) {
    return list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i)])];
}

// The pixels a shape whose vertices lie within these bounds (in pixels) can reach: a pixel wider
// on every side (empty for bounds that are not numbers).
inline Pixels reach_of_bounds(float x0, float y0, float x1, float y1) {
    if (!(x0 <= x1 && y0 <= y1)) return {};
    // Far outside the framebuffer the bounds are only clamped; the scissor limits them anyway.
    constexpr float kFar = 1 << 24;
    const auto clamp = [&](float v) { return std::clamp(v, -kFar, kFar); };
    return {int(std::floor(clamp(x0))) - 1, int(std::floor(clamp(y0))) - 1, int(std::ceil(clamp(x1))) + 1,
            int(std::ceil(clamp(y1))) + 1};
}

// The pixels `count` of the command's vertices from `first` can reach.
inline Pixels reach(const ImDrawList& list, const ImDrawCmd& cmd, const Projection& at, unsigned first, unsigned count) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (unsigned i = first; i < first + count; ++i) {
        const ImVec2 p = at.pixel(vertex(list, cmd, i).pos);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return reach_of_bounds(x0, y0, x1, y1);
}

}  // namespace orvo::ui::tk
