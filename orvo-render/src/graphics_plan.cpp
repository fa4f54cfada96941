#include "orvo_render/graphics_plan.hpp"

#include "orvo_render/base64.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::render::graphics {

using Type = core::GraphicKind::Type;

std::optional<ShaderKind> shader_kind(Type type) {
    switch (type) {
        case Type::line: return ShaderKind::line;
        case Type::arrow: return ShaderKind::arrow;
        case Type::rectangle: return ShaderKind::rectangle;
        case Type::ellipse: return ShaderKind::ellipse;
        case Type::rounded_square: return ShaderKind::rounded_square;
        case Type::circle: return ShaderKind::circle;
        case Type::text: return ShaderKind::text;
        case Type::gif: return ShaderKind::gif;
        case Type::redact:
        case Type::blur:
        case Type::spotlight: break;
    }
    return std::nullopt;
}

float srgb_to_linear(std::uint8_t byte) {
    const double c = byte / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

namespace {

std::uint32_t at_least_one(double v) { return static_cast<std::uint32_t>(std::max(1.0, std::round(v))); }

bool shows_at(const core::Graphic& g, Tick t) { return g.visible && g.range.start <= t && t < g.range.end; }

Instance instance_for(const core::Graphic& g, ShaderKind kind, std::array<float, 4> ends, float fade, std::uint32_t w,
                      std::uint32_t h) {
    Instance out;
    out.ends = ends;
    out.ink = {srgb_to_linear(g.color[0]), srgb_to_linear(g.color[1]), srgb_to_linear(g.color[2]), g.opacity / 255.0f};
    out.style = {static_cast<float>(kind), static_cast<float>(g.stroke * std::min(w, h)), g.filled ? 1.0f : 0.0f, fade};
    out.canvas = {static_cast<float>(w), static_cast<float>(h)};
    return out;
}

}  // namespace

TextLayoutBox text_layout_box(const core::Graphic& g, std::uint32_t w, std::uint32_t h) {
    TextLayoutBox box;
    box.layout_width = at_least_one((g.b.x - g.a.x) * w * 1080.0 / h);
    box.layout_height = at_least_one((g.b.y - g.a.y) * 1080.0);
    const double lw = box.layout_width, lh = box.layout_height;
    const double scale = std::min({h / 1080.0, 2048.0 / std::max(lw, lh), std::sqrt(2'097'152.0 / (lw * lh))});
    box.scale = static_cast<float>(scale);
    box.raster_width = at_least_one(lw * scale);
    box.raster_height = at_least_one(lh * scale);
    return box;
}

std::array<double, 2> caption_corner(const core::CaptionPosition& position, std::uint32_t rw, std::uint32_t rh,
                                     std::uint32_t w, std::uint32_t h) {
    const double fw = double(rw) / w, fh = double(rh) / h;
    double x = (1.0 - fw) / 2.0, y = 0.0;
    struct {
        double fw, fh;
        std::uint32_t rw, rh, w, h;
        double& x;
        double& y;
        void operator()(core::CaptionPosition::Template) {
            x = std::round((double(w) - rw) / 2.0) / w;
            y = (std::round(0.76 * h) - rh) / h;
        }
        void operator()(core::CaptionPosition::Top) { y = 0.06; }
        void operator()(core::CaptionPosition::Center) { y = (1.0 - fh) / 2.0; }
        void operator()(core::CaptionPosition::Bottom) { y = 0.94 - fh; }
        void operator()(const core::Point& p) {
            x = p.x - fw / 2.0;
            y = p.y - fh / 2.0;
        }
    } place{fw, fh, rw, rh, w, h, x, y};
    std::visit(place, position.value);
    return {std::clamp(x, 0.0, std::max(1.0 - fw, 0.0)), std::clamp(y, 0.0, std::max(1.0 - fh, 0.0))};
}

std::uint64_t GraphicsPlan::cached_bytes() const {
    std::uint64_t total = 0;
    for (const auto& [text, animation] : animations_) total += animation->memory_bytes();
    return total;
}

std::expected<TextRenderer*, Error> GraphicsPlan::renderer() {
    if (!text_) {
        auto created = TextRenderer::create();
        if (!created) return std::unexpected(created.error());
        text_.emplace(std::move(*created));
    }
    return &*text_;
}

void GraphicsPlan::drop_unused_animations(std::span<const core::Graphic> graphics) {
    std::erase_if(animations_, [&](const auto& entry) {
        return std::none_of(graphics.begin(), graphics.end(), [&](const core::Graphic& g) {
            const auto* gif = g.kind.as_gif();
            return gif && gif->data.shares_with(entry.first);
        });
    });
}

std::expected<std::shared_ptr<const Animation>, Error> GraphicsPlan::animation_for(const core::SharedText& data) {
    for (const auto& [text, animation] : animations_)
        if (text.shares_with(data)) return animation;
    auto bytes = base64::decode(*data);
    if (!bytes) return std::unexpected(Error::make(Error::Code::invalid_gif_encoding, bytes.error()));
    const std::uint64_t used = cached_bytes();
    auto decoded = Animation::decode(*bytes, used >= kAnimationBudget ? 0 : kAnimationBudget - used);
    if (!decoded) return std::unexpected(decoded.error());
    auto shared = std::make_shared<const Animation>(std::move(*decoded));
    animations_.emplace_back(data, shared);
    return shared;
}

std::expected<GraphicsPlan::Imported, Error> GraphicsPlan::import(std::span<const core::Graphic> graphics,
                                                                  std::span<const std::uint8_t> gif) {
    drop_unused_animations(graphics);
    const std::uint64_t used = cached_bytes();
    auto decoded = Animation::decode(gif, used >= kAnimationBudget ? 0 : kAnimationBudget - used);
    if (!decoded) return std::unexpected(decoded.error());
    Imported out{core::SharedText(base64::encode(gif)), decoded->width, decoded->height};
    animations_.emplace_back(out.data, std::make_shared<const Animation>(std::move(*decoded)));
    return out;
}

std::expected<std::optional<CaptionRect>, Error> GraphicsPlan::prepare(std::span<const core::Graphic> graphics,
                                                                      float fade,
                                                                      const std::optional<CaptionRequest>& caption,
                                                                      Tick t, std::uint32_t w, std::uint32_t h) {
    draw_list_.clear();
    instances_.clear();
    drop_unused_animations(graphics);
    slots_.resize(graphics.size() + (caption ? 1 : 0));
    std::vector<Instance> instances;
    std::vector<std::size_t> draw_list;

    for (std::size_t i = 0; i < graphics.size(); ++i) {
        const core::Graphic& g = graphics[i];
        const auto kind = shader_kind(g.kind.type());
        std::optional<Sprite>& slot = slots_[i];
        const std::array<float, 4> ends = {static_cast<float>(g.a.x * w), static_cast<float>(g.a.y * h),
                                           static_cast<float>(g.b.x * w), static_cast<float>(g.b.y * h)};
        if (!kind) {
            slot.reset();
            continue;
        }
        if (*kind == ShaderKind::text) {
            const core::TextBlock& block = *g.kind.as_text();
            if (!shows_at(g, t) || block.content.empty()) {
                slot.reset();
                continue;
            }
            const TextLayoutBox box = text_layout_box(g, w, h);
            const auto* current = slot ? std::get_if<TextSprite>(&slot->value) : nullptr;
            if (!current || current->text != block.content || current->size != block.size || current->font != block.font ||
                current->box != box) {
                auto text = renderer();
                if (!text) return std::unexpected(text.error());
                slot = Sprite{TextSprite{block.content, block.size, block.font, box, (*text)->mask(block, box)}, ++revisions_};
            }
        } else if (*kind == ShaderKind::gif) {
            const core::SharedText& data = g.kind.as_gif()->data;
            if (slot) {
                const auto* gif = std::get_if<GifSprite>(&slot->value);
                if (!gif || !gif->data.shares_with(data)) slot.reset();
            }
            auto animation = animation_for(data);
            if (!animation) return std::unexpected(animation.error());
            if (!shows_at(g, t)) continue;
            const std::int64_t elapsed = std::max<std::int64_t>(0, (t - g.range.start).to_units_floor(1000));
            const std::size_t frame = (*animation)->frame_at(static_cast<std::uint64_t>(elapsed));
            if (!slot) slot = Sprite{GifSprite{data, *animation, std::nullopt}, ++revisions_};
            auto& sprite = std::get<GifSprite>(slot->value);
            if (sprite.frame != frame) {
                sprite.frame = frame;
                slot->revision = ++revisions_;
            }
            // The largest box of the GIF's aspect, centred in a..b.
            const double gw = (*animation)->width, gh = (*animation)->height;
            const double bw = ends[2] - ends[0], bh = ends[3] - ends[1];
            const double scale = std::min(bw / gw, bh / gh);
            const double cx = (ends[0] + ends[2]) / 2.0, cy = (ends[1] + ends[3]) / 2.0;
            instances.push_back(instance_for(g, *kind, {static_cast<float>(cx - gw * scale / 2), static_cast<float>(cy - gh * scale / 2),
                                                        static_cast<float>(cx + gw * scale / 2), static_cast<float>(cy + gh * scale / 2)},
                                             fade, w, h));
            draw_list.push_back(i);
            continue;
        } else {
            slot.reset();
            if (!shows_at(g, t)) continue;
        }
        instances.push_back(instance_for(g, *kind, ends, fade, w, h));
        draw_list.push_back(i);
    }

    std::optional<CaptionRect> rect;
    if (caption) {
        const std::size_t index = graphics.size();
        std::optional<Sprite>& slot = slots_[index];
        const auto* current = slot ? std::get_if<CaptionSprite>(&slot->value) : nullptr;
        if (!current || current->page != caption->page || current->output_width != w || current->output_height != h) {
            auto text = renderer();
            if (!text) return std::unexpected(text.error());
            slot = Sprite{CaptionSprite{caption->page, w, h, caption->page.rasterize(**text, w, h)}, ++revisions_};
        }
        const RgbaImage& raster = std::get<CaptionSprite>(slot->value).raster;
        const auto corner = caption_corner(caption->position, raster.width, raster.height, w, h);
        const double fw = double(raster.width) / w, fh = double(raster.height) / h;
        Instance inst;
        inst.ends = {static_cast<float>(std::round(corner[0] * w)), static_cast<float>(std::round(corner[1] * h)),
                     static_cast<float>(std::round((corner[0] + fw) * w)), static_cast<float>(std::round((corner[1] + fh) * h))};
        inst.ink = {1.0f, 1.0f, 1.0f, 1.0f};
        inst.style = {static_cast<float>(ShaderKind::caption_page), 0.0f, 1.0f, fade};
        inst.canvas = {static_cast<float>(w), static_cast<float>(h)};
        instances.push_back(inst);
        draw_list.push_back(index);
        rect = CaptionRect{corner[0], corner[1], corner[0] + fw, corner[1] + fh};
    }
    if (instances.size() > kMaxInstances) {
        instances.resize(kMaxInstances);
        draw_list.resize(kMaxInstances);
    }
    instances_ = std::move(instances);
    draw_list_ = std::move(draw_list);
    return rect;
}

}  // namespace orvo::render::graphics
