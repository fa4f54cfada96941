#pragma once
// The compositor: the one GPU object that turns a recorded screen frame and the project's style,
// camera, ink, graphics and captions into a finished output frame, for headless rendering
// (export, stitching, guide pictures; read back as RGBA) and for the editor's preview (shown
// through a plain RGBA view of the output texture).
//
// Per output frame, on the thread that owns the compositor: `upload` (when the screen frame
// changed), `upload_camera` / `upload_camera_mask` and `camera_visible`, then
// `composite_with_mask_preview`, for a dissolve `capture_dissolve_peer` / `blend_dissolve_peer`,
// then `read_rgba` or `display_view`. An export that reads a frame back while the next draws
// asks for `alternate_buffers` and calls `next_output` before each frame.

#include "orvo_render/compositor_error.hpp"
#include "orvo_render/graphics_plan.hpp"
#include "orvo_render/screen_changes.hpp"

#include "orvo_core/timeline/project.hpp"

#include <orvo_platform/gpu_context.hpp>
#include <orvo_platform/gpu_fence.hpp>
#include <orvo_platform/gpu_texture.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvo::render {

struct ScreenMask;

class Compositor {
public:
    // A headless compositor on a context of its own (EGL, no window system), made current on the
    // calling thread. The adapter text is "{renderer} ({backend})".
    static std::expected<Compositor, CompositorError> scaled(std::uint32_t source_width, std::uint32_t source_height,
                                                             std::uint32_t canvas_width, std::uint32_t canvas_height);

    // The editor's entry point: the context its window renderer already uses (current on the
    // calling thread) and the adapter text it names its GPU with. The same as `build`.
    static std::expected<Compositor, CompositorError> on_device_sized(std::shared_ptr<platform::GpuContext> device,
                                                                      std::uint32_t source_width,
                                                                      std::uint32_t source_height,
                                                                      std::uint32_t canvas_width,
                                                                      std::uint32_t canvas_height, std::string adapter);

    // Checks the sizes against the device limits and creates every texture, buffer and program.
    // Nothing partly built is returned.
    static std::expected<Compositor, CompositorError> build(std::shared_ptr<platform::GpuContext> device,
                                                            std::uint32_t source_width, std::uint32_t source_height,
                                                            std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                            std::string adapter);

    Compositor(Compositor&&) noexcept;
    Compositor& operator=(Compositor&&) noexcept;
    ~Compositor();

    // The decoded screen frame, sw x sh x 4 bytes, into level 0 of the screen texture.
    std::expected<void, CompositorError> upload(std::span<const std::uint8_t> rgba);
    // The camera picture (width x height x 4 bytes).
    std::expected<void, CompositorError> upload_camera(std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::uint8_t> rgba);
    // The person probabilities of the camera picture, side x side bytes (255 = person).
    std::expected<void, CompositorError> upload_camera_mask(std::uint32_t side, std::span<const std::uint8_t> mask);

    // Brings the camera background and the wallpaper up to date for the style; images are
    // decoded and uploaded only when their key changes.
    std::expected<void, CompositorError> prepare_style(const core::Style& style);

    // The frame of `project` at source time t, with an extra graphic the editor shows while the
    // user shapes a new annotation.
    std::expected<void, CompositorError> composite_with_mask_preview(const core::timeline::Project& project, Tick t,
                                                                     const core::Graphic* preview = nullptr);

    // Writes the uniforms and runs the composite pass, then (with overlays) the prepared
    // graphics. Returns the output target. When the output already holds the composite of
    // the same record, no input was uploaded since and neither graphics nor ink are drawn,
    // the output is kept as it is (a held screen frame is composed once). When it holds one
    // of a record that differs only in the pointer, the click and the ripples, under the same
    // graphics, without ink and with no input uploaded since, only the pixels around the old
    // and the new pointer, click and ripples are drawn again (a composite pass in part).
    std::expected<const platform::RenderTarget*, CompositorError> composite_layers(
        const core::timeline::FrameState& state, const core::Style& style, bool overlays,
        std::span<const ScreenMask> masks);

    // Copies the current output into the dissolve peer (the pass is made on first use).
    std::expected<void, CompositorError> capture_dissolve_peer();
    // Mixes the captured peer over the current output with weight `amount`. Calling it before
    // any capture is a programming error and stops the program.
    std::expected<void, CompositorError> blend_dissolve_peer(float amount);

    // For a caller that reads each frame back while the next one draws (the export): from now
    // on every screen upload goes into the other of two screen textures and `next_output`
    // switches between two outputs, so that a screen upload and the read-back of the frame
    // before can run while the GPU draws. `output` and `display_view` keep naming the first
    // output. Calling it again changes nothing.
    std::expected<void, CompositorError> alternate_buffers();
    // With alternate buffers, the composites from now on draw into the other output and
    // `read_rgba` reads it; the one drawn before keeps its frame. Without them, nothing changes.
    void next_output();
    // Lets the GPU start on every command issued so far, without waiting for it.
    void flush() const;

    // Screen textures that a worker fills on a context of its own sharing this one's objects
    // (`shared_context`), so that the decoded screen frames are uploaded off this thread:
    // `count` of them, made on the first call. Each is handed between the two contexts with
    // fences: the worker writes level 0 of a screen after the fence of its last use here, this
    // side reads it after the worker's fence.
    std::expected<void, CompositorError> add_shared_screens(std::size_t count);
    std::size_t shared_screens() const;
    // A new context sharing this compositor's objects, current nowhere (see
    // `platform::GpuContext::create_shared`).
    std::expected<std::unique_ptr<platform::GpuContext>, CompositorError> shared_context() const;
    // The texture of shared screen `slot` (sw x sh RGBA, sRGB), whose level 0 the worker writes.
    platform::Texture& shared_screen(std::size_t slot);
    // The composites from now on read shared screen `slot`, which the worker wrote before
    // `written`; the GPU waits for that fence before it reads the screen. The next `upload`
    // goes into the compositor's own screens again. With `changes`, the texels in which that
    // screen differs from the one the composites read until now: an output holding a frame
    // of an unchanged view then draws again only the pixels those texels reach.
    void use_shared_screen(std::size_t slot, const platform::GpuFence& written,
                           std::optional<std::span<const TexelRect>> changes = std::nullopt);
    // A fence after every command issued so far: once it is done, nothing issued before it
    // reads a shared screen any more.
    std::expected<platform::GpuFence, CompositorError> fence() const;

    // Composes from now on at another output size (the screen, its pyramid, the programs and
    // every uploaded picture stay). The outputs are new textures, so `output` and
    // `display_view` name new storage; a captured dissolve peer is dropped. Nothing changes
    // when the size fails the device limits.
    std::expected<void, CompositorError> resize_canvas(std::uint32_t canvas_width, std::uint32_t canvas_height);

    // The output frame, tightly packed sRGB-encoded RGBA, top row first; exactly cw x ch x 4 bytes.
    std::expected<void, CompositorError> read_rgba(std::span<std::uint8_t> destination) const;

    // A new plain (non-sRGB) RGBA view of the output texture for the editor to draw.
    std::expected<platform::Texture, CompositorError> display_view() const;

    // Adds a GIF file the user picked to the graphics' animation cache.
    std::expected<graphics::GraphicsPlan::Imported, CompositorError> import_gif(std::span<const core::Graphic> graphics,
                                                                               std::span<const std::uint8_t> gif);

    const std::string& adapter() const;
    std::uint32_t source_width() const;
    std::uint32_t source_height() const;
    std::uint32_t canvas_width() const;
    std::uint32_t canvas_height() const;
    std::uint32_t screen_levels() const;
    // Images decoded so far for the wallpaper and the camera background (a test of the caching).
    std::uint64_t image_decodes() const;
    // Composite passes drawn so far; a frame the output already held counts none.
    std::uint64_t composite_passes() const;
    // Those of them drawn in part, around the pointer, the click and the ripples.
    std::uint64_t partial_passes() const;
    // Draws into an output so far (composites that drew pixels, whole or in part, and dissolve
    // blends): an output's texels change only when this grows.
    std::uint64_t output_writes() const;
    // The output texels the latest of those draws changed: x, y, width, height (rows counted
    // from the texture's first) for a composite drawn in part, nothing for a whole one.
    std::optional<std::array<std::uint32_t, 4>> last_write() const;
    // The (first) output texture (its storage changes only with a new compositor or size).
    const platform::Texture& output() const;

    // The caption area of the last composited frame (output fractions), for hit-testing.
    std::optional<graphics::CaptionRect> caption_bounds;
    // Set by the camera movies for every frame: a camera picture was uploaded and its overlay shows.
    bool camera_visible = false;

private:
    struct State;
    explicit Compositor(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orvo::render
