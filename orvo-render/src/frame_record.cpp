#include "orvo_render/frame_record.hpp"

#include "orvo_render/blur.hpp"
#include "orvo_render/canvas_gradient.hpp"
#include "orvo_render/graphics_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace orvo::render::frame {


using core::Graphic;
using core::GraphicKind;

namespace {

std::array<float, 3> linear(const core::Rgb& rgb) {
    return {graphics::srgb_to_linear(rgb[0]), graphics::srgb_to_linear(rgb[1]), graphics::srgb_to_linear(rgb[2])};
}

// Caption box height and anchor before clamping.
struct Anchor {
    double x, y;
};

Anchor caption_anchor(const core::CaptionPosition& position, double n) {
    struct {
        double n;
        Anchor operator()(core::CaptionPosition::Template) const { return {0.055, 0.97 - n}; }
        Anchor operator()(core::CaptionPosition::Top) const { return {0.055, 0.06}; }
        Anchor operator()(core::CaptionPosition::Center) const { return {0.055, (1 - n) / 2}; }
        Anchor operator()(core::CaptionPosition::Bottom) const { return {0.055, 0.94 - n}; }
        Anchor operator()(const core::Point& p) const { return {p.x - 0.445, p.y - n / 2}; }
    } visit{n};
    return std::visit(visit, position.value);
}

float button_code(const std::optional<core::MouseButton>& button) {
    if (!button) return 0;
    switch (*button) {
    case core::MouseButton::left: return 1;
    case core::MouseButton::right: return 2;
    case core::MouseButton::other: return 3;
    }
    return 3;
}

float camera_background_mode(const core::CameraBackground& background) {
    if (background.is_original()) return 0;
    if (background.is_transparent()) return 1;
    return 2;
}

}  // namespace

frame::BackdropColours backdrop(const core::Style& style) {
    if (const auto g = canvas_gradient(style.backdrop)) return {g->background, g->glow, g->end, 1};
    frame::BackdropColours out;
    out.background = linear(style.background_rgb);
    out.mode = style.backdrop == core::Backdrop::image ? 2.0f : 0.0f;
    return out;
}

std::array<Graphic, 2> classic_caption(const core::Caption& caption, const core::CaptionPosition& position,
                                       const core::CaptionTypography& typography, std::uint32_t cw, std::uint32_t ch) {
    const double s = typography.size_percent / 100.0;
    const double n = 0.215 * s;
    const Anchor anchor = caption_anchor(position, n);
    const core::Point a{std::min(std::max(anchor.x, 0.0), 0.11), std::min(std::max(anchor.y, 0.0), std::max(1 - n, 0.0))};
    const core::Point b{a.x + 0.89, a.y + n};

    Graphic box;
    box.kind = GraphicKind{GraphicKind::Rectangle{}};
    box.range = caption.range;
    box.a = a;
    box.b = b;
    box.color = {15, 17, 22};
    box.stroke = 0.001f;
    box.filled = true;
    box.opacity = 220;
    box.visible = true;

    const double aspect = ch == 0 ? 1.0 : std::min(1.0, static_cast<double>(cw) / ch);
    const double size = std::clamp(std::round(std::max(20.0, 48.0 * aspect) * s), 0.0, 65535.0);
    Graphic text = box;
    text.kind = GraphicKind{core::TextBlock{caption.text, typography.font.value_or(core::TextFont::inter),
                                            static_cast<std::uint16_t>(size)}};
    text.a = {a.x + 0.02, a.y + 0.015 * s};
    text.b = {b.x - 0.02, b.y - 0.01 * s};
    text.color = typography.color.value_or(core::Rgb{255, 255, 255});
    text.opacity = 255;
    return {std::move(box), std::move(text)};
}

std::vector<ScreenMask> screen_masks(std::span<const Graphic> graphics, Tick t, std::uint32_t sw, std::uint32_t sh,
                                     std::uint32_t levels) {
    std::vector<ScreenMask> masks;
    for (const Graphic& g : graphics) {
        const auto type = g.kind.type();
        if (type != GraphicKind::Type::redact && type != GraphicKind::Type::blur && type != GraphicKind::Type::spotlight)
            continue;
        if (!g.visible || !(g.range.start <= t && t < g.range.end)) continue;
        if (masks.size() == kMaxMasks) break;
        const auto rgb = linear(g.color);
        ScreenMask m;
        m.bounds = {static_cast<float>(g.a.x), static_cast<float>(g.a.y), static_cast<float>(g.b.x),
                    static_cast<float>(g.b.y)};
        m.color = {rgb[0], rgb[1], rgb[2], 0};
        if (type == GraphicKind::Type::redact) {
            m.color[3] = kMaskCover;
        } else if (type == GraphicKind::Type::blur) {
            m.color[3] = kMaskBlur;
            m.color[0] = blur_level(sw, sh, g.kind.as_blur()->strength, levels);
        } else {
            m.color[3] = g.opacity / 255.0f;
        }
        masks.push_back(m);
    }
    return masks;
}

Frame fill(const core::timeline::FrameState& state, const core::Style& style, const Layout& layout,
           std::span<const ScreenMask> masks) {
    const double sw = layout.sw, sh = layout.sh, cw = layout.cw, ch = layout.ch;
    const double fit = std::min(ch / sh, cw / sw);
    const core::PixelSize cropped = style.crop.dimensions(layout.sw, layout.sh);
    const double pw = cropped.width, ph = cropped.height;
    const double screen_scale = std::min(cw / pw, ch / ph) * style.screen_percent / 100.0;
    const auto f = [](double v) { return static_cast<float>(v); };

    Frame out;
    out.canvas = {f(cw), f(ch), f(style.corner_radius_px * fit), f(fit * std::clamp(sh / 900.0, 0.75, 2.0))};
    const float cursor_mode = state.drawing ? 2.0f : state.cursor ? 1.0f : 0.0f;
    const double zoom = std::min(state.zoom.scale, static_cast<double>(std::numeric_limits<float>::max()));
    out.camera = {f(state.zoom.x), f(state.zoom.y), f(zoom), cursor_mode};
    const core::Point pointer = state.cursor.value_or(core::Point{0.5, 0.5});
    out.pointer = {f(pointer.x), f(pointer.y), state.fade, style.hide_screen ? 1.0f : 0.0f};

    const frame::BackdropColours colours = backdrop(style);
    out.background = {colours.background[0], colours.background[1], colours.background[2], colours.mode};
    out.gradient_glow = {colours.glow[0], colours.glow[1], colours.glow[2], 0};
    out.gradient_end = {colours.end[0], colours.end[1], colours.end[2], 0};

    out.click = {0, 0, 0, -1};
    if ((style.show_clicks || style.click_ripples) && state.click)
        out.click = {f(state.click->position.x), f(state.click->position.y), state.click->progress,
                     button_code(state.click->button)};
    for (std::size_t i = 0; i < state.ripples.size() && i < out.ripples.size(); ++i)
        if (const auto& r = state.ripples[i]) out.ripples[i] = {f(r->position.x), f(r->position.y), r->progress, 1};

    const double m = std::min(cw, ch);
    const double edge = style.overlay.expanded(state.presenter).size * m;
    const double inset = edge / 2 + 0.035 * m;
    const float overlay_mode = layout.camera_visible ? (style.overlay.circle ? 1.0f : 2.0f) : 0.0f;
    out.overlay = {f(inset + (cw - 2 * inset) * style.overlay.position.x),
                   f(inset + (ch - 2 * inset) * style.overlay.position.y), f(edge), overlay_mode};

    const bool ink = layout.overlays && !style.hide_ink && layout.ink_shown;
    out.layout_params = {ink ? 1.0f : 0.0f, f(pw * screen_scale / cw), style.click_ripples ? 1.0f : 0.0f,
                         style.show_clicks ? 1.0f : 0.0f};

    const std::size_t count = std::min(masks.size(), kMaxMasks);
    bool any_cover = false;
    for (std::size_t i = 0; i < count; ++i) {
        out.masks[i] = masks[i];
        any_cover = any_cover || masks[i].color[3] == kMaskCover;
    }
    out.effects = {static_cast<float>(count), style.cursor.size_percent / 100.0f, style.cursor.touch ? 1.0f : 0.0f,
                   f(ph * screen_scale / ch)};
    const core::Crop& crop = style.crop;
    out.crop_span = {f(1 - (crop.left + crop.right) / 100.0), f(1 - (crop.top + crop.bottom) / 100.0),
                     f(crop.left / 100.0), f(crop.top / 100.0)};
    out.blur_info = {f(sw), f(sh), any_cover ? 1.0f : 0.0f, camera_background_mode(style.overlay.background)};
    return out;
}

}  // namespace orvo::render::frame
