#include "orvo_render/composite_shader.hpp"

#include "composite_glsl.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvo::render {

using platform::GpuError;
using platform::GpuErrorKind;

std::size_t mask_count(const Frame& frame) {
    float n = frame.effects[0];
    if (!(n > 0.0f)) return 0;  // also NaN
    if (n >= static_cast<float>(kMaxMasks)) return kMaxMasks;
    return static_cast<std::size_t>(n);
}

std::array<std::byte, kFrameBytes> frame_bytes(const Frame& frame) {
    platform::Std140Writer writer(kFrameBytes);
    for (const Vec4* v : {&frame.canvas, &frame.camera, &frame.pointer, &frame.background, &frame.click,
                          &frame.overlay, &frame.layout_params})
        writer.vec4(*v);
    for (const Vec4& ripple : frame.ripples) writer.vec4(ripple);
    for (const Vec4* v :
         {&frame.effects, &frame.crop_span, &frame.blur_info, &frame.gradient_glow, &frame.gradient_end})
        writer.vec4(*v);
    for (const ScreenMask& mask : frame.masks) {
        writer.vec4(mask.bounds);
        writer.vec4(mask.color);
    }
    std::array<std::byte, kFrameBytes> out{};
    std::memcpy(out.data(), writer.bytes().data(), kFrameBytes);
    return out;
}

std::expected<void, GpuError> write_frame(platform::UniformBuffer& buffer, const Frame& frame) {
    auto bytes = frame_bytes(frame);
    std::span<const std::byte> all(bytes);
    if (auto e = buffer.write(0, all.first(kFrameHeaderBytes)); !e) return e;
    std::size_t masks = mask_count(frame);
    if (masks == 0) return {};
    return buffer.write(kFrameHeaderBytes, all.subspan(kFrameHeaderBytes, masks * kMaskBytes));
}

std::expected<CompositeShader, GpuError> CompositeShader::create() {
    auto composite = platform::Program::create(glsl::full_target_vertex(), glsl::composite_fragment());
    if (!composite) return std::unexpected(composite.error());
    auto downsample = platform::Program::create(glsl::full_target_vertex(), glsl::downsample_fragment());
    if (!downsample) return std::unexpected(downsample.error());
    return CompositeShader(std::move(*composite), std::move(*downsample));
}

CompositeFeatures composite_features(const Frame& frame) {
    CompositeFeatures f = 0;
    if (mask_count(frame) > 0) f |= kFeatureMasks;
    if (frame.layout_params[0] > 0.5f) f |= kFeatureInk;
    if (frame.layout_params[2] > 0.5f) f |= kFeatureRipples;
    if (frame.click[3] >= 0.0f) f |= kFeatureClick;
    if (frame.camera[3] > 0.0f) f |= kFeatureCursor;
    if (frame.overlay[3] > 0.5f) f |= kFeatureOverlay;
    if (!(frame.background[3] < 0.5f)) f |= kFeatureBackdrop;
    if (!(frame.pointer[2] == 0.0f)) f |= kFeatureFade;
    return f | kFeatureFrameEdge | kFeatureScreen;
}

std::expected<void, GpuError> CompositeShader::draw(const platform::RenderTarget& output,
                                                    const CompositeInputs& inputs, const platform::Sampler& sampler,
                                                    const platform::UniformBuffer& frame) const {
    return draw_with(composite_, output, inputs, sampler, frame);
}

CanvasArea local_effect_bounds(const Frame& f) {
    // The shader's own quantities, in pixels from the canvas centre.
    const float width = f.canvas[0], height = f.canvas[1], cursor_factor = f.canvas[3];
    const float view_w = width * f.layout_params[1], view_h = height * f.effects[3];
    const float scale_x = f.camera[2] * view_w / f.crop_span[0], scale_y = f.camera[2] * view_h / f.crop_span[1];
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const auto around = [&](float sx, float sy, float left, float top, float right, float bottom) {
        const float cx = (sx - f.camera[0]) * scale_x, cy = (sy - f.camera[1]) * scale_y;
        x0 = std::min(x0, cx + left);
        y0 = std::min(y0, cy + top);
        x1 = std::max(x1, cx + right);
        y1 = std::max(y1, cy + bottom);
    };
    const CompositeFeatures features = composite_features(f);
    if ((features & kFeatureRipples) != 0) {
        // A ripple's two rings reach at most 35 + 2.7 cursor units from its hit.
        for (const Vec4& ripple : f.ripples) {
            if (ripple[3] == 0.0f) break;
            const float r = 40.0f * cursor_factor;
            around(ripple[0], ripple[1], -r, -r, r, r);
        }
    }
    if ((features & kFeatureClick) != 0) {
        // The ring reaches 33 cursor units, the badge 17 + 8.5 across and 19 + 9.5 up.
        const float r = 36.0f * cursor_factor;
        around(f.click[0], f.click[1], -r, -r, r, r);
    }
    if ((features & kFeatureCursor) != 0) {
        const float s = cursor_factor * f.effects[1];
        if (f.camera[3] > 1.5f) {
            const float inner = std::max(3.0f, 4.0f * s);
            const float half = std::max(inner + 2.0f, 10.0f * s) + std::max(1.5f, 1.6f * s) + 1.0f;
            around(f.pointer[0], f.pointer[1], -half, -half, half, half);
        } else if (f.effects[2] > 0.5f) {
            const float r = 8.0f * s + 2.0f;
            around(f.pointer[0], f.pointer[1], -r, -r, r, r);
        } else {
            around(f.pointer[0], f.pointer[1], -4.0f * s, -4.0f * s, 25.0f * s, 33.0f * s);
        }
    }
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return {};
    // Pixel i has its centre at i + 0.5 - size / 2; two pixels of margin on each side.
    const double left = std::floor(double{x0} + width * 0.5 - 0.5) - 2, top = std::floor(double{y0} + height * 0.5 - 0.5) - 2;
    const double right = std::ceil(double{x1} + width * 0.5) + 2, bottom = std::ceil(double{y1} + height * 0.5) + 2;
    CanvasArea out;
    out.bounded = true;
    const double cl = std::clamp(left, 0.0, double{width}), ct = std::clamp(top, 0.0, double{height});
    const double cr = std::clamp(right, 0.0, double{width}), cb = std::clamp(bottom, 0.0, double{height});
    out.x = static_cast<std::uint32_t>(cl);
    out.y = static_cast<std::uint32_t>(ct);
    out.width = static_cast<std::uint32_t>(cr - cl);
    out.height = static_cast<std::uint32_t>(cb - ct);
    return out;
}

Frame without_local_effects(Frame f) {
    f.pointer[0] = f.pointer[1] = 0.0f;
    f.camera[3] = 0.0f;
    f.click = {};
    f.ripples = {};
    f.layout_params[2] = f.layout_params[3] = 0.0f;
    f.effects[1] = f.effects[2] = 0.0f;
    return f;
}

namespace {

// The pixels of a width x height canvas whose centres lie in [x0, x1] x [y0, y1] from the
// canvas centre, each side widened to the next pixel, clipped to the canvas (bounded, empty
// when none is left).
CanvasArea pixels_within(double width, double height, double x0, double x1, double y0, double y1) {
    CanvasArea out;
    out.bounded = true;
    // Pixel i has its centre at i + 0.5 - size / 2.
    const double left = std::max(0.0, std::floor(x0 + width * 0.5 - 0.5));
    const double right = std::min(width - 1.0, std::ceil(x1 + width * 0.5 - 0.5));
    const double top = std::max(0.0, std::floor(y0 + height * 0.5 - 0.5));
    const double bottom = std::min(height - 1.0, std::ceil(y1 + height * 0.5 - 0.5));
    if (right < left || bottom < top) return out;
    out.x = static_cast<std::uint32_t>(left);
    out.y = static_cast<std::uint32_t>(top);
    out.width = static_cast<std::uint32_t>(right - left + 1.0);
    out.height = static_cast<std::uint32_t>(bottom - top + 1.0);
    return out;
}

// The pixels within `reach` of the screen frame's rectangle moved `drop` down, clipped to the
// canvas: empty while the screen is hidden, not bounded when the record's figures do not
// allow the test.
CanvasArea around_frame(const Frame& f, double reach, double drop) {
    const double width = f.canvas[0], height = f.canvas[1];
    if (!(std::isfinite(width) && std::isfinite(height) && width >= 1.0 && height >= 1.0)) return {};
    CanvasArea out;
    out.bounded = true;
    if (f.pointer[3] > 0.5f) return out;
    const double view_w = width * f.layout_params[1], view_h = height * f.effects[3];
    const double radius = std::min(double{f.canvas[2]}, std::min(view_w, view_h) * 0.5);
    if (!(std::isfinite(view_w) && std::isfinite(view_h) && std::isfinite(radius) && radius >= 0.0 && view_w >= 0.0 &&
          view_h >= 0.0))
        return {};
    return pixels_within(width, height, -view_w * 0.5 - reach, view_w * 0.5 + reach, -view_h * 0.5 + drop - reach,
                         view_h * 0.5 + drop + reach);
}

}  // namespace

// The rounded frame lies inside its rectangle, and a pixel further than 0.5 px from it shows no
// screen. Two pixels of margin on each side.
CanvasArea view_bounds(const Frame& f) { return around_frame(f, 0.5 + 2.0, 0.0); }

namespace {

// The record without its local effects and, with `view` left out, without the view's centre
// and zoom scale either.
std::array<std::byte, kFrameBytes> bytes_apart_from(const Frame& f, bool view) {
    Frame rest = without_local_effects(f);
    if (!view) rest.camera[0] = rest.camera[1] = rest.camera[2] = 0.0f;
    return frame_bytes(rest);
}

// The smallest rectangle holding both; an empty one adds nothing.
void add_to(CanvasArea& out, const CanvasArea& b) {
    if (b.width == 0 || b.height == 0) return;
    if (out.width == 0 || out.height == 0) {
        out = b;
        return;
    }
    const std::uint32_t x1 = std::max(out.x + out.width, b.x + b.width), y1 = std::max(out.y + out.height, b.y + b.height);
    out.x = std::min(out.x, b.x);
    out.y = std::min(out.y, b.y);
    out.width = x1 - out.x;
    out.height = y1 - out.y;
}

}  // namespace

CanvasArea changed_between(const Frame& before, const Frame& after) {
    const bool view_moved = bytes_apart_from(before, true) != bytes_apart_from(after, true);
    if (view_moved && bytes_apart_from(before, false) != bytes_apart_from(after, false)) return {};
    CanvasArea out;
    out.bounded = true;
    if (view_moved) {
        const CanvasArea view = view_bounds(after);
        if (!view.bounded) return {};
        add_to(out, view);
    }
    for (const Frame* f : {&before, &after}) {
        if ((composite_features(*f) & kLocalCompositeFeatures) == 0) continue;
        const CanvasArea b = local_effect_bounds(*f);
        if (!b.bounded) return {};
        add_to(out, b);
    }
    return out;
}

std::optional<std::vector<CanvasArea>> screen_change_areas(const Frame& f, std::span<const TexelRect> changes,
                                                           std::uint32_t screen_width, std::uint32_t screen_height) {
    if ((composite_features(f) & kFeatureMasks) != 0 || f.pointer[3] > 0.5f) return std::nullopt;
    // The shader's own quantities: a pixel at p from the canvas centre samples the screen at
    // camera + p / scale, in texture coordinates.
    const double width = f.canvas[0], height = f.canvas[1];
    const double scale_x = double{f.camera[2]} * width * f.layout_params[1] / f.crop_span[0];
    const double scale_y = double{f.camera[2]} * height * f.effects[3] / f.crop_span[1];
    if (!(std::isfinite(width) && std::isfinite(height) && width >= 1.0 && height >= 1.0 && std::isfinite(scale_x) &&
          std::isfinite(scale_y) && scale_x > 0.0 && scale_y > 0.0 && std::isfinite(f.camera[0]) &&
          std::isfinite(f.camera[1]) && screen_width > 0 && screen_height > 0))
        return std::nullopt;
    // The pixels of one axis whose sample reads a texel of [first, end): the filter reads the two
    // texels on either side of the sample's position less half a texel, and the texels at the
    // edge for every position beyond it. Two pixels of margin on each side.
    const auto reach = [](std::uint32_t first, std::uint32_t end, std::uint32_t texels, double centre, double scale,
                          double pixels) -> std::array<double, 2> {
        const double low = first == 0 ? 0.0 : std::floor(((first - 0.5) / texels - centre) * scale + pixels * 0.5 - 0.5) - 2;
        const double high =
            end >= texels ? pixels : std::ceil(((end + 0.5) / texels - centre) * scale + pixels * 0.5 - 0.5) + 3;
        return {std::clamp(low, 0.0, pixels), std::clamp(high, 0.0, pixels)};
    };
    std::vector<CanvasArea> out;
    for (const TexelRect& r : changes) {
        const auto [left, right] = reach(r.x, r.x + r.width, screen_width, f.camera[0], scale_x, width);
        const auto [top, bottom] = reach(r.y, r.y + r.height, screen_height, f.camera[1], scale_y, height);
        if (right <= left || bottom <= top) continue;
        CanvasArea a;
        a.bounded = true;
        a.x = static_cast<std::uint32_t>(left);
        a.y = static_cast<std::uint32_t>(top);
        a.width = static_cast<std::uint32_t>(right - left);
        a.height = static_cast<std::uint32_t>(bottom - top);
        out.push_back(a);
    }
    return out;
}

CanvasArea frame_interior_bounds(const Frame& f) {
    if (f.pointer[3] > 0.5f) return {};
    const double width = f.canvas[0], height = f.canvas[1];
    const double view_w = width * f.layout_params[1], view_h = height * f.effects[3];
    const double radius = std::min(double{f.canvas[2]}, std::min(view_w, view_h) * 0.5);
    if (!(std::isfinite(width) && std::isfinite(height) && std::isfinite(view_w) && std::isfinite(view_h) &&
          std::isfinite(radius) && radius >= 0.0 && width >= 1.0 && height >= 1.0))
        return {};
    // Between the corners, a pixel more than 2 px inside the rounded box has neither rim
    // (it starts 2 px inside) nor backdrop; across, the corners' radius keeps it off the
    // arcs. Two pixels of margin on each side.
    const double half_x = view_w * 0.5 - std::max(radius, 2.0) - 2.0, half_y = view_h * 0.5 - 4.0;
    if (half_x < 0.0 || half_y < 0.0) return {};
    // Pixel i has its centre at i + 0.5 - size / 2.
    const double left = std::max(0.0, std::ceil(width * 0.5 - half_x - 0.5));
    const double right = std::min(width - 1.0, std::floor(width * 0.5 + half_x - 0.5));
    const double top = std::max(0.0, std::ceil(height * 0.5 - half_y - 0.5));
    const double bottom = std::min(height - 1.0, std::floor(height * 0.5 + half_y - 0.5));
    if (right < left || bottom < top) return {};
    CanvasArea out;
    out.bounded = true;
    out.x = static_cast<std::uint32_t>(left);
    out.y = static_cast<std::uint32_t>(top);
    out.width = static_cast<std::uint32_t>(right - left + 1.0);
    out.height = static_cast<std::uint32_t>(bottom - top + 1.0);
    return out;
}

// The rounded frame lies inside its rectangle, so a pixel further than 18 px from the rectangle
// moved 5 px down has the shadow's full lift, and one further than 0.5 px from the frame's own
// rectangle shows no screen. Two pixels of margin on each side.
CanvasArea frame_edge_bounds(const Frame& f) { return around_frame(f, 18.0 + 2.0, 5.0); }

namespace {

using Rect = std::array<std::uint32_t, 4>;  // x, y, width, height

// The parts of `outer` above, below, left and right of `inner`, which is first cut to `outer`.
std::array<Rect, 4> bands_around(const Rect& outer, Rect inner) {
    const std::uint32_t ox1 = outer[0] + outer[2], oy1 = outer[1] + outer[3];
    const std::uint32_t x0 = std::clamp(inner[0], outer[0], ox1), y0 = std::clamp(inner[1], outer[1], oy1);
    const std::uint32_t x1 = std::clamp(inner[0] + inner[2], x0, ox1), y1 = std::clamp(inner[1] + inner[3], y0, oy1);
    return {Rect{outer[0], outer[1], outer[2], y0 - outer[1]}, Rect{outer[0], y1, outer[2], oy1 - y1},
            Rect{outer[0], y0, x0 - outer[0], y1 - y0}, Rect{x1, y0, ox1 - x1, y1 - y0}};
}

Rect rect(const CanvasArea& a) { return {a.x, a.y, a.width, a.height}; }

// The pixels of `r` inside `w` (an empty rectangle when none).
Rect cut_to(const Rect& r, const Rect& w) {
    const std::uint32_t x0 = std::max(r[0], w[0]), y0 = std::max(r[1], w[1]);
    const std::uint32_t x1 = std::min(r[0] + r[2], w[0] + w[2]), y1 = std::min(r[1] + r[3], w[1] + w[3]);
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::expected<const platform::Program*, GpuError> CompositeShader::variant(CompositeFeatures features) {
    std::optional<platform::Program>& variant = variants_[features];
    if (!variant) {
        auto made = platform::Program::create(glsl::full_target_vertex(), glsl::composite_fragment(features));
        if (!made) return std::unexpected(made.error());
        variant.emplace(std::move(*made));
    }
    return &*variant;
}

std::expected<void, GpuError> CompositeShader::draw(const platform::RenderTarget& output,
                                                    const CompositeInputs& inputs, const platform::Sampler& sampler,
                                                    const platform::UniformBuffer& frame, const Frame& record,
                                                    std::optional<CanvasArea> within) {
    const bool cut = within.has_value();
    const Rect only = cut ? rect(*within) : Rect{};
    const CompositeFeatures features = composite_features(record);
    const CompositeFeatures local = features & kLocalCompositeFeatures;
    const CanvasArea bounds = local != 0 ? local_effect_bounds(record) : CanvasArea{};
    const CompositeFeatures base = bounds.bounded ? features & ~local : features;
    auto whole = variant(base);
    if (!whole) return std::unexpected(whole.error());
    const auto draw_rect = [&](const platform::Program& program, const Rect& whole_rect) -> std::expected<void, GpuError> {
        const Rect r = cut ? cut_to(whole_rect, only) : whole_rect;
        if (r[2] == 0 || r[3] == 0) return {};
        return draw_with(program, output, inputs, sampler, frame, r);
    };
    const CanvasArea edge = frame_edge_bounds(record);
    const CanvasArea inside = frame_interior_bounds(record);
    if (!edge.bounded && !inside.bounded) {
        if (cut) {
            if (auto e = draw_rect(**whole, only); !e) return e;
        } else if (auto e = draw_with(**whole, output, inputs, sampler, frame); !e) {
            return e;
        }
    } else {
        // Every pixel of the canvas once: the pixels clear of the frame and its shadow with the
        // backdrop alone, the interior without the frame's edge, the bands between with it.
        const Rect canvas{0, 0, static_cast<std::uint32_t>(record.canvas[0]), static_cast<std::uint32_t>(record.canvas[1])};
        const Rect framed = edge.bounded ? rect(edge) : canvas;
        if (edge.bounded) {
            auto backdrop = variant(base & (kFeatureOverlay | kFeatureBackdrop | kFeatureFade));
            if (!backdrop) return std::unexpected(backdrop.error());
            for (const Rect& band : bands_around(canvas, framed))
                if (auto e = draw_rect(**backdrop, band); !e) return e;
        }
        if (!inside.bounded) {
            if (auto e = draw_rect(**whole, framed); !e) return e;
        } else {
            auto interior = variant(base & ~kFeatureFrameEdge);
            if (!interior) return std::unexpected(interior.error());
            if (auto e = draw_rect(**interior, rect(inside)); !e) return e;
            for (const Rect& band : bands_around(framed, rect(inside)))
                if (auto e = draw_rect(**whole, band); !e) return e;
        }
    }
    if (!bounds.bounded || bounds.width == 0 || bounds.height == 0) return {};
    // The pointer, click and ripples change only the pixels around them: there the program with
    // them draws again over the frame.
    auto near = variant(features);
    if (!near) return std::unexpected(near.error());
    return draw_rect(**near, rect(bounds));
}

std::expected<void, GpuError> CompositeShader::draw_with(const platform::Program& program,
                                                         const platform::RenderTarget& output,
                                                         const CompositeInputs& inputs,
                                                         const platform::Sampler& sampler,
                                                         const platform::UniformBuffer& frame,
                                                         std::optional<std::array<std::uint32_t, 4>> scissor) const {
    const platform::TextureUnit units[] = {
        {0, inputs.screen},      {1, inputs.wallpaper},         {2, inputs.webcam},
        {3, inputs.person_mask}, {4, inputs.camera_background}, {5, inputs.ink},
    };
    if (std::any_of(std::begin(units), std::end(units), [](const auto& u) { return u.texture == nullptr; }))
        return std::unexpected(GpuError{GpuErrorKind::MissingInput, "composite textures"});
    platform::TriangleDraw draw;
    draw.program = &program;
    draw.target = &output;
    draw.textures = units;
    draw.sampler = &sampler;
    draw.uniforms = &frame;
    if (scissor)
        draw.scissor = scissor;
    else
        draw.clear = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    return platform::draw_triangle(draw);
}

}  // namespace orvo::render
