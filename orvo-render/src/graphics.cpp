#include "orvo_render/graphics.hpp"

#include "graphic_glsl.hpp"

#include <cstring>

namespace orvo::render {

using platform::GpuError;
using platform::Texture;
using platform::TextureFormat;

std::expected<Graphics, GpuError> Graphics::create() {
    auto program = platform::Program::create(glsl::graphic_vertex(), glsl::graphic_fragment());
    if (!program) return std::unexpected(program.error());
    auto blank = Texture::create(TextureFormat::Rgba8Srgb, 1, 1);
    if (!blank) return std::unexpected(blank.error());
    const std::uint8_t clear[4] = {0, 0, 0, 0};
    if (auto e = blank->write(0, clear); !e) return std::unexpected(e.error());
    using A = platform::InstanceAttribute;
    const A attributes[] = {A{0, 4, 0}, A{1, 4, 16}, A{2, 4, 32}, A{3, 2, 48}};
    auto instances = platform::InstanceBuffer::create(graphics::kMaxInstances * sizeof(graphics::Instance),
                                                      sizeof(graphics::Instance), attributes);
    if (!instances) return std::unexpected(instances.error());
    return Graphics(std::move(*program), std::move(*blank), std::move(*instances));
}

namespace {

struct SpritePixels {
    TextureFormat format;
    std::uint32_t width, height;
    std::span<const std::uint8_t> bytes;
};

SpritePixels pixels_of(const graphics::Sprite& sprite) {
    struct {
        SpritePixels operator()(const graphics::TextSprite& s) const {
            return {TextureFormat::R8, s.box.raster_width, s.box.raster_height, s.mask};
        }
        SpritePixels operator()(const graphics::GifSprite& s) const {
            return {TextureFormat::Rgba8Srgb, s.animation->width, s.animation->height, s.animation->frames[*s.frame].pixels};
        }
        SpritePixels operator()(const graphics::CaptionSprite& s) const {
            return {TextureFormat::Rgba8Srgb, s.raster.width, s.raster.height, s.raster.pixels};
        }
    } visit;
    return std::visit(visit, sprite.value);
}

}  // namespace

std::expected<void, GpuError> Graphics::sync_textures() {
    const auto& slots = plan_.slots();
    textures_.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) {
            textures_[i].reset();
            continue;
        }
        const graphics::Sprite& sprite = *slots[i];
        if (const auto* gif = std::get_if<graphics::GifSprite>(&sprite.value); gif && !gif->frame) continue;
        if (textures_[i] && textures_[i]->revision == sprite.revision) continue;
        const SpritePixels px = pixels_of(sprite);
        if (!textures_[i] || textures_[i]->texture.format() != px.format || textures_[i]->texture.width() != px.width ||
            textures_[i]->texture.height() != px.height) {
            auto texture = Texture::create(px.format, px.width, px.height);
            if (!texture) return std::unexpected(texture.error());
            textures_[i] = SlotTexture{0, std::move(*texture)};
        }
        if (auto e = textures_[i]->texture.write(0, px.bytes); !e) return std::unexpected(e.error());
        textures_[i]->revision = sprite.revision;
        ++uploads_;
    }
    return {};
}

std::expected<std::optional<graphics::CaptionRect>, Error> Graphics::prepare(
    std::span<const core::Graphic> list, float scene_fade, const std::optional<graphics::CaptionRequest>& caption, Tick t,
    std::uint32_t w, std::uint32_t h) {
    auto rect = plan_.prepare(list, scene_fade, caption, t, w, h);
    if (!rect) return std::unexpected(rect.error());
    auto gpu_error = [](const GpuError& e) { return Error::make(Error::Code::gpu, e.message()); };
    if (auto e = sync_textures(); !e) return std::unexpected(gpu_error(e.error()));
    const auto& records = plan_.instances();
    if (!records.empty()) {
        std::vector<std::byte> bytes(records.size() * sizeof(graphics::Instance));
        std::memcpy(bytes.data(), records.data(), bytes.size());
        if (auto e = instances_.write(bytes); !e) return std::unexpected(gpu_error(e.error()));
    }
    return *rect;
}

const Graphics::SlotTexture* Graphics::texture_of(std::size_t slot) const {
    return slot < textures_.size() && textures_[slot] ? &*textures_[slot] : nullptr;
}

Graphics::Drawn Graphics::drawn() const {
    Drawn out;
    out.instances = plan_.instances();
    constexpr std::size_t kBlank = static_cast<std::size_t>(-1);
    for (const std::size_t slot : plan_.draw_list()) {
        const SlotTexture* texture = texture_of(slot);
        out.sprites.emplace_back(texture ? slot : kBlank, texture ? texture->revision : 0);
    }
    return out;
}

std::expected<void, GpuError> Graphics::draw(const platform::RenderTarget& target, const platform::Sampler& sampler,
                                             std::optional<std::array<std::uint32_t, 4>> scissor) const {
    const auto& list = plan_.draw_list();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SlotTexture* slot = texture_of(list[i]);
        const Texture* texture = slot ? &slot->texture : &blank_;
        platform::InstanceDraw draw;
        draw.program = &program_;
        draw.target = &target;
        draw.instances = &instances_;
        draw.texture = texture;
        draw.sampler = &sampler;
        draw.instance = static_cast<std::uint32_t>(i);
        draw.scissor = scissor;
        if (auto e = platform::draw_instance(draw); !e) return e;
    }
    return {};
}

}  // namespace orvo::render
