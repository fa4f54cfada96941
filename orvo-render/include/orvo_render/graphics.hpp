#pragma once
// The timed canvas graphics on the GPU: the prepared plan's sprites kept as textures per
// slot, the instance records in their buffer, and one quad per instance blended over the
// composed frame.

#include "orvo_render/graphics_plan.hpp"

#include <orvo_platform/gpu_instances.hpp>
#include <orvo_platform/gpu_program.hpp>
#include <orvo_platform/gpu_texture.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvo::render {

class Graphics {
public:
    static std::expected<Graphics, platform::GpuError> create();

    // The plan for the frame at t, then uploads of the sprites whose pixels changed and
    // the instance records. The rectangle is the caption page's, when one was drawn.
    std::expected<std::optional<graphics::CaptionRect>, Error> prepare(
        std::span<const core::Graphic> list, float scene_fade, const std::optional<graphics::CaptionRequest>& caption,
        Tick t, std::uint32_t w, std::uint32_t h);

    // Adds the prepared instances over the target's contents, in order; with a scissor, only
    // over the pixels of that rectangle (x, y, width, height).
    std::expected<void, platform::GpuError> draw(const platform::RenderTarget& target, const platform::Sampler& sampler,
                                                 std::optional<std::array<std::uint32_t, 4>> scissor = std::nullopt) const;

    // What `draw` adds, as far as its pixels go: each instance's record and the slot and
    // revision of the sprite it samples (none for the blank texture). Two equal ones draw the
    // same pixels over the same target contents.
    struct Drawn {
        std::vector<graphics::Instance> instances;
        std::vector<std::pair<std::size_t, std::uint64_t>> sprites;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };
    Drawn drawn() const;

    std::expected<graphics::GraphicsPlan::Imported, Error> import(std::span<const core::Graphic> list,
                                                                 std::span<const std::uint8_t> gif) {
        return plan_.import(list, gif);
    }

    const graphics::GraphicsPlan& plan() const { return plan_; }
    // Texture uploads so far (a test of the caching).
    std::uint64_t uploads() const { return uploads_; }

private:
    struct SlotTexture {
        std::uint64_t revision = 0;
        platform::Texture texture;
    };
    Graphics(platform::Program program, platform::Texture blank, platform::InstanceBuffer instances)
        : program_(std::move(program)), blank_(std::move(blank)), instances_(std::move(instances)) {}

    std::expected<void, platform::GpuError> sync_textures();
    const SlotTexture* texture_of(std::size_t slot) const;

    graphics::GraphicsPlan plan_;
    platform::Program program_;
    platform::Texture blank_;  // 1 x 1, bound for shapes
    platform::InstanceBuffer instances_;
    std::vector<std::optional<SlotTexture>> textures_;
    std::uint64_t uploads_ = 0;
};

}  // namespace orvo::render
