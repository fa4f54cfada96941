#pragma once
// The CPU half of the canvas graphics: which graphics show at a moment, their
// instance records for the graphic program, and the sprites (text masks, GIF
// frames, caption pages) they draw, cached per slot until their inputs change.

#include "orvo_core/captions.hpp"
#include "orvo_core/graphics.hpp"
#include "orvo_render/animation.hpp"
#include "orvo_render/caption_page.hpp"
#include "orvo_render/text_renderer.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace orvo::render::graphics {

// The program's shape codes; redact, blur and spotlight act on the screen instead.
enum class ShaderKind : std::uint8_t {
    line = 0, arrow = 1, rectangle = 2, ellipse = 3, gif = 4, text = 5, rounded_square = 6, circle = 7, caption_page = 8
};
std::optional<ShaderKind> shader_kind(core::GraphicKind::Type type);

// One per-instance vertex record, 56 bytes of 32-bit floats.
struct Instance {
    std::array<float, 4> ends{};    // a.x, a.y, b.x, b.y in output pixels
    std::array<float, 4> ink{};     // linear r, g, b and opacity / 255
    std::array<float, 4> style{};   // kind code, stroke in pixels, filled, scene fade
    std::array<float, 2> canvas{};  // output width, height
    friend bool operator==(const Instance&, const Instance&) = default;
};
static_assert(sizeof(Instance) == 56);
inline constexpr std::size_t kMaxInstances = 66;

// sRGB byte to linear.
float srgb_to_linear(std::uint8_t byte);

// A text graphic's layout box and raster on a w x h output.
TextLayoutBox text_layout_box(const core::Graphic& graphic, std::uint32_t w, std::uint32_t h);

// The top-left corner (output fractions) of a caption raster of rw x rh on w x h, clamped inside.
std::array<double, 2> caption_corner(const core::CaptionPosition& position, std::uint32_t rw, std::uint32_t rh,
                                     std::uint32_t w, std::uint32_t h);

struct TextSprite {
    std::string text;
    std::uint16_t size = 0;
    core::TextFont font = core::TextFont::inter;
    TextLayoutBox box;
    std::vector<std::uint8_t> mask;  // raster_width x raster_height coverage
};
struct GifSprite {
    core::SharedText data;
    std::shared_ptr<const Animation> animation;
    std::optional<std::size_t> frame;  // shown frame
};
struct CaptionSprite {
    captions::Page page;
    std::uint32_t output_width = 0, output_height = 0;
    RgbaImage raster;
};
struct Sprite {
    std::variant<TextSprite, GifSprite, CaptionSprite> value;
    // Bumped whenever the pixels change, so the GPU side knows to upload.
    std::uint64_t revision = 0;
};

struct CaptionRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const CaptionRect&, const CaptionRect&) = default;
};

struct CaptionRequest {
    captions::Page page;
    core::CaptionPosition position;
};

class GraphicsPlan {
public:
    static constexpr std::uint64_t kAnimationBudget = Animation::kCacheBudget;

    // Everything the frame at t draws. Errors (GIF text or decoding, fonts) end the frame
    // with the draw list empty.
    std::expected<std::optional<CaptionRect>, Error> prepare(std::span<const core::Graphic> graphics, float scene_fade,
                                                            const std::optional<CaptionRequest>& caption, Tick t,
                                                            std::uint32_t w, std::uint32_t h);

    // A GIF the user adds: Base64 text of the unchanged bytes, decoded into the cache
    // under what is left of the budget once animations unused by `graphics` are dropped.
    struct Imported {
        core::SharedText data;
        std::uint32_t width = 0, height = 0;
    };
    std::expected<Imported, Error> import(std::span<const core::Graphic> graphics, std::span<const std::uint8_t> gif);

    const std::vector<std::size_t>& draw_list() const { return draw_list_; }  // slot of each instance
    const std::vector<Instance>& instances() const { return instances_; }
    const std::vector<std::optional<Sprite>>& slots() const { return slots_; }
    std::size_t cached_animations() const { return animations_.size(); }
    std::uint64_t cached_bytes() const;

private:
    std::expected<TextRenderer*, Error> renderer();
    void drop_unused_animations(std::span<const core::Graphic> graphics);
    std::expected<std::shared_ptr<const Animation>, Error> animation_for(const core::SharedText& data);

    std::optional<TextRenderer> text_;
    std::vector<std::pair<core::SharedText, std::shared_ptr<const Animation>>> animations_;
    std::vector<std::optional<Sprite>> slots_;
    std::vector<std::size_t> draw_list_;
    std::vector<Instance> instances_;
    std::uint64_t revisions_ = 0;
};

}  // namespace orvo::render::graphics
