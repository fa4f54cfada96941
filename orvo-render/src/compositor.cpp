#include "orvo_render/compositor.hpp"

#include "orvo_render/blur.hpp"
#include "orvo_render/composite_shader.hpp"
#include "orvo_render/dissolve.hpp"
#include "orvo_render/frame_limits.hpp"
#include "orvo_render/frame_record.hpp"
#include "orvo_render/graphics.hpp"
#include "orvo_render/image.hpp"
#include "orvo_render/layers.hpp"
#include "orvo_render/stage_clock.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <tuple>
#include <variant>
#include <vector>

namespace orvo::render {

using platform::TextureFormat;
using stage_clock::Stage;
using stage_clock::StageTimer;

namespace {

// The changed screen rectangles an output keeps track of before it is drawn whole again.
constexpr std::size_t kMostScreenChanges = 256;
// Above this share of the canvas to draw again, the whole frame is drawn instead.
constexpr double kMostRedrawnShare = 0.6;

// The areas drawn one by one up to this count; more are joined in tiles of kAreaTile pixels,
// since every area costs this thread a draw.
constexpr std::size_t kMostAreas = 12;
constexpr std::uint32_t kAreaTile = 64;

std::vector<CanvasArea> fewer_areas(std::vector<CanvasArea> areas, std::uint32_t cw, std::uint32_t ch) {
    if (areas.size() <= kMostAreas) return areas;
    std::vector<TexelRect> rects;
    rects.reserve(areas.size());
    for (const CanvasArea& a : areas) rects.push_back(TexelRect{a.x, a.y, a.width, a.height});
    std::vector<CanvasArea> out;
    for (const TexelRect& r : covering_tiles(rects, cw, ch, kAreaTile)) out.push_back(CanvasArea{true, r.x, r.y, r.width, r.height});
    return out;
}

// Whether every pixel of `inner` lies in `outer`.
bool holds(const CanvasArea& outer, const CanvasArea& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The smallest x, y, width, height rectangle holding both.
std::array<std::uint32_t, 4> bounding_box(const std::array<std::uint32_t, 4>& a, const std::array<std::uint32_t, 4>& b) {
    const std::uint32_t x0 = std::min(a[0], b[0]), y0 = std::min(a[1], b[1]);
    const std::uint32_t x1 = std::max(a[0] + a[2], b[0] + b[2]), y1 = std::max(a[1] + a[3], b[1] + b[3]);
    return {x0, y0, x1 - x0, y1 - y0};
}

template <typename T>
std::unexpected<CompositorError> failed(T error) {
    return std::unexpected(CompositorError::from(std::move(error)));
}

// The camera background last uploaded into the camera layer's background slot.
struct BackgroundKey {
    std::size_t kind = 0;  // the variant index of core::CameraBackground::Value
    core::Rgb color{};
    core::SharedText image;

    bool matches(const core::CameraBackground& background) const {
        if (background.value.index() != kind) return false;
        if (const core::Rgb* c = background.as_color()) return *c == color;
        if (const core::SharedText* text = background.as_image()) return *text == image;
        return true;
    }
};

// A screen texture with its mip chain, a view of its first level and the pyramid that
// refills the chain.
struct ScreenSlot {
    platform::Texture screen;
    platform::Texture level0;  // the same storage, level 0 only
    std::optional<BlurPyramid> blur;
};

// What an output holds while no input changed since it was drawn and neither ink nor a
// dissolve is in it: the composite of `record` with `graphics` over it.
struct KeptFrame {
    Frame record;
    std::array<std::byte, kFrameBytes> bytes;  // frame_bytes(record)
    Graphics::Drawn graphics;                  // none when drawn without overlays
};

// An output texture, the view it is read back through and the target drawing into it.
struct OutputSlot {
    platform::Texture output;
    platform::Texture bytes;  // plain RGBA view for read-back
    platform::RenderTarget target;
    // The same record again without graphics draws nothing; a record that differs from it only
    // in the pointer, click and ripples, under the same graphics, draws only the pixels those
    // can change.
    std::optional<KeptFrame> kept;
    // The texels in which the screen the composites read now differs from the one `kept` was
    // drawn from (none while it is the same screen).
    std::vector<TexelRect> screen_changes;
};

// The source and canvas sizes against the device's limits, as the compositor's errors.
std::expected<void, CompositorError> check_sizes(std::uint32_t sw, std::uint32_t sh, std::uint32_t cw, std::uint32_t ch,
                                                 const platform::DeviceLimits& limits) {
    auto checked = check_frame_limits(sw, sh, cw, ch, limits);
    if (checked) return {};
    const FrameLimitFailure& f = checked.error();
    if (f.kind == FrameLimitError::Readback) return std::unexpected(CompositorError::make(CompositorError::Code::readback_limit));
    return std::unexpected(CompositorError::dimensions(f.width, f.height));
}

std::expected<ScreenSlot, CompositorError> make_screen_slot(std::uint32_t sw, std::uint32_t sh) {
    auto screen = platform::Texture::create(TextureFormat::Rgba8Srgb, sw, sh, screen_mip_levels(sw, sh));
    if (!screen) return failed(screen.error());
    auto level0 = screen->view(0, 1, TextureFormat::Rgba8Srgb);
    if (!level0) return failed(level0.error());
    return ScreenSlot{std::move(*screen), std::move(*level0), std::nullopt};
}

std::expected<OutputSlot, CompositorError> make_output_slot(std::uint32_t cw, std::uint32_t ch) {
    auto output = platform::Texture::create(TextureFormat::Rgba8Srgb, cw, ch);
    if (!output) return failed(output.error());
    auto bytes = output->view(0, 1, TextureFormat::Rgba8);
    if (!bytes) return failed(bytes.error());
    auto target = platform::RenderTarget::create(*output, 0);
    if (!target) return failed(target.error());
    return OutputSlot{std::move(*output), std::move(*bytes), std::move(*target), std::nullopt, {}};
}

}  // namespace

// Every GPU object the compositor owns, at a fixed address (the blur pyramids keep pointers to
// the shader, screen textures, sampler and uniforms). The context comes first so it is
// released last. The second screen and output exist only with alternate buffers.
struct Compositor::State {
    std::shared_ptr<platform::GpuContext> device;
    std::string adapter;
    std::uint32_t sw = 0, sh = 0, cw = 0, ch = 0;
    std::array<std::optional<ScreenSlot>, 2> screens;
    std::array<std::optional<OutputSlot>, 2> outputs;
    std::deque<ScreenSlot> shared;  // filled on another context (a deque keeps their addresses)
    std::size_t screen_at = 0;  // the own screen the next composite reads, unless shared_at
    std::optional<std::size_t> shared_at;  // the shared screen the next composite reads
    std::size_t output_at = 0;  // the output the next composite draws into
    platform::Sampler sampler;
    CompositeShader shader;
    platform::UniformBuffer uniforms;
    Layer wallpaper;
    CameraLayer camera;
    Graphics graphics;
    InkLayer ink;
    std::optional<Dissolve> dissolve;
    std::optional<BackgroundKey> background_key;
    std::optional<core::SharedText> wallpaper_key;
    std::uint64_t image_decodes = 0;
    std::uint64_t composite_passes = 0;
    std::uint64_t partial_passes = 0;
    std::uint64_t output_writes = 0;
    std::optional<std::array<std::uint32_t, 4>> last_write;

    ScreenSlot& screen() { return shared_at ? shared[*shared_at] : *screens[screen_at]; }
    const ScreenSlot& screen() const { return shared_at ? shared[*shared_at] : *screens[screen_at]; }
    OutputSlot& output() { return *outputs[output_at]; }
    const OutputSlot& output() const { return *outputs[output_at]; }
    // An input changed: no output holds the composite of the inputs now.
    void inputs_changed() {
        for (auto& slot : outputs)
            if (slot) {
                slot->kept.reset();
                slot->screen_changes.clear();
            }
    }
    // The screen the composites read now differs from the one read before only in `changes`.
    void screen_changed(std::span<const TexelRect> changes) {
        for (auto& slot : outputs) {
            if (!slot || !slot->kept) continue;
            slot->screen_changes.insert(slot->screen_changes.end(), changes.begin(), changes.end());
            if (slot->screen_changes.size() > kMostScreenChanges) {
                slot->kept.reset();
                slot->screen_changes.clear();
            }
        }
    }
    std::expected<void, CompositorError> add_blur(ScreenSlot& slot) {
        auto blur = BlurPyramid::create(shader, slot.screen, sampler, uniforms);
        if (!blur) return failed(blur.error());
        slot.blur.emplace(std::move(*blur));
        return {};
    }
};

Compositor::Compositor(std::unique_ptr<State> state) : state_(std::move(state)) {}
Compositor::Compositor(Compositor&&) noexcept = default;
Compositor& Compositor::operator=(Compositor&&) noexcept = default;
Compositor::~Compositor() = default;

std::expected<Compositor, CompositorError> Compositor::scaled(std::uint32_t source_width, std::uint32_t source_height,
                                                              std::uint32_t canvas_width,
                                                              std::uint32_t canvas_height) {
    auto context = platform::create_headless_context();
    if (!context) return failed(context.error());
    std::shared_ptr<platform::GpuContext> device = std::move(*context);
    std::string adapter = device->adapter();
    return build(std::move(device), source_width, source_height, canvas_width, canvas_height, std::move(adapter));
}

std::expected<Compositor, CompositorError> Compositor::on_device_sized(std::shared_ptr<platform::GpuContext> device,
                                                                       std::uint32_t source_width,
                                                                       std::uint32_t source_height,
                                                                       std::uint32_t canvas_width,
                                                                       std::uint32_t canvas_height,
                                                                       std::string adapter) {
    return build(std::move(device), source_width, source_height, canvas_width, canvas_height, std::move(adapter));
}

std::expected<Compositor, CompositorError> Compositor::build(std::shared_ptr<platform::GpuContext> device,
                                                             std::uint32_t sw, std::uint32_t sh, std::uint32_t cw,
                                                             std::uint32_t ch, std::string adapter) {
    if (auto e = check_sizes(sw, sh, cw, ch, device->limits()); !e) return std::unexpected(e.error());
    auto screen = make_screen_slot(sw, sh);
    if (!screen) return std::unexpected(screen.error());
    auto output = make_output_slot(cw, ch);
    if (!output) return std::unexpected(output.error());
    auto sampler = platform::Sampler::linear_clamp();
    if (!sampler) return failed(sampler.error());
    auto shader = CompositeShader::create();
    if (!shader) return failed(shader.error());
    auto uniforms = platform::UniformBuffer::create(kFrameBytes);
    if (!uniforms) return failed(uniforms.error());
    auto wallpaper = Layer::with_format(TextureFormat::Rgba8Srgb, 1, 1);
    if (!wallpaper) return failed(wallpaper.error());
    const std::uint8_t black[4] = {0, 0, 0, 255};
    if (auto e = layer::upload(*wallpaper, black); !e) return failed(e.error());
    auto camera = CameraLayer::create();
    if (!camera) return failed(camera.error());
    auto graphics = Graphics::create();
    if (!graphics) return failed(graphics.error());
    auto ink = InkLayer::create();
    if (!ink) return failed(ink.error());

    auto state = std::unique_ptr<State>(new State{std::move(device), std::move(adapter), sw, sh, cw, ch,
                                                  {std::move(*screen), std::nullopt}, {std::move(*output), std::nullopt},
                                                  {}, 0, std::nullopt, 0, std::move(*sampler), std::move(*shader),
                                                  std::move(*uniforms), std::move(*wallpaper),
                                                  std::move(*camera), std::move(*graphics), std::move(*ink),
                                                  std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, 0, std::nullopt});
    if (auto e = state->add_blur(*state->screens[0]); !e) return std::unexpected(e.error());
    return Compositor(std::move(state));
}

std::expected<void, CompositorError> Compositor::alternate_buffers() {
    State& s = *state_;
    if (s.screens[1]) return {};
    auto screen = make_screen_slot(s.sw, s.sh);
    if (!screen) return std::unexpected(screen.error());
    auto output = make_output_slot(s.cw, s.ch);
    if (!output) return std::unexpected(output.error());
    ScreenSlot& added = s.screens[1].emplace(std::move(*screen));
    if (auto e = s.add_blur(added); !e) {
        s.screens[1].reset();
        return e;
    }
    s.outputs[1].emplace(std::move(*output));
    return {};
}

void Compositor::next_output() {
    if (state_->outputs[1]) state_->output_at ^= 1;
}

void Compositor::flush() const { state_->device->flush(); }

std::expected<void, CompositorError> Compositor::add_shared_screens(std::size_t count) {
    State& s = *state_;
    if (!s.shared.empty()) return {};
    for (std::size_t i = 0; i < count; ++i) {
        auto screen = make_screen_slot(s.sw, s.sh);
        if (!screen) {
            s.shared.clear();
            return std::unexpected(screen.error());
        }
        if (auto e = s.add_blur(s.shared.emplace_back(std::move(*screen))); !e) {
            s.shared.clear();
            return e;
        }
    }
    return {};
}

std::size_t Compositor::shared_screens() const { return state_->shared.size(); }

std::expected<std::unique_ptr<platform::GpuContext>, CompositorError> Compositor::shared_context() const {
    auto context = state_->device->create_shared();
    if (!context) return failed(context.error());
    return std::move(*context);
}

platform::Texture& Compositor::shared_screen(std::size_t slot) { return state_->shared.at(slot).screen; }

void Compositor::use_shared_screen(std::size_t slot, const platform::GpuFence& written,
                                   std::optional<std::span<const TexelRect>> changes) {
    State& s = *state_;
    if (changes)
        s.screen_changed(*changes);
    else
        s.inputs_changed();
    s.shared_at = slot;
    written.gpu_wait();
}

std::expected<platform::GpuFence, CompositorError> Compositor::fence() const {
    auto fence = platform::GpuFence::insert();
    if (!fence) return failed(fence.error());
    return std::move(*fence);
}

std::expected<void, CompositorError> Compositor::resize_canvas(std::uint32_t cw, std::uint32_t ch) {
    State& s = *state_;
    if (cw == s.cw && ch == s.ch) return {};
    if (auto e = check_sizes(s.sw, s.sh, cw, ch, s.device->limits()); !e) return e;
    std::array<std::optional<OutputSlot>, 2> outputs;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!s.outputs[i]) continue;
        auto made = make_output_slot(cw, ch);
        if (!made) return std::unexpected(made.error());
        outputs[i].emplace(std::move(*made));
    }
    s.outputs = std::move(outputs);
    s.output_at = 0;
    s.cw = cw;
    s.ch = ch;
    s.dissolve.reset();
    return {};
}

std::expected<void, CompositorError> Compositor::upload(std::span<const std::uint8_t> rgba) {
    if (rgba.size() != std::uint64_t{state_->sw} * state_->sh * 4)
        return std::unexpected(CompositorError::make(CompositorError::Code::screen_frame_length));
    State& s = *state_;
    StageTimer timer(Stage::upload);
    s.inputs_changed();
    // With two screens, the one the last composite read stays as it is while that draws.
    if (s.screens[1] && !s.shared_at) s.screen_at ^= 1;
    s.shared_at.reset();
    if (auto e = s.screen().screen.write(0, rgba); !e) return failed(e.error());
    if (stage_clock::gpu_wait()) s.device->finish();
    return {};
}

std::expected<void, CompositorError> Compositor::upload_camera(std::uint32_t width, std::uint32_t height,
                                                               std::span<const std::uint8_t> rgba) {
    // A zero side would make a texture the GPU cannot hold; it is as wrong as a short buffer.
    if (width == 0 || height == 0 || rgba.size() != std::uint64_t{width} * height * 4)
        return std::unexpected(CompositorError::make(CompositorError::Code::webcam_frame_size));
    state_->inputs_changed();
    if (auto e = state_->camera.upload(CameraLayer::picture, width, height, rgba); !e) return failed(e.error());
    return {};
}

std::expected<void, CompositorError> Compositor::upload_camera_mask(std::uint32_t side,
                                                                    std::span<const std::uint8_t> mask) {
    if (side == 0 || mask.size() != std::uint64_t{side} * side)
        return std::unexpected(CompositorError::make(CompositorError::Code::webcam_mask_size));
    state_->inputs_changed();
    if (auto e = state_->camera.upload(CameraLayer::person_mask, side, side, mask); !e) return failed(e.error());
    return {};
}

std::expected<void, CompositorError> Compositor::prepare_style(const core::Style& style) {
    State& s = *state_;
    const core::CameraBackground& background = style.overlay.background;
    if (!s.background_key || !s.background_key->matches(background)) {
        s.inputs_changed();
        BackgroundKey key{background.value.index(), {}, {}};
        if (const core::Rgb* c = background.as_color()) {
            key.color = *c;
            const std::uint8_t pixel[4] = {(*c)[0], (*c)[1], (*c)[2], 255};
            if (auto e = s.camera.upload(CameraLayer::background, 1, 1, pixel); !e) return failed(e.error());
        } else if (const core::SharedText* text = background.as_image()) {
            ++s.image_decodes;
            auto image = layer::wallpaper(**text);
            if (!image) return failed(image.error());
            if (std::max(image->width, image->height) > s.device->limits().max_texture_dimension_2d)
                return std::unexpected(CompositorError::make(CompositorError::Code::webcam_background_limits));
            if (auto e = s.camera.upload(CameraLayer::background, image->width, image->height, image->pixels); !e)
                return failed(e.error());
            key.image = *text;
        }
        s.background_key = std::move(key);
    }

    if (style.backdrop != core::Backdrop::image) return {};
    if (!style.wallpaper) return std::unexpected(CompositorError::make(CompositorError::Code::missing_wallpaper));
    if (s.wallpaper_key && s.wallpaper_key->shares_with(*style.wallpaper)) return {};
    ++s.image_decodes;
    s.inputs_changed();
    auto image = layer::wallpaper(**style.wallpaper);
    if (!image) return failed(image.error());
    auto wallpaper = Layer::with_format(TextureFormat::Rgba8Srgb, image->width, image->height);
    if (!wallpaper) return failed(wallpaper.error());
    if (auto e = layer::upload(*wallpaper, image->pixels); !e) return failed(e.error());
    s.wallpaper = std::move(*wallpaper);
    s.wallpaper_key = *style.wallpaper;
    return {};
}

std::expected<void, CompositorError> Compositor::composite_with_mask_preview(const core::timeline::Project& project,
                                                                             Tick t, const core::Graphic* preview) {
    State& s = *state_;
    StageTimer timer(Stage::composite);
    const core::Manifest& manifest = project.manifest;
    const core::timeline::FrameState state = project.frame_state_at(t);

    if (!manifest.style.hide_ink)
        if (auto e = s.ink.prepare(s.sw, s.sh, manifest.ink, t); !e) return failed(e.error());

    std::vector<core::Graphic> list = manifest.graphics;
    if (list.size() < kMaxMasks && preview) list.push_back(*preview);

    std::optional<graphics::CaptionRequest> page;
    std::optional<graphics::CaptionRect> classic_box;
    if (auto index = manifest.caption_at(t); index && !manifest.hide_captions) {
        const core::Caption& caption = manifest.captions[*index];
        if (manifest.caption_style == core::CaptionStyle::classic) {
            auto pair = frame::classic_caption(caption, manifest.caption_position, manifest.caption_typography, s.cw, s.ch);
            classic_box = graphics::CaptionRect{pair[0].a.x, pair[0].a.y, pair[0].b.x, pair[0].b.y};
            list.push_back(std::move(pair[0]));
            list.push_back(std::move(pair[1]));
        } else {
            page = graphics::CaptionRequest{
                captions::Page::at(caption, manifest.caption_style, manifest.caption_typography, t),
                manifest.caption_position};
        }
    }

    auto page_rect = s.graphics.prepare(list, state.fade, page, t, s.cw, s.ch);
    if (!page_rect) return failed(page_rect.error());
    caption_bounds = *page_rect ? *page_rect : classic_box;

    const std::vector<ScreenMask> masks = frame::screen_masks(list, t, s.sw, s.sh, s.screen().screen.levels());

    core::Style style = manifest.style;
    // Cameras are numbered the main track first (when there is one), then the clips; a clip
    // brings its own overlay.
    if (auto camera = manifest.camera_at(t)) {
        const std::size_t first_clip = manifest.camera ? 1 : 0;
        if (*camera >= first_clip && *camera - first_clip < manifest.camera_clips.size())
            style.overlay = manifest.camera_clips[*camera - first_clip].overlay;
    }
    if (auto e = prepare_style(style); !e) return std::unexpected(e.error());
    timer.stop();  // the layers count their own stages
    auto drawn = composite_layers(state, style, true, masks);
    if (!drawn) return std::unexpected(drawn.error());
    return {};
}

std::expected<const platform::RenderTarget*, CompositorError> Compositor::composite_layers(
    const core::timeline::FrameState& state, const core::Style& style, bool overlays,
    std::span<const ScreenMask> masks) {
    State& s = *state_;
    StageTimer filling(Stage::composite);
    frame::Layout layout{s.sw, s.sh, s.cw, s.ch, overlays, s.ink.shown(), camera_visible};
    const Frame record = frame::fill(state, style, layout, masks);
    OutputSlot& out = s.output();
    const bool inked = s.ink.shown();
    Graphics::Drawn graphics = overlays ? s.graphics.drawn() : Graphics::Drawn{};
    auto bytes = frame_bytes(record);
    const bool same_screen = out.screen_changes.empty();
    // A frame drawn from the same record and inputs as the one the output holds is that one.
    if (!inked && graphics.instances.empty() && out.kept && out.kept->graphics.instances.empty() &&
        out.kept->bytes == bytes && same_screen)
        return &out.target;
    // Under the same graphics, only the pixels the pointer, click and ripples changed, and
    // those that the changed texels of the screen reach.
    std::optional<std::vector<CanvasArea>> changed;
    if (!inked && out.kept && out.kept->graphics == graphics)
        if (const CanvasArea area = changed_between(out.kept->record, record); area.bounded) {
            if (same_screen)
                changed.emplace(1, area);
            else
                changed = screen_change_areas(record, out.screen_changes, s.sw, s.sh);
            if (changed && !same_screen) {
                // Those the pointer's (or the moved view's) area holds already need no draw, nor
                // the same area twice (the two outputs' frames see the same changes).
                std::erase_if(*changed, [&](const CanvasArea& a) { return holds(area, a); });
                const auto key = [](const CanvasArea& a) { return std::tuple(a.y, a.x, a.height, a.width); };
                std::sort(changed->begin(), changed->end(), [&](const CanvasArea& a, const CanvasArea& b) { return key(a) < key(b); });
                changed->erase(std::unique(changed->begin(), changed->end(),
                                           [&](const CanvasArea& a, const CanvasArea& b) { return key(a) == key(b); }),
                               changed->end());
                double pixels = 0;
                for (const CanvasArea& a : *changed) pixels += static_cast<double>(a.width) * a.height;
                if (pixels > kMostRedrawnShare * s.cw * s.ch) {
                    changed.reset();
                } else {
                    changed = fewer_areas(std::move(*changed), s.cw, s.ch);
                    changed->push_back(area);
                }
            }
        }
    out.kept.reset();
    out.screen_changes.clear();
    if (auto e = write_frame(s.uniforms, record); !e) return failed(e.error());
    const std::size_t used = mask_count(record);
    filling.stop();
    std::uint32_t blur_levels = 0;
    {
        StageTimer blurring(Stage::blur);
        blur_levels = blur_levels_needed(std::span(record.masks).first(used));
        if (auto e = s.screen().blur->prepare(blur_levels); !e) return failed(e.error());
        if (stage_clock::gpu_wait()) s.device->finish();
    }
    StageTimer drawing(Stage::composite);
    // Without a blur the program reads level 0 only, which the driver samples faster from a
    // texture of one level.
    const CompositeInputs inputs{blur_levels > 0 ? &s.screen().screen : &s.screen().level0,
                                 &s.wallpaper.texture(),
                                 &s.camera.texture(CameraLayer::picture),
                                 &s.camera.texture(CameraLayer::person_mask),
                                 &s.camera.texture(CameraLayer::background),
                                 &s.ink.texture()};
    if (!changed) {
        ++s.output_writes;
        if (auto e = s.shader.draw(out.target, inputs, s.sampler, s.uniforms, record); !e) return failed(e.error());
        s.last_write.reset();
        if (overlays)
            if (auto e = s.graphics.draw(out.target, s.sampler, std::nullopt); !e) return failed(e.error());
    } else {
        // Each area is drawn whole, the graphics over it, before the next: where two areas
        // meet, the second draws the composite again before its graphics go over it once.
        std::optional<std::array<std::uint32_t, 4>> box;
        for (const CanvasArea& area : *changed) {
            if (area.width == 0 || area.height == 0) continue;
            if (auto e = s.shader.draw(out.target, inputs, s.sampler, s.uniforms, record, area); !e)
                return failed(e.error());
            const std::array scissor{area.x, area.y, area.width, area.height};
            if (overlays)
                if (auto e = s.graphics.draw(out.target, s.sampler, scissor); !e) return failed(e.error());
            box = box ? bounding_box(*box, scissor) : scissor;
        }
        if (box) {
            ++s.output_writes;
            s.last_write = box;
        }
    }
    if (stage_clock::gpu_wait()) s.device->finish();
    ++s.composite_passes;
    if (changed) ++s.partial_passes;
    if (!inked) out.kept = KeptFrame{record, bytes, std::move(graphics)};
    return &out.target;
}

std::expected<void, CompositorError> Compositor::capture_dissolve_peer() {
    State& s = *state_;
    if (!s.dissolve) {
        auto made = Dissolve::create(s.output().output);
        if (!made) return failed(made.error());
        s.dissolve.emplace(std::move(*made));
    }
    if (auto e = s.dissolve->capture(s.output().output); !e) return failed(e.error());
    return {};
}

std::expected<void, CompositorError> Compositor::blend_dissolve_peer(float amount) {
    State& s = *state_;
    if (!s.dissolve) {
        std::fputs("dissolve peer captured before blending\n", stderr);
        std::abort();
    }
    s.output().kept.reset();
    ++s.output_writes;
    s.last_write.reset();
    if (auto e = s.dissolve->blend(s.output().target, amount); !e) return failed(e.error());
    return {};
}

std::expected<void, CompositorError> Compositor::read_rgba(std::span<std::uint8_t> destination) const {
    const State& s = *state_;
    if (destination.size() != std::uint64_t{s.cw} * s.ch * 4)
        return std::unexpected(CompositorError::make(CompositorError::Code::output_frame_length));
    StageTimer timer(Stage::read_back);
    if (auto e = s.output().bytes.read(0, destination); !e) return failed(e.error());
    return {};
}

std::expected<platform::Texture, CompositorError> Compositor::display_view() const {
    auto view = state_->outputs[0]->output.view(0, 1, TextureFormat::Rgba8);
    if (!view) return failed(view.error());
    return std::move(*view);
}

std::expected<graphics::GraphicsPlan::Imported, CompositorError> Compositor::import_gif(
    std::span<const core::Graphic> graphics, std::span<const std::uint8_t> gif) {
    auto imported = state_->graphics.import(graphics, gif);
    if (!imported) return failed(imported.error());
    return std::move(*imported);
}

const std::string& Compositor::adapter() const { return state_->adapter; }
std::uint32_t Compositor::source_width() const { return state_->sw; }
std::uint32_t Compositor::source_height() const { return state_->sh; }
std::uint32_t Compositor::canvas_width() const { return state_->cw; }
std::uint32_t Compositor::canvas_height() const { return state_->ch; }
std::uint32_t Compositor::screen_levels() const { return state_->screens[0]->screen.levels(); }
std::uint64_t Compositor::image_decodes() const { return state_->image_decodes; }
std::uint64_t Compositor::composite_passes() const { return state_->composite_passes; }
std::uint64_t Compositor::partial_passes() const { return state_->partial_passes; }
std::uint64_t Compositor::output_writes() const { return state_->output_writes; }
std::optional<std::array<std::uint32_t, 4>> Compositor::last_write() const { return state_->last_write; }
const platform::Texture& Compositor::output() const { return state_->outputs[0]->output; }

}  // namespace orvo::render
